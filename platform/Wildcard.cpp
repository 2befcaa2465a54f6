#include "platform/Wildcard.h"

#include <QChar>

#include <string>

namespace {

// The text as code points, each case-folded, so that "?" takes one character even
// outside the basic plane and letter case never matters.
std::u32string Folded(const QString& AText)
{
    std::u32string result;
    result.reserve(size_t(AText.size()));
    const QChar* p = AText.constData();
    const QChar* end = p + AText.size();
    while (p < end) {
        char32_t c = p->unicode();
        if (p->isHighSurrogate() && p + 1 < end && p[1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(p[0], p[1]);
            ++p;
        }
        ++p;
        result.push_back(QChar::toCaseFolded(c));
    }
    return result;
}

// The classic greedy matcher: on a mismatch after a "*", retry with the star taking one
// more character. Linear in practice and never exponential.
bool MatchFolded(const std::u32string& AName, const std::u32string& AMask)
{
    size_t n = 0, m = 0;
    size_t starMask = std::u32string::npos, starName = 0;
    while (n < AName.size()) {
        // A star in the mask is a star even where the name holds a "*" too.
        if (m < AMask.size() && AMask[m] == U'*') {
            starMask = m++;
            starName = n;
        } else if (m < AMask.size() && (AMask[m] == U'?' || AMask[m] == AName[n])) {
            ++n;
            ++m;
        } else if (starMask != std::u32string::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < AMask.size() && AMask[m] == U'*')
        ++m;
    return m == AMask.size();
}

} // namespace

bool MatchesMask(const QString& AName, const QString& AMask)
{
    // The shell's old conventions: "*.*" takes every name, dotted or not, and a mask
    // ending in "." takes names without an extension ("*." lists the names without a dot).
    if (AMask == QLatin1String("*.*"))
        return true;
    if (AMask.size() > 1 && AMask.endsWith(QLatin1Char('.')) && !AName.contains(QLatin1Char('.')))
        return MatchFolded(Folded(AName), Folded(AMask.chopped(1)));
    return MatchFolded(Folded(AName), Folded(AMask));
}

QStringList SplitMaskList(const QString& AList)
{
    QStringList masks;
    const QStringList parts = AList.split(QLatin1Char(';'));
    for (const QString& part : parts) {
        const QString mask = part.trimmed();
        if (!mask.isEmpty())
            masks.append(mask);
    }
    if (masks.size() == 1 && masks.front() == QLatin1String("*"))
        masks.clear();
    return masks;
}

bool MatchesMaskList(const QString& AName, const QStringList& AMasks)
{
    if (AMasks.isEmpty())
        return true;
    for (const QString& mask : AMasks) {
        if (MatchesMask(AName, mask))
            return true;
    }
    return false;
}
