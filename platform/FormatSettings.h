#pragma once
// Regional formats the renderings use: decimal separator, short date and long time.
// Formats use QDate/QTime pattern letters ("yyyy-MM-dd", "HH:mm:ss").
// The program takes them from the user's locale; tests and lodestar-dump use FixedFormats().

#include <QChar>
#include <QString>

struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QString ShortDateFormat = QStringLiteral("yyyy-MM-dd");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");

    static TFormatSettings FixedFormats() { return {}; }
    static TFormatSettings FromSystemLocale();
};

// The process-wide settings; read on the thread that renders (the user-interface thread).
const TFormatSettings& FormatSettings();
void SetFormatSettings(const TFormatSettings& settings);

// Days since 1899-12-30 as text in the current formats: the short date, then the long
// time unless the time of day is 0:00:00. The integer part counts the days (toward zero),
// the fraction's magnitude is the time; earlier dates use the proleptic Gregorian
// calendar. Empty when the value is no displayable date.
QString DateTimeToStr(double ADays);
