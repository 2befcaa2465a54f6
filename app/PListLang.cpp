#include "PListLang.h"

#include "wynLang.h"

void PListLangInitialize() { RegisterLangProvider(&PListLangProvider); }

void PListLangProvider(qint32 /*langId*/)
{
    SetLangText(QStringLiteral("TableHeaderType"), QStringLiteral("Type"));
    SetLangText(QStringLiteral("TableHeaderName"), QStringLiteral("Name"));
    SetLangText(QStringLiteral("TableHeaderValue"), QStringLiteral("Value"));
    SetLangText(QStringLiteral("TableHeaderComment"), QStringLiteral("Comment"));
    SetLangText(QStringLiteral("MenuViewUseFilter"), QStringLiteral("Use filter..."));
    SetLangText(QStringLiteral("MenuViewUseFilter2"), QStringLiteral("Filter"));
    SetLangText(QStringLiteral("MenuViewUseSignatureFilter"), QStringLiteral("Use signature filter"));
    SetLangText(QStringLiteral("FilterSample"), QStringLiteral("Filter (for example *.plist;*.list)"));
    SetLangText(QStringLiteral("Filtering"), QStringLiteral("Filtering"));
    SetLangText(QStringLiteral("FilteringWait"), QStringLiteral("Please wait"));
}
