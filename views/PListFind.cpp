/*
 * Searches the rows of a tree for a plain text or a regular expression. TPListFindScan walks the
 * rows in slices, from a start row round to it again, and hands each node to TPListRowMatcher,
 * which tests either its path, kept up to date by TPListPathWalker, or its name and data.
 * TPListFindPattern does the testing; its SetOptions must run first, as it prepares the expression
 * or needle and the flags that spare rendering numbers and dates. A TooCostly result travels up
 * unchanged and ends the scan.
 */
#include "views/PListFind.h"

#include "platform/AnsiCodePage.h"
#include "platform/FormatSettings.h"
#include "plist/wynPList.h"

#include <algorithm>
#include <charconv>
#include <typeinfo>

namespace {

// Folds one unit to one unit, so positions in folded and plain text agree. Units beyond ASCII may
// fold into it: the Kelvin sign U+212A becomes k, so a needle "k" finds it when case is ignored.
char16_t FoldUnit(char16_t AUnit)
{
    if (AUnit < 0x80)
        return AUnit >= u'A' && AUnit <= u'Z' ? char16_t(AUnit + (u'a' - u'A')) : AUnit;
    return QChar::toCaseFolded(AUnit);
}

// What each byte of the ANSI code page becomes: the character, and its folded form.
struct TAnsiUnits {
    char16_t Plain[256];
    char16_t Folded[256];
    TAnsiUnits()
    {
        char all[256];
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        // The tables need one unit for each byte, since text.at(i) is taken as the character of
        // byte i.
        const QString text = AnsiToUnicode(all, 256);
        for (int i = 0; i < 256; ++i) {
            Plain[i] = text.at(i).unicode();
            Folded[i] = FoldUnit(Plain[i]);
        }
    }
};

const TAnsiUnits& AnsiUnits()
{
    // Built on first use and kept for the life of the program; a later change of code page would
    // not reach it.
    static const TAnsiUnits units;
    return units;
}

// Whether the needle occurs in the AUnitCount units that AUnit(i) gives, compared
// after AUnit's own folding.
template <class TUnitAt>
bool ContainsUnits(const std::u16string& ANeedle, qsizetype AUnitCount, TUnitAt&& AUnit)
{
    // The needle must not be empty, as its first unit is what picks the candidates. It must
    // already be folded if AUnit folds, because it is compared as it stands.
    const auto length = qsizetype(ANeedle.size());
    const char16_t first = ANeedle[0];
    // With 5 units and a needle of 3, i runs over 0, 1 and 2; a needle longer than the text gives
    // no pass at all.
    for (qsizetype i = 0; i + length <= AUnitCount; ++i) {
        if (AUnit(i) != first)
            continue;
        qsizetype j = 1;
        while (j < length && AUnit(i + j) == ANeedle[size_t(j)])
            ++j;
        if (j == length)
            return true;
    }
    return false;
}

bool IsAscii(QByteArrayView ABytes)
{
    for (const char c : ABytes) {
        if (quint8(c) >= 0x80)
            return false;
    }
    return true;
}

// Whether every needle unit is among the units a rendering can hold.
bool NeedleWithin(const std::u16string& ANeedle, const QString& AUnits)
{
    // Order and repetition are ignored, so true proves nothing; only false is an answer, namely
    // that no such rendering can match.
    for (const char16_t unit : ANeedle) {
        if (!AUnits.contains(QChar(unit)))
            return false;
    }
    return true;
}

// The characters a real number's text can hold (see FormatGeneral): digits, signs, the
// decimal separator, the exponent's E and the letters of INF and NAN.
QString RealUnits(bool AFolded)
{
    QString units = QStringLiteral("0123456789-NAIFE") + FormatSettings().DecimalSeparator;
    // The set must be folded like the needle: a needle "inf" would otherwise be ruled out by the
    // capitals of INF.
    return AFolded ? units.toCaseFolded() : units;
}

// The characters a date's text can hold when its formats use only numeric fields (no
// day or month names, no AM/PM): digits, a sign and the formats' own separators. Empty
// when a format may write words.
QString DateUnits(bool AFolded)
{
    QString units = QStringLiteral("0123456789- ");
    const TFormatSettings& formats = FormatSettings();
    for (const QString& format : {formats.ShortDateFormat, formats.LongTimeFormat}) {
        for (qsizetype i = 0; i < format.size(); ++i) {
            const QChar c = format.at(i);
            qsizetype run = 1;
            while (i + run < format.size() && format.at(i + run) == c)
                ++run;
            // Three or more of d or M write a name: "d MMM yyyy" returns empty here, while
            // "dd.MM.yyyy" goes on and adds its dots. Callers must read empty as "cannot be ruled
            // out", not as "no characters".
            if ((c == u'd' || c == u'M') && run > 2)
                return QString();
            if (QStringView(u"dMyhHmsz").contains(c))
                continue;
            if (c.isLetter() || c == u'\'')
                return QString();
            units += c;
        }
    }
    return AFolded ? units.toCaseFolded() : units;
}

// The characters of a date without a calendar form, shown as its bytes in hex.
QString DateHexUnits(bool AFolded)
{
    const QString units = QStringLiteral("0123456789ABCDEF");
    return AFolded ? units.toCaseFolded() : units;
}

TRegExpMatch Outcome(bool AMatch) { return AMatch ? TRegExpMatch::Match : TRegExpMatch::NoMatch; }

// A decimal number as Integer payloads show it.
QByteArrayView IntegerText(qint64 AValue, char (&ABuffer)[24])
{
    // The longest value, -9223372036854775808, takes 20 characters, so 24 are enough. No
    // terminator is written, and the view points into the caller's buffer, which must outlive it.
    const auto result = std::to_chars(ABuffer, ABuffer + sizeof ABuffer, AValue);
    return QByteArrayView(ABuffer, result.ptr - ABuffer);
}

} // namespace

// --- TPListFindPattern -----------------------------------------------------------------

bool TPListFindPattern::SetOptions(const TPListFindOptions& AOptions)
{
    // All derived state is reset before the early returns, so nothing of an earlier search
    // survives. The two flags start as true, meaning "not ruled out". The result is false only
    // when an expression does not compile; an empty text returns true, though CanMatch then says
    // false.
    FOptions = AOptions;
    FRegExp.reset();
    FError.clear();
    FErrorOffset = -1;
    FAsciiNeedle.clear();
    FRealsCanMatch = true;
    FDatesCanMatch = true;
    if (FOptions.Text.isEmpty())
        return true;
    if (FOptions.RegExp) {
        FRegExp = TRegExpPattern::Compile(FOptions.Text, !FOptions.MatchCase, &FError, &FErrorOffset);
        if (!FRegExp)
            return false;
        // A unit every match holds that no rendering of a real or a date can hold.
        const QString realUnits = RealUnits(false);
        const QString dateUnits = DateUnits(false);
        const QString hexUnits = DateHexUnits(false);
        bool calendarCanMatch = true;
        bool hexCanMatch = true;
        for (const char unit : FRegExp->GetRequiredUnits()) {
            const QChar c = QLatin1Char(unit);
            const auto absent = [&c](const QString& units) {
                // Case is ignored here even when the search heeds it, which can only keep a
                // rendering in play, never wrongly rule it out.
                return !units.contains(c, Qt::CaseInsensitive);
            };
            FRealsCanMatch = FRealsCanMatch && !absent(realUnits);
            calendarCanMatch = calendarCanMatch && (dateUnits.isEmpty() || !absent(dateUnits));
            hexCanMatch = hexCanMatch && !absent(hexUnits);
        }
        // A date is shown wholly in one form, so the forms are judged apart. With numeric formats,
        // a required "b" rules out the calendar form but not hex; "b" and ":" together rule out
        // both.
        FDatesCanMatch = calendarCanMatch || hexCanMatch;
        return true;
    }
    bool ascii = true;
    for (const QChar c : FOptions.Text)
        ascii = ascii && c.unicode() < 0x80;
    // For other text FAsciiNeedle stays empty, which sends the tests to QString's own search on
    // rendered text, and the flags stay true.
    if (ascii) {
        for (const QChar c : FOptions.Text)
            FAsciiNeedle.push_back(FOptions.MatchCase ? c.unicode() : FoldUnit(c.unicode()));
        FRealsCanMatch = NeedleWithin(FAsciiNeedle, RealUnits(!FOptions.MatchCase));
        const QString dateUnits = DateUnits(!FOptions.MatchCase);
        FDatesCanMatch = dateUnits.isEmpty() || NeedleWithin(FAsciiNeedle, dateUnits)
            || NeedleWithin(FAsciiNeedle, DateHexUnits(!FOptions.MatchCase));
    }
    return true;
}

bool TPListFindPattern::CanMatch() const
{
    // False for an empty text and after a failed compile; the tests that use FRegExp rely on this
    // check having been made.
    return !FOptions.Text.isEmpty() && (!FOptions.RegExp || FRegExp);
}

TRegExpMatch TPListFindPattern::TestText(const QString& AText) const
{
    if (AText.isEmpty() || !CanMatch())
        return TRegExpMatch::NoMatch;
    if (FOptions.RegExp) // the subject as the rules prepare it: UTF-8, CR LF and CR made LF
        return FRegExp->Match(TRuleSubject(AText).GetUtf8());
    return TestSubject(AText, {});
}

// Takes one text in two forms: an expression reads AUtf8 alone, a plain search AText alone. That
// is why TestText can pass an empty view for a plain search.
TRegExpMatch TPListFindPattern::TestSubject(const QString& AText, QByteArrayView AUtf8) const
{
    if (!CanMatch())
        return TRegExpMatch::NoMatch;
    if (FOptions.RegExp)
        return FRegExp->Match(AUtf8);
    if (FAsciiNeedle.empty())
        return Outcome(AText.contains(FOptions.Text, FOptions.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive));
    const auto* units = reinterpret_cast<const char16_t*>(AText.utf16());
    if (FOptions.MatchCase)
        return Outcome(ContainsUnits(FAsciiNeedle, AText.size(), [units](qsizetype i) { return units[i]; }));
    return Outcome(ContainsUnits(FAsciiNeedle, AText.size(), [units](qsizetype i) { return FoldUnit(units[i]); }));
}

// Makes no check of its own: the caller must have a compiled expression or a non-empty
// FAsciiNeedle. ASCII bytes are already UTF-8, so an expression can take them as they are.
TRegExpMatch TPListFindPattern::TestAscii(QByteArrayView AText) const
{
    if (FOptions.RegExp)
        return FRegExp->Match(AText);
    const char* bytes = AText.data();
    if (FOptions.MatchCase)
        return Outcome(
            ContainsUnits(FAsciiNeedle, AText.size(), [bytes](qsizetype i) { return char16_t(quint8(bytes[i])); }));
    return Outcome(ContainsUnits(FAsciiNeedle, AText.size(), [bytes](qsizetype i) { return FoldUnit(quint8(bytes[i])); }));
}

// The common payloads are tested on their stored bytes where the text they render to is
// plain to see from them; the others render their text first.
TRegExpMatch TPListFindPattern::TestPayload(const TwynPListData* AData) const
{
    // False only for a plain needle beyond ASCII, which cannot be compared unit by unit here and
    // needs the rendered text.
    const bool fast = FOptions.RegExp || !FAsciiNeedle.empty();
    if (fast) {
        const QByteArrayView bytes = AData->GetStream();
        // One program, one type_info per class: addresses tell the classes apart.
        const std::type_info* type = &typeid(*AData);
        if (type == &typeid(TwynPListData_AnsiString)) {
            if (FOptions.RegExp) {
                // Such bytes equal the UTF-8 that TestText would prepare. A byte of 0x80 or more
                // needs converting and a CR needs its line end changed, so both fall through to
                // the rendered text.
                if (IsAscii(bytes) && !bytes.contains('\r'))
                    return FRegExp->Match(bytes);
            } else {
                const char* data = bytes.data();
                // Folding is already in the table, so each byte costs one lookup and no string is
                // built.
                const char16_t* map = FOptions.MatchCase ? AnsiUnits().Plain : AnsiUnits().Folded;
                return Outcome(ContainsUnits(FAsciiNeedle, bytes.size(),
                                             [data, map](qsizetype i) { return map[quint8(data[i])]; }));
            }
        } else if (type == &typeid(TwynPListData_WideString) && !FOptions.RegExp) {
            const auto* data = reinterpret_cast<const quint8*>(bytes.data());
            // Units are stored high byte first: 00 41 is "A". They are put together from bytes, so
            // neither alignment nor the machine's byte order matters; an odd last byte is left out
            // by the division by 2. Expressions need UTF-8 and go to TestText.
            const auto unit = [data](qsizetype i) { return char16_t((data[2 * i] << 8) | data[2 * i + 1]); };
            if (FOptions.MatchCase)
                return Outcome(ContainsUnits(FAsciiNeedle, bytes.size() / 2, unit));
            return Outcome(
                ContainsUnits(FAsciiNeedle, bytes.size() / 2, [&unit](qsizetype i) { return FoldUnit(unit(i)); }));
        } else if (type == &typeid(TwynPListData_Integer) && bytes.size() <= 8) {
            char buffer[24];
            // The digits are written to the stack instead of a QString. Payloads over 8 bytes go
            // through GetAsString.
            return TestAscii(IntegerText(static_cast<const TwynPListData_Integer*>(AData)->GetAsInt64(), buffer));
        } else if (type == &typeid(TwynPListData_Real) && !FRealsCanMatch && (bytes.size() == 4 || bytes.size() == 8)) {
            // The flag can only rule out: a search for "xyz" skips formatting each real of these
            // sizes, while a needle such as "1-" still has the text rendered and tested.
            return TRegExpMatch::NoMatch;
        } else if (type == &typeid(TwynPListData_Date) && !FDatesCanMatch && (bytes.size() == 4 || bytes.size() == 8)) {
            return TRegExpMatch::NoMatch;
        }
    }
    return TestText(AData->GetAsString());
}

TRegExpMatch TPListFindPattern::TestNode(const TwynPListObject* ANode) const
{
    if (!CanMatch())
        return TRegExpMatch::NoMatch;
    if (ANode->GetName()) {
        const TRegExpMatch name = TestPayload(ANode->GetName());
        // TooCostly is returned as well as Match, so the data is not tried after a name that
        // proved too costly.
        if (name != TRegExpMatch::NoMatch)
            return name;
    }
    return ANode->GetData() ? TestPayload(ANode->GetData()) : TRegExpMatch::NoMatch;
}

// --- TPListPathWalker ------------------------------------------------------------------

const QString& TPListPathWalker::PathOf(const TwynPListObject* ANode)
{
    // FLevels holds the last node and its ancestors, each with the length of the path up to it.
    // Popping back to the owner drops nothing for a child, one level for a sibling and more when
    // the walk climbs, so rows in tree order seldom need a rebuild. A root has no owner and
    // empties the stack.
    const TwynPListObject* owner = ANode->GetOwner();
    while (!FLevels.empty() && FLevels.back().Node != owner)
        FLevels.pop_back();
    if (owner && FLevels.empty()) {
        // Not below the last node: lay the levels down again from the root.
        std::vector<const TwynPListObject*> chain;
        for (const TwynPListObject* node = owner; node; node = node->GetOwner())
            chain.push_back(node);
        FPath.clear();
        FUtf8.clear();
        // The chain was gathered upwards, so it is laid down in reverse; each Append records
        // lengths that include the parts before it.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            Append(*it, !(*it)->GetOwner());
    }
    // Cuts both buffers back to the owner's end before the new part goes on. The returned
    // reference is to FPath itself, so the next call overwrites it.
    FPath.truncate(FLevels.empty() ? 0 : FLevels.back().Length);
    FUtf8.truncate(FLevels.empty() ? 0 : FLevels.back().Utf8Length);
    Append(ANode, !owner);
    return FPath;
}

void TPListPathWalker::Append(const TwynPListObject* ANode, bool AWhole)
{
    const qsizetype start = FPath.size();
    if (AWhole) {
        FPath += ANode->GetPath();
    } else {
        // One part is a backslash, the type, a colon and the name; a node without a name ends at
        // the colon.
        FPath += QLatin1Char('\\');
        FPath += ANode->GetType_();
        FPath += QLatin1Char(':');
        if (const TwynPListData* name = ANode->GetName())
            FPath += name->GetAsString();
    }
    if (FWithUtf8) {
        // Every part starts with a backslash, so no CR LF pair spans two parts.
        const QStringView part = QStringView(FPath).mid(start);
        // Line ends and surrogates (which the rules' conversion writes as "?" when unpaired)
        // take the rules' own way; the rest goes straight into the kept buffer.
        const bool plain = std::none_of(part.begin(), part.end(),
                                        [](QChar c) { return c == u'\r' || c.isSurrogate(); });
        if (!plain) {
            FUtf8 += TRuleSubject(part.toString()).GetUtf8();
        } else {
            const qsizetype used = FUtf8.size();
            // requiredSpace is an upper bound: the buffer grows to it first, then is cut to the
            // end the encoder reports.
            FUtf8.resize(used + FEncoder.requiredSpace(part.size()));
            const char* end = FEncoder.appendToBuffer(FUtf8.data() + used, part);
            FUtf8.truncate(end - FUtf8.constData());
        }
    }
    // Recorded last, when both buffers include this node, because PathOf truncates to these
    // lengths.
    FLevels.push_back({ANode, FPath.size(), FUtf8.size()});
}

// --- TPListRowMatcher ------------------------------------------------------------------

TRegExpMatch TPListRowMatcher::Test(const TwynPListObject* ANode)
{
    if (FPattern.GetOptions().Paths) {
        // PathOf must come before GetUtf8, which gives the UTF-8 form of the path just built.
        const QString& path = FPaths.PathOf(ANode);
        return FPattern.TestSubject(path, FPaths.GetUtf8());
    }
    return FPattern.TestNode(ANode);
}

// --- TPListFindScan --------------------------------------------------------------------

void TPListFindScan::Start(const TPListTreeRows& ARows, const TPListFindPattern& APattern, quint32 AStart)
{
    // Only the address of the rows is kept, so they must live until the scan is done.
    FRows = &ARows;
    FMatcher = std::make_unique<TPListRowMatcher>(APattern);
    const quint32 count = ARows.GetCount();
    // A start beyond the last row falls back to 0.
    FStart = AStart < count ? AStart : 0;
    FNext = FStart;
    FWrapped = false;
    FFirstMatch = TPListTreeRows::kNoRow;
    FTooCostlyRow = TPListTreeRows::kNoRow;
    FMatches.clear();
    FBefore.clear();
    // With no rows or no usable pattern the scan is done at once, and Step returns true without
    // testing.
    FDone = count == 0 || !APattern.CanMatch();
}

void TPListFindScan::Finish()
{
    // Matches before the start come first in row order.
    FBefore.insert(FBefore.end(), FMatches.begin(), FMatches.end());
    // From start row 5, FMatches may hold 6 and 9 and FBefore 1 and 3; joined they are 1, 3, 6, 9,
    // the ascending order that IndexOf's binary search needs.
    FMatches.swap(FBefore);
    // Swapping with a temporary gives the memory back, which clear() would not.
    std::vector<quint32>().swap(FBefore);
    FDone = true;
    FMatcher.reset();
}

void TPListFindScan::StopTooCostly(quint32 ARow)
{
    if (FDone || !FRows)
        return;
    // The matches found so far are kept and sorted by Finish, so the list may be partial; a set
    // FTooCostlyRow tells this from a full scan.
    FTooCostlyRow = ARow;
    Finish();
}

bool TPListFindScan::Step(quint32 AMaxRows)
{
    if (FDone || !FRows)
        return true;
    const quint32 count = FRows->GetCount();
    for (quint32 tested = 0; tested < AMaxRows; ++tested) {
        if (!FWrapped && FNext >= count) {
            FWrapped = true;
            FNext = 0;
        }
        // With 5 rows and a start of 3 the order is 3, 4, 0, 1, 2; then FNext is 3 again and the
        // scan ends. A start of 0 ends right after wrapping.
        if (FWrapped && FNext >= FStart) {
            Finish();
            return true;
        }
        // Advanced before the test, so the next Step goes on with the row after this one.
        const quint32 row = FNext++;
        const TRegExpMatch result = FMatcher->Test(FRows->GetObject(row));
        if (result == TRegExpMatch::TooCostly) {
            StopTooCostly(row);
            return true;
        }
        if (result == TRegExpMatch::Match) {
            // The first in scan order, which after a wrap may not be the lowest row.
            if (FFirstMatch == TPListTreeRows::kNoRow)
                FFirstMatch = row;
            (FWrapped ? FBefore : FMatches).push_back(row);
        }
    }
    // The allowance is spent; the end is noticed only on a further pass, even if the last row was
    // just tested.
    return false;
}

qint64 TPListFindScan::IndexOf(quint32 ARow) const
{
    // Until Finish has joined the two lists, positions in FMatches are not final.
    if (!FDone)
        return -1;
    const auto it = std::lower_bound(FMatches.begin(), FMatches.end(), ARow);
    // In 2, 5, 9 row 5 gives 1; for row 6 the search lands on 9, which differs, so the result is
    // -1.
    return it != FMatches.end() && *it == ARow ? qint64(it - FMatches.begin()) : -1;
}

quint32 TPListFindScan::CountMatches(const TPListTreeRows& ARows, const TPListFindPattern& APattern)
{
    TPListFindScan scan;
    scan.Start(ARows, APattern, 0);
    // The extra pass is the one that notices the end and calls Finish. If a row proves too costly,
    // the count covers the matches before it.
    scan.Step(ARows.GetCount() + 1);
    return quint32(scan.GetMatches().size());
}
