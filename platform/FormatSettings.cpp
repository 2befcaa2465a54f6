#include "FormatSettings.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace {
TFormatSettings& Current()
{
    static TFormatSettings settings;
    return settings;
}
} // namespace

TFormatSettings TFormatSettings::FromSystemLocale()
{
    const QLocale locale = QLocale::system();
    TFormatSettings settings;
    settings.DecimalSeparator = locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint().at(0);
    settings.ShortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    // The long time format of a locale may end in a time-zone name; the values shown are
    // not in any zone, so leave it out.
    QString time = locale.timeFormat(QLocale::LongFormat);
    time.remove(QLatin1Char('t'));
    settings.LongTimeFormat = time.trimmed();
    return settings;
}

const TFormatSettings& FormatSettings() { return Current(); }

void SetFormatSettings(const TFormatSettings& settings) { Current() = settings; }

QString DateTimeToStr(double ADays)
{
    constexpr qint64 kMsPerDay = 86400000;
    // About 270 million years either way: far beyond any real date, and within 64 bits
    // as milliseconds.
    if (!std::isfinite(ADays) || std::fabs(ADays) > 1e11)
        return QString();
    const qint64 totalMs = std::llround(ADays * double(kMsPerDay));
    const qint64 dayNumber = totalMs / kMsPerDay;
    const qint64 msOfDay = std::abs(totalMs % kMsPerDay);
    const QDate date = QDate(1899, 12, 30).addDays(dayNumber);
    if (!date.isValid())
        return QString();
    const TFormatSettings& formats = FormatSettings();
    QString text = date.toString(formats.ShortDateFormat);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
    if (time.hour() || time.minute() || time.second())
        text += QLatin1Char(' ') + time.toString(formats.LongTimeFormat);
    return text;
}
