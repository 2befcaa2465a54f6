#include "views/PListRowArea.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

#include <algorithm>

QHeaderView* NewRowHeader(QAbstractScrollArea* AArea, QStandardItemModel* AModel)
{
    AArea->setFocusPolicy(Qt::StrongFocus);
    QWidget* viewport = AArea->viewport();
    viewport->setBackgroundRole(QPalette::Base);
    viewport->setAutoFillBackground(true);
    viewport->setAttribute(Qt::WA_OpaquePaintEvent); // the rows' painting fills every pixel

    auto* header = new QHeaderView(Qt::Horizontal, AArea);
    header->setModel(AModel);
    header->setFixedHeight(kRowHeaderHeight);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    AArea->verticalScrollBar()->setSingleStep(1);
    AArea->horizontalScrollBar()->setSingleStep(20);
    return header;
}

int RowHeightFor(const QWidget* AWidget)
{
    return std::max(AWidget->fontMetrics().height() + 4, 18);
}

int PageRowCount(const QAbstractScrollArea* AArea, int ARowHeight)
{
    return std::max(1, AArea->viewport()->height() / ARowHeight);
}

void FitRowArea(QAbstractScrollArea* AArea, QHeaderView* AHeader, int ARowCount, int ARowHeight)
{
    const QRect area = AArea->viewport()->geometry();
    AHeader->setGeometry(area.left(), area.top() - kRowHeaderHeight, area.width(), kRowHeaderHeight);

    QScrollBar* vertical = AArea->verticalScrollBar();
    const int page = PageRowCount(AArea, ARowHeight);
    vertical->setPageStep(page);
    vertical->setRange(0, std::max(0, ARowCount - page));

    QScrollBar* horizontal = AArea->horizontalScrollBar();
    horizontal->setPageStep(area.width());
    horizontal->setRange(0, std::max(0, AHeader->length() - area.width()));
    AHeader->setOffset(horizontal->value());
}

int RowAtY(const QAbstractScrollArea* AArea, int AY, int ARowHeight, int ARowCount)
{
    if (AY < 0)
        return -1;
    const qint64 visible = qint64(AArea->verticalScrollBar()->value()) + AY / ARowHeight;
    return visible < ARowCount ? int(visible) : -1;
}

QRect RowCellRect(const QAbstractScrollArea* AArea, const QHeaderView* AHeader, int AVisible, int AColumn,
                  int ARowHeight)
{
    const int y = (AVisible - AArea->verticalScrollBar()->value()) * ARowHeight;
    return QRect(AHeader->sectionViewportPosition(AColumn), y, AHeader->sectionSize(AColumn), ARowHeight);
}

void FollowRowScroll(QAbstractScrollArea* AArea, QHeaderView* AHeader)
{
    AHeader->setOffset(AArea->horizontalScrollBar()->value());
    AArea->viewport()->update();
}

bool RowLayoutChanged(QAbstractScrollArea* AArea, const QEvent* AEvent)
{
    if (AEvent->type() == QEvent::PaletteChange)
        AArea->viewport()->update();
    return AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange;
}
