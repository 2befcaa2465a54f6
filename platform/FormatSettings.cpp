#include "FormatSettings.h"

#include <QLocale>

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
