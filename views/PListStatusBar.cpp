#include "views/PListStatusBar.h"

#include "app/wynLang.h"
#include "plist/wynPList.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

TStatusLabel::TStatusLabel(QWidget* AParent)
    : QLabel(AParent)
{
    setTextFormat(Qt::PlainText);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void TStatusLabel::SetFullText(const QString& AText)
{
    if (AText == FFullText)
        return;
    FFullText = AText;
    UpdateShownText();
}

void TStatusLabel::UpdateShownText()
{
    const QString shown = fontMetrics().elidedText(FFullText, Qt::ElideMiddle, contentsRect().width());
    QLabel::setText(shown);
    setToolTip(shown == FFullText ? QString() : FFullText);
}

void TStatusLabel::CopyText() const
{
    QApplication::clipboard()->setText(FFullText);
}

QSize TStatusLabel::minimumSizeHint() const
{
    // A long path must never widen the window: the label shrinks and elides.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize TStatusLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(FFullText), QLabel::sizeHint().height());
}

void TStatusLabel::resizeEvent(QResizeEvent* AEvent)
{
    QLabel::resizeEvent(AEvent);
    UpdateShownText();
}

void TStatusLabel::changeEvent(QEvent* AEvent)
{
    QLabel::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange)
        UpdateShownText();
}

void TStatusLabel::contextMenuEvent(QContextMenuEvent* AEvent)
{
    if (FFullText.isEmpty())
        return;
    QMenu menu(this);
    menu.addAction(LangText(QStringLiteral("Copy")), this, &TStatusLabel::CopyText);
    menu.exec(AEvent->globalPos());
}

TPListStatusBar::TPListStatusBar(QWidget* AParent)
    : TPanelStatusBar(AParent)
{
}

TPListStatusBar::~TPListStatusBar()
{
    SetTree(nullptr);
}



void TPListStatusBar::OnSelectPListObject(TwynPListObject* AObject)
{
    const QString path = AObject ? AObject->GetPath() : QString();
    QWidget* control = GetPanelCount() > 0 ? GetPanelControl(0) : nullptr;
    if (control)
        control->setProperty("text", path);
    else
        SetSimpleText(path);
}
