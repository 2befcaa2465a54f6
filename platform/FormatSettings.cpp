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

void AppendNumber(QString& AText, int AValue, qsizetype AWidth)
{
    char digits[12];
    int count = 0;
    do {
        digits[count++] = char('0' + AValue % 10);
        AValue /= 10;
    } while (AValue > 0);
    for (qsizetype i = count; i < AWidth; ++i)
        AText += QLatin1Char('0');
    while (count > 0)
        AText += QLatin1Char(digits[--count]);
}

// Writes a date and time in a format made only of numeric fields (d, dd, M, MM, yy, yyyy,
// h, hh, H, HH, m, mm, s, ss) and characters other than letters and quotes, as
// QDate/QTime::toString would, without their general machinery: dates are rendered by
// the million when a document is searched. False (and nothing written) for any other
// format, or a year outside 1..9999.
bool AppendNumericFormat(QString& AText, QStringView AFormat, const QDate& ADate, const QTime& ATime)
{
    const int year = ADate.isValid() ? ADate.year() : 1;
    if (year < 1 || year > 9999)
        return false;
    QString text;
    for (qsizetype i = 0; i < AFormat.size();) {
        const QChar c = AFormat.at(i);
        qsizetype run = 1;
        while (i + run < AFormat.size() && AFormat.at(i + run) == c)
            ++run;
        i += run;
        switch (c.unicode()) {
        case u'd':
            if (run > 2)
                return false;
            AppendNumber(text, ADate.day(), run);
            break;
        case u'M':
            if (run > 2)
                return false;
            AppendNumber(text, ADate.month(), run);
            break;
        case u'y':
            if (run == 2)
                AppendNumber(text, year % 100, 2);
            else if (run == 4)
                AppendNumber(text, year, 4);
            else
                return false;
            break;
        case u'h':
        case u'H':
            if (run > 2)
                return false;
            AppendNumber(text, ATime.hour(), run);
            break;
        case u'm':
            if (run > 2)
                return false;
            AppendNumber(text, ATime.minute(), run);
            break;
        case u's':
            if (run > 2)
                return false;
            AppendNumber(text, ATime.second(), run);
            break;
        default:
            if (c.isLetter() || c == u'\'')
                return false;
            text += QString(run, c);
            break;
        }
    }
    AText += text;
    return true;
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
    QString text;
    if (!AppendNumericFormat(text, formats.ShortDateFormat, date, QTime()))
        text = date.toString(formats.ShortDateFormat);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(msOfDay));
    if (time.hour() || time.minute() || time.second()) {
        text += QLatin1Char(' ');
        if (!AppendNumericFormat(text, formats.LongTimeFormat, date, time))
            text += time.toString(formats.LongTimeFormat);
    }
    return text;
}
