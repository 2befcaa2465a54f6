// libFuzzer target: a rules file from arbitrary bytes (any encoding, any damage), then
// every rule read tested against a few path texts, and written back and read again. A bad
// line is fine (the load reports it by exception and keeps the rules before it); a crash,
// a sanitizer report, a hang, an escaping non-platform exception, or a rule that does not
// survive its own written form is a finding.

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "views/PListRuleSource.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A rule whose pattern backtracks at length is slow by design (PCRE2's match limit ends
// it): test the first rules only, so one such unit does not stall the run.
constexpr int kTestedRules = 32;

const QString& PathText(int i)
{
    static const QString paths[] = {
        QStringLiteral("/home/ann/Library/Preferences/com.apple.finder.plist\\Dictionary:\\AnsiString:CFBundleVersion"),
        QStringLiteral("x.plist\\Dictionary:\\Array:list\\Integer:"),
        QStringLiteral("D:\\data\\\u00E9t\u00E9.plist\\Dictionary:\\WideString:Gr\u00F6\u00DFe\r\n\\Data:\u65E5\u672C\r"),
        QString(QChar(0xD800)) + QStringLiteral("\\UID:") + QChar(0xDC00) + QChar(0xD83D),
        QString(),
    };
    return paths[i];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TPListRuleSource rules;
    TReadOnlyMemoryStream stream(reinterpret_cast<const char*>(data), qint64(size));
    try {
        rules.LoadFromStream(stream);
    } catch (const Exception&) {
        // The rules before the bad line stay, and the bad one partly set.
    }
    for (int i = 0; i < rules.GetRuleCount() && i < kTestedRules; ++i) {
        const TPListRule* rule = rules.GetRules(i);
        for (int p = 0; p < 5; ++p)
            (void)rule->IsRule(PathText(p));
        const QString line = rule->GetAsString();
        TPListRule copy;
        copy.SetAsString(line);
        if (copy.GetAsString() != line)
            std::abort();
    }
    return 0;
}
