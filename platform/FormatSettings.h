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
