/*
 * Draws a label's text on one line, cut to the width at hand, and offers the whole text as a tool
 * tip when it was cut. Painting and the tool tip test both go through GetShownText, so they agree
 * on what is visible.
 */
#include "platform/gui/ElidedLabel.h"

#include "platform/ShownText.h"
#include "platform/gui/PlainToolTip.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace {

// The text bounded and on one line: measuring a text of megabytes would stall painting.
QString OneLine(const QString& AText)
{
    return HeadText(AText).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

TElidedLabel::TElidedLabel(QWidget* AOwner) : QLabel(AOwner)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // Ignored makes the layout disregard the hint's width, so a long text cannot widen the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize TElidedLabel::sizeHint() const
{
    const QMargins margins = contentsMargins();
    return {margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize TElidedLabel::minimumSizeHint() const
{
    return sizeHint();
}

QString TElidedLabel::GetShownText() const
{
    return fontMetrics().elidedText(OneLine(text()), Qt::ElideRight, contentsRect().width());
}

void TElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(),
                          isEnabled(), GetShownText(), foregroundRole());
}

bool TElidedLabel::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        // Both sides are one-line forms, so a replaced line break does not by itself count as a
        // cut.
        if (GetShownText() != OneLine(text()))
            QToolTip::showText(static_cast<QHelpEvent*>(AEvent)->globalPos(), PlainToolTip(text()), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(AEvent);
}
