#include "PListRuleSource.h"

#include "platform/AnsiCodePage.h"
#include "platform/Exceptions.h"
#include "platform/ShownText.h"
#include "platform/Streams.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace {

const QChar kQuote = QLatin1Char('"');

// Trims characters up to and including the space (U+0000..U+0020) from both ends.
QString TrimControls(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin).toString();
}

// Upper-cases a to z only: other letters must match exactly.
QString AsciiUpper(const QString& text)
{
    QString result = text;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const char16_t c = result.at(i).unicode();
        if (c >= u'a' && c <= u'z')
            result[i] = QChar(char16_t(c - (u'a' - u'A')));
    }
    return result;
}

// The character at the start of text, keeping a surrogate pair whole.
QString FirstCharacter(const QString& text)
{
    if (text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return text.left(2);
    return text.left(1);
}

// Reads one quoted field from the start of rest and drops it (and the blanks after it).
QString ReadField(QString& rest)
{
    QString field;
    if (rest.isEmpty())
        return field;
    if (rest.at(0) != kQuote)
        throw Exception(QStringLiteral("\" expected but ") + FirstCharacter(rest) + QStringLiteral(" found"));
    for (qsizetype i = 1;; ++i) {
        if (i >= rest.size())
            throw Exception(QStringLiteral("\" expected but EOL found"));
        const QChar c = rest.at(i);
        if (c != kQuote) {
            field += c;
        } else if (i + 1 < rest.size() && rest.at(i + 1) == kQuote) {
            field += kQuote;
            ++i;
        } else {
            rest = TrimControls(QStringView(rest).mid(i + 1));
            return field;
        }
    }
}

void ExpectComma(QString& rest)
{
    if (!rest.startsWith(QLatin1Char(',')))
        throw Exception(QStringLiteral(", expected"));
    rest.remove(0, 1);
}

// The platform's hex conversion of "$" + field: one or more hex digits, any case, any
// number of leading zeros, at most 32 bits.
TColor HexToColor(const QString& field)
{
    const auto fail = [&field]() {
        return EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(QLatin1Char('$') + field));
    };
    if (field.isEmpty())
        throw fail();
    quint64 value = 0;
    for (const QChar ch : field) {
        const char16_t c = ch.unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            throw fail();
        value = value * 16 + quint64(digit);
        if (value > 0xFFFFFFFFu)
            throw fail();
    }
    return TColor(value);
}

QString Quote(const QString& field)
{
    QString text = field;
    text.replace(kQuote, QStringLiteral("\"\""));
    return kQuote + text + kQuote;
}

QString ColorToHex(TColor color)
{
    return QStringLiteral("%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

QString Decode(QStringConverter::Encoding encoding, QByteArrayView bytes)
{
    // The mark is already dropped; a second one stays a character, as it is in the file.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Rule files without a byte-order mark are written in UTF-8 here; Windows-1252 is the
// fallback for older files whose bytes are not valid UTF-8.
QString DecodeRuleText(const QByteArray& bytes)
{
    const QByteArrayView view(bytes);
    if (view.startsWith("\xFF\xFE"))
        return Decode(QStringConverter::Utf16LE, view.sliced(2));
    if (view.startsWith("\xFE\xFF"))
        return Decode(QStringConverter::Utf16BE, view.sliced(2));
    if (view.startsWith("\xEF\xBB\xBF"))
        return Decode(QStringConverter::Utf8, view.sliced(3));
    if (view.isValidUtf8())
        return QString::fromUtf8(bytes);
    return AnsiToUnicode(bytes);
}

QByteArray ReadToEnd(TStream& stream)
{
    QByteArray bytes;
    char chunk[64 * 1024];
    for (;;) {
        const qint64 n = stream.Read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        bytes.append(chunk, qsizetype(n));
    }
    return bytes;
}

struct TMatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// One match-data block per thread serves every rule: only the first pair is needed.
pcre2_match_data* MatchData()
{
    thread_local std::unique_ptr<pcre2_match_data, TMatchDataDeleter> data(pcre2_match_data_create(1, nullptr));
    return data.get();
}

struct TMatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};

// PCRE2's limits for one subject. A sane pattern visits each character a few times (a
// deep one nests once per character); the base lets short subjects backtrack a while.
// Either way a runaway pattern stops after about a millisecond on a short subject.
constexpr uint32_t kMatchLimitBase = 10000;
constexpr uint32_t kMatchLimitPerByte = 4;

pcre2_match_context* MatchContext(qsizetype ASubjectSize)
{
    thread_local std::unique_ptr<pcre2_match_context, TMatchContextDeleter> context(pcre2_match_context_create(nullptr));
    if (context) {
        const auto limit = uint32_t(std::min<quint64>(kMatchLimitBase + quint64(ASubjectSize) * kMatchLimitPerByte,
                                                      std::numeric_limits<uint32_t>::max()));
        pcre2_set_match_limit(context.get(), limit);
        pcre2_set_depth_limit(context.get(), limit);
    }
    return context.get();
}

} // namespace

// --- TPListRule ------------------------------------------------------------------------

TRegExpPattern::~TRegExpPattern() { pcre2_code_free(FCode); }

std::unique_ptr<TRegExpPattern> TRegExpPattern::Compile(const QString& APattern, bool ACaseless, QString* AError,
                                                        qsizetype* AErrorOffset)
{
    const QByteArray pattern = APattern.toUtf8();
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (!context) {
        if (AError)
            *AError = QStringLiteral("out of memory");
        return nullptr;
    }
    pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<TRegExpPattern> compiled(new TRegExpPattern);
    compiled->FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), PCRE2_SIZE(pattern.size()),
                                    (ACaseless ? PCRE2_CASELESS : 0) | PCRE2_UTF, &error, &errorOffset, context);
    pcre2_compile_context_free(context);
    if (!compiled->FCode) {
        if (AError) {
            PCRE2_UCHAR message[256];
            const int length = pcre2_get_error_message(error, message, sizeof message);
            *AError = length > 0 ? QString::fromUtf8(reinterpret_cast<const char*>(message), length) : QString();
        }
        if (AErrorOffset) { // PCRE2 counts UTF-8 code units
            const auto before = qsizetype(std::min<PCRE2_SIZE>(errorOffset, PCRE2_SIZE(pattern.size())));
            *AErrorOffset = QString::fromUtf8(pattern.left(before)).size();
        }
        return nullptr;
    }
    // Without JIT (unsupported pattern or platform) the interpreter gives the same results.
    pcre2_jit_compile(compiled->FCode, PCRE2_JIT_COMPLETE);
    return compiled;
}

QByteArray TRegExpPattern::GetRequiredUnits() const
{
    QByteArray units;
    const std::pair<uint32_t, uint32_t> queries[] = {{PCRE2_INFO_FIRSTCODETYPE, PCRE2_INFO_FIRSTCODEUNIT},
                                                     {PCRE2_INFO_LASTCODETYPE, PCRE2_INFO_LASTCODEUNIT}};
    for (const auto& [typeQuery, unitQuery] : queries) {
        uint32_t type = 0;
        uint32_t unit = 0;
        // A first code unit of type 1 is fixed; a last one of type 1 must be present. Only
    // ASCII units are given: a byte of a longer UTF-8 sequence is no character.
        if (pcre2_pattern_info(FCode, typeQuery, &type) == 0 && type == 1
            && pcre2_pattern_info(FCode, unitQuery, &unit) == 0 && unit < 0x80)
            units.append(char(unit));
    }
    return units;
}

TRegExpMatch TRegExpPattern::Match(QByteArrayView AUtf8Subject) const
{
    pcre2_match_data* data = MatchData();
    pcre2_match_context* context = MatchContext(AUtf8Subject.size());
    if (!data || !context)
        return TRegExpMatch::NoMatch;
    const auto match = [&](uint32_t options) {
        return pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(AUtf8Subject.data()), PCRE2_SIZE(AUtf8Subject.size()),
                           0, PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK | options, data, context);
    };
    int rc = match(0);
    // The JIT's machine stack is small; the interpreter works on the heap.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)
        rc = match(PCRE2_NO_JIT);
    if (rc >= 0)
        return TRegExpMatch::Match;
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT
        || rc == PCRE2_ERROR_NOMEMORY)
        return TRegExpMatch::TooCostly;
    return TRegExpMatch::NoMatch;
}

TPListRule::TPListRule(TPListRuleSource* AOwner) : FOwner(AOwner)
{
    if (FOwner)
        FOwner->FRules.emplace_back(this);
}

TPListRule::~TPListRule()
{
    if (!FOwner)
        return;
    auto& rules = FOwner->FRules;
    const auto it = std::find_if(rules.begin(), rules.end(), [this](const auto& rule) { return rule.get() == this; });
    if (it != rules.end()) {
        it->release();
        rules.erase(it);
    }
}

void TPListRule::Changed()
{
    if (FOwner)
        FOwner->Notify();
}

// Compiles once per change of the rule text or mode, with the options every test uses.
void TPListRule::PrepareTest()
{
    FUpperRule.clear();
    FPattern.reset();
    FTooCostly = false;
    if (FRule.isEmpty())
        return;
    if (!FUseRegExp) {
        FUpperRule = AsciiUpper(FRule);
        return;
    }
    FPattern = TRegExpPattern::Compile(FRule, true); // null: never matches
}

TRuleSubject::TRuleSubject(const QString& AText) : FText(ReplaceUnpairedSurrogates(AText)) {}

const QString& TRuleSubject::GetUpper() const
{
    if (!FHasUpper) {
        FUpper = AsciiUpper(FText);
        FHasUpper = true;
    }
    return FUpper;
}

const QByteArray& TRuleSubject::GetUtf8() const
{
    if (!FHasUtf8) {
        if (FText.contains(QLatin1Char('\r'))) {
            QString text = FText;
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
            FUtf8 = text.toUtf8();
        } else {
            FUtf8 = FText.toUtf8();
        }
        FHasUtf8 = true;
    }
    return FUtf8;
}

bool TPListRule::IsRule(const TRuleSubject& ASubject) const
{
    if (FRule.isEmpty())
        return false;
    try {
        if (!FUseRegExp)
            return ASubject.GetUpper().contains(FUpperRule);
        if (!FPattern)
            return false;
        const TRegExpMatch result = FPattern->Match(ASubject.GetUtf8());
        if (result == TRegExpMatch::TooCostly)
            FTooCostly = true;
        return result == TRegExpMatch::Match;
    } catch (...) {
        return false;
    }
}

QString TPListRule::GetAsString() const
{
    return Quote(FUseRegExp ? QStringLiteral("1") : QStringLiteral("0")) + QLatin1Char(',') + Quote(FRule)
        + QLatin1Char(',') + Quote(ColorToHex(FFontColor)) + QLatin1Char(',') + Quote(ColorToHex(FBackColor))
        + QLatin1Char(',') + Quote(FComment);
}

void TPListRule::SetAsString(const QString& Value)
{
    TPListRuleSource* const owner = FOwner;
    if (owner)
        owner->BeginUpdate();
    try {
        QString rest = TrimControls(Value);
        const QString useRegExp = ReadField(rest);
        if (useRegExp == QLatin1String("0"))
            SetUseRegExp(false);
        else if (useRegExp == QLatin1String("1"))
            SetUseRegExp(true);
        else
            throw Exception(QStringLiteral("Invalid UseRegExp value"));
        ExpectComma(rest);
        SetRule(ReadField(rest));
        ExpectComma(rest);
        SetFontColor(HexToColor(ReadField(rest)));
        ExpectComma(rest);
        SetBackColor(HexToColor(ReadField(rest)));
        ExpectComma(rest);
        SetComment(ReadField(rest));
    } catch (...) {
        if (owner)
            owner->EndUpdate();
        throw;
    }
    if (owner)
        owner->EndUpdate();
}

void TPListRule::SetUseRegExp(bool Value)
{
    if (FUseRegExp == Value)
        return;
    FUseRegExp = Value;
    PrepareTest();
    Changed();
}

void TPListRule::SetRule(const QString& Value)
{
    if (FRule == Value)
        return;
    FRule = Value;
    PrepareTest();
    Changed();
}

void TPListRule::SetFontColor(TColor Value)
{
    if (FFontColor == Value)
        return;
    FFontColor = Value;
    Changed();
}

void TPListRule::SetBackColor(TColor Value)
{
    if (FBackColor == Value)
        return;
    FBackColor = Value;
    Changed();
}

void TPListRule::SetComment(const QString& Value)
{
    if (FComment == Value)
        return;
    FComment = Value;
    Changed();
}

// --- TPListRuleSource ------------------------------------------------------------------

TPListRuleSource::TPListRuleSource(QObject* AOwner) : QObject(AOwner) {}

TPListRuleSource::~TPListRuleSource()
{
    Clear();
}

void TPListRuleSource::Clear()
{
    BeginUpdate();
    while (!FRules.empty()) {
        std::unique_ptr<TPListRule> rule = std::move(FRules.back());
        FRules.pop_back();
        rule->FOwner = nullptr;
    }
    EndUpdate();
}

void TPListRuleSource::AddClient(IPListRuleClient* APListViewer)
{
    if (!APListViewer)
        return;
    FClients.push_back(APListViewer);
    APListViewer->OnRulesChange();
}

void TPListRuleSource::RemoveClient(IPListRuleClient* APListViewer)
{
    const auto it = std::find(FClients.begin(), FClients.end(), APListViewer);
    if (it != FClients.end())
        FClients.erase(it);
}

void TPListRuleSource::Notify()
{
    if (FUpdateRef != 0)
        return;
    // By index, so a listener that unregisters itself while being told does no harm.
    for (size_t i = FClients.size(); i > 0; --i)
        if (i - 1 < FClients.size())
            FClients[i - 1]->OnRulesChange();
}

void TPListRuleSource::BeginUpdate()
{
    ++FUpdateRef;
}

void TPListRuleSource::EndUpdate()
{
    --FUpdateRef;
    Notify();
}

void TPListRuleSource::LoadFromStream(TStream& AStream)
{
    BeginUpdate();
    try {
        Clear();
        const QString text = DecodeRuleText(ReadToEnd(AStream));
        const qsizetype size = text.size();
        qsizetype start = 0;
        while (start < size) {
            qsizetype end = start;
            while (end < size && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n'))
                ++end;
            const QString line = TrimControls(QStringView(text).mid(start, end - start));
            if (!line.isEmpty() && !line.startsWith(QLatin1Char(';')))
                (new TPListRule(this))->SetAsString(line);
            // Past the line end: CR LF, CR or LF.
            start = end;
            if (start < size && text.at(start) == QLatin1Char('\r')) {
                ++start;
                if (start < size && text.at(start) == QLatin1Char('\n'))
                    ++start;
            } else if (start < size) {
                ++start;
            }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TPListRuleSource::LoadFromFile(const QString& AFileName)
{
    TFileStream file(AFileName, fmOpenRead | fmShareDenyNone);
    LoadFromStream(file);
}

void TPListRuleSource::SaveToStream(TStream& AStream) const
{
    QByteArray bytes("\xEF\xBB\xBF");
    for (const auto& rule : FRules) {
        bytes += rule->GetAsString().toUtf8();
        bytes += "\r\n";
    }
    AStream.WriteBuffer(bytes.constData(), bytes.size());
}

void TPListRuleSource::SaveToFile(const QString& AFileName) const
{
    TFileStream file(AFileName, fmCreate);
    SaveToStream(file);
}

TPListRule* TPListRuleSource::GetRules(int Index) const
{
    if (Index < 0 || size_t(Index) >= FRules.size())
        throw EListError(Index);
    return FRules[size_t(Index)].get();
}
