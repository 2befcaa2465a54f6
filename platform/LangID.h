#pragma once
// Windows language identifiers (LANGID) for the user's locale: primary language in the
// low ten bits, sub-language above them (de_AT is 0x0C07 = 3079, en_US 0x0409 = 1033).
// The language tables are chosen by these numbers.

#include <QLocale>
#include <QtGlobal>

// The identifier Windows gives the locale's language and country. A country without an
// identifier of its own gets the language's default sub-language (de_BE gives 1031); the
// "C" locale counts as US English; a language without any identifier gives
// LOCALE_CUSTOM_UNSPECIFIED (0x1000), as Windows does for such locales.
qint32 LocaleToLangID(const QLocale& locale);

// The identifier of the user's locale (QLocale::system()).
qint32 GetSystemDefaultLangID();
