#include "platform/gui/PanelStatusBar.h"

#include "platform/Exceptions.h"
#include "platform/ShownText.h"

#include <QEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOption>

namespace {

constexpr int kMargin = 2;     // around a panel's control
constexpr int kTextIndent = 4; // before the simple text

} // namespace

TPanelStatusBar::TPanelStatusBar(QWidget* AParent)
    : QWidget(AParent)
    , FSizeGrip(new QSizeGrip(this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    LayoutPanels();
}

TPanelStatusBar::~TPanelStatusBar() = default;

void TPanelStatusBar::CheckIndex(int AIndex) const
{
    if (AIndex < 0 || AIndex >= GetPanelCount())
        throw EListError(AIndex);
}

void TPanelStatusBar::SetPanelCount(int ACount)
{
    ACount = qMax(0, ACount);
    for (int i = ACount; i < GetPanelCount(); ++i) {
        if (FPanels[size_t(i)].Control)
            FPanels[size_t(i)].Control->hide();
    }
    FPanels.resize(size_t(ACount));
    LayoutPanels();
    update();
}

int TPanelStatusBar::GetPanelWidth(int AIndex) const
{
    CheckIndex(AIndex);
    return FPanels[size_t(AIndex)].Width;
}

void TPanelStatusBar::SetPanelWidth(int AIndex, int AWidth)
{
    CheckIndex(AIndex);
    FPanels[size_t(AIndex)].Width = qMax(0, AWidth);
    LayoutPanels();
    update();
}

QWidget* TPanelStatusBar::GetPanelControl(int AIndex) const
{
    CheckIndex(AIndex);
    return FPanels[size_t(AIndex)].Control;
}

void TPanelStatusBar::SetPanelControl(int AIndex, QWidget* AControl)
{
    CheckIndex(AIndex);
    TPanel& panel = FPanels[size_t(AIndex)];
    if (panel.Control == AControl)
        return;
    if (panel.Control)
        panel.Control->hide();
    panel.Control = AControl;
    if (AControl) {
        if (AControl->parentWidget() != this)
            AControl->setParent(this);
        AControl->show();
    }
    LayoutPanels();
    updateGeometry();
}

void TPanelStatusBar::SetSimpleText(const QString& AText)
{
    if (AText == FSimpleText)
        return;
    FSimpleText = AText;
    if (FPanels.empty())
        update();
}

QRect TPanelStatusBar::PanelRect(int AIndex) const
{
    CheckIndex(AIndex);
    int left = 0;
    for (int i = 0; i < AIndex; ++i)
        left += FPanels[size_t(i)].Width;
    // The last panel runs to the right edge.
    const int width = AIndex == GetPanelCount() - 1 ? qMax(0, this->width() - left) : FPanels[size_t(AIndex)].Width;
    return QRect(left, 0, width, height());
}

QSize TPanelStatusBar::sizeHint() const
{
    int h = fontMetrics().height() + 2 * kMargin + 2;
    for (const TPanel& panel : FPanels) {
        if (panel.Control)
            h = qMax(h, panel.Control->sizeHint().height() + 2 * kMargin);
    }
    h = qMax(h, FSizeGrip->sizeHint().height());
    return QSize(200, h);
}

QSize TPanelStatusBar::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

void TPanelStatusBar::LayoutPanels()
{
    const QSize grip = FSizeGrip->sizeHint();
    FSizeGrip->setGeometry(QStyle::visualRect(layoutDirection(), rect(),
                                              QRect(width() - grip.width(), height() - grip.height(), grip.width(), grip.height())));
    FSizeGrip->raise();
    for (int i = 0; i < GetPanelCount(); ++i) {
        QWidget* control = FPanels[size_t(i)].Control;
        if (!control)
            continue;
        QRect area = PanelRect(i).adjusted(kTextIndent, kMargin, -kMargin, -kMargin);
        if (i == GetPanelCount() - 1)
            area.setRight(qMin(area.right(), width() - grip.width() - 1));
        control->setGeometry(QStyle::visualRect(layoutDirection(), rect(), area));
    }
}

void TPanelStatusBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_PanelStatusBar, &option, &painter, this);
    if (FPanels.empty()) {
        const QRect text = rect().adjusted(kTextIndent, 0, -FSizeGrip->width(), 0);
        const QString shown = fontMetrics().elidedText(HeadAndTailText(FSimpleText), Qt::ElideMiddle, text.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QStyle::visualRect(layoutDirection(), rect(), text), Qt::AlignVCenter | Qt::AlignLeft, shown);
        return;
    }
    for (int i = 0; i < GetPanelCount(); ++i) {
        option.rect = QStyle::visualRect(layoutDirection(), rect(), PanelRect(i).adjusted(1, 1, -1, -1));
        style()->drawPrimitive(QStyle::PE_FrameStatusBarItem, &option, &painter, this);
    }
}

void TPanelStatusBar::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutPanels();
    Q_EMIT Resized();
}

void TPanelStatusBar::changeEvent(QEvent* AEvent)
{
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::LayoutDirectionChange || AEvent->type() == QEvent::FontChange)
        LayoutPanels();
}
