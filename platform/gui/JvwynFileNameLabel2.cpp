#include "platform/gui/JvwynFileNameLabel2.h"

#include "platform/gui/PlainToolTip.h"

#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace {

const QString Ellipsis = QStringLiteral("...");

// The largest n in [0, AMax] for which AFits(n) holds, given that AFits is monotone
// (true up to some n, false after it) and AFits(0) holds.
template <class TFits>
int LargestFitting(int AMax, TFits AFits)
{
    int lo = 0;
    int hi = AMax;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        if (AFits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

} // namespace

bool IsHttpUrl(const QString& AText)
{
    if (AText.isEmpty())
        return false;
    const QUrl url(AText, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString PathEllipsis(const QString& APath, const QFontMetrics& AMetrics, int AWidth, QChar ASeparator)
{
    if (AMetrics.horizontalAdvance(APath) <= AWidth)
        return APath;
    const qsizetype cut = APath.lastIndexOf(ASeparator);
    const QString head = cut >= 0 ? APath.left(cut) : QString();
    const QString tail = cut >= 0 ? APath.mid(cut) : APath;

    auto fits = [&](const QString& text) { return AMetrics.horizontalAdvance(text) <= AWidth; };
    if (fits(Ellipsis + tail)) {
        const int keep = LargestFitting(int(head.size()), [&](int n) { return fits(head.left(n) + Ellipsis + tail); });
        return head.left(keep) + Ellipsis + tail;
    }
    const int keep = LargestFitting(int(tail.size()), [&](int n) { return fits(Ellipsis + tail.right(n)); });
    return Ellipsis + tail.right(keep);
}

QString ShortenFileName(const QString& AText, const QFontMetrics& AMetrics, int AWidth)
{
    const QChar separator = IsHttpUrl(AText) ? QLatin1Char('/') : QDir::separator();
    return PathEllipsis(AText, AMetrics, AWidth, separator);
}

TJvwynFileNameLabel2::TJvwynFileNameLabel2(QWidget* AOwner)
    : QWidget(AOwner)
{
    // The whole area is painted every time, so there is nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    AdjustHeight();
}

TJvwynFileNameLabel2::~TJvwynFileNameLabel2() = default;

void TJvwynFileNameLabel2::SetPrefix(const QString& APrefix)
{
    if (APrefix == FPrefix)
        return;
    FPrefix = APrefix;
    update();
}

void TJvwynFileNameLabel2::SetCaption(const QString& ACaption)
{
    if (ACaption == FCaption)
        return;
    FCaption = ACaption;
    setToolTip(PlainToolTip(ACaption));
    update();
}

QString TJvwynFileNameLabel2::GetDisplayText() const
{
    const QFontMetrics metrics = fontMetrics();
    const int prefixWidth = FPrefix.isEmpty() ? 0 : metrics.horizontalAdvance(FPrefix);
    const QString shortened = ShortenFileName(FCaption, metrics, width() - prefixWidth);
    return shortened.isEmpty() ? FCaption : shortened;
}

QSize TJvwynFileNameLabel2::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(FPrefix + FCaption), metrics.height()};
}

void TJvwynFileNameLabel2::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(backgroundRole()));
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetrics metrics = fontMetrics();
    int left = 0;
    if (!FPrefix.isEmpty()) {
        left = metrics.horizontalAdvance(FPrefix);
        painter.drawText(QRect(0, 0, left, height()), Qt::AlignLeft | Qt::AlignVCenter, FPrefix);
    }
    painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     GetDisplayText());
}

void TJvwynFileNameLabel2::changeEvent(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::FontChange)
        AdjustHeight();
    QWidget::changeEvent(AEvent);
}

void TJvwynFileNameLabel2::mouseReleaseEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() == Qt::LeftButton && rect().contains(AEvent->position().toPoint()))
        Q_EMIT Clicked();
    QWidget::mouseReleaseEvent(AEvent);
}

void TJvwynFileNameLabel2::AdjustHeight()
{
    resize(width(), fontMetrics().height());
}
