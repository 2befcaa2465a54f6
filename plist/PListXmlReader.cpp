#include "PListXmlReader.h"

#include "PListBinaryReader.h"
#include "PListLoadBudget.h"
#include "PListMemory.h"
#include "PListValueBytes.h"
#include "PListXmlText.h"
#include "wynPList.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum class TKind : quint8 { Plist, Array, Dict, Key, String, Integer, Real, Date, Data, True, False };

bool Lookup(const char* name, TKind& kind)
{
    const auto is = [&](const char* candidate, TKind candidateKind) {
        if (std::strcmp(name + 1, candidate + 1) != 0)
            return false;
        kind = candidateKind;
        return true;
    };
    switch (name[0]) {
    case 'k': return is("key", TKind::Key);
    case 's': return is("string", TKind::String);
    case 'i': return is("integer", TKind::Integer);
    case 'd': return is("dict", TKind::Dict) || is("data", TKind::Data) || is("date", TKind::Date);
    case 'a': return is("array", TKind::Array);
    case 'r': return is("real", TKind::Real);
    case 't': return is("true", TKind::True);
    case 'f': return is("false", TKind::False);
    case 'p': return is("plist", TKind::Plist);
    default: return false;
    }
}

bool IsContainer(TKind kind) { return kind == TKind::Plist || kind == TKind::Array || kind == TKind::Dict; }

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Text from the file quoted in a message, bounded.
QString Quoted(std::string_view text)
{
    constexpr size_t kMax = 40;
    QString quoted = QString::fromUtf8(text.data(), qsizetype(std::min(text.size(), kMax)));
    if (text.size() > kMax)
        quoted += QStringLiteral("...");
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// yyyy[-mm[-dd[Thh[:mm[:ss]]]]]Z in UTC, as seconds from 2001-01-01.
bool ParseDate(std::string_view text, double& seconds)
{
    int fields[6] = {0, 1, 1, 0, 0, 0};
    static const char kSeparators[6] = {0, '-', '-', 'T', ':', ':'};
    size_t at = 0;
    int count = 0;
    for (; count < 6; ++count) {
        if (count > 0) {
            if (at >= text.size() || text[at] != kSeparators[count])
                break;
            ++at;
        }
        const size_t digits = count == 0 ? 4 : 2;
        if (text.size() - at < digits)
            return false;
        int value = 0;
        for (size_t i = 0; i < digits; ++i) {
            const char c = text[at + i];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        fields[count] = value;
        at += digits;
    }
    if (at + 1 != text.size() || text[at] != 'Z')
        return false;
    if (!IsValidCivilDate(fields[0], fields[1], fields[2]) || fields[3] > 23 || fields[4] > 59 || fields[5] > 59)
        return false;
    seconds = SecondsFromReferenceDate(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    return true;
}

// Bytes that grow at their end; their room is kept when they are cleared.
class TByteBuffer {
public:
    void Clear() { FSize = 0; }
    // Room for at least extra more bytes; Commit says where the written ones end.
    char* Room(size_t extra)
    {
        if (FSize + extra > FCapacity)
            Grow(FSize + extra);
        return FBytes.get() + FSize;
    }
    void Commit(const char* end) { FSize = size_t(end - FBytes.get()); }
    QByteArrayView View() const { return QByteArrayView(FBytes.get(), qsizetype(FSize)); }

private:
    void Grow(size_t size)
    {
        const size_t capacity = std::max(size, 2 * FCapacity);
        std::unique_ptr<char[]> bytes(new char[capacity]);
        if (FSize)
            std::memcpy(bytes.get(), FBytes.get(), FSize);
        FBytes = std::move(bytes);
        FCapacity = capacity;
    }

    std::unique_ptr<char[]> FBytes;
    size_t FSize = 0;
    size_t FCapacity = 0;
};

// The first invalid UTF-8 sequence in bytes, or -1.
qsizetype InvalidUtf8(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size();) {
        const int length = Utf8SequenceLength(std::string_view(bytes.data() + i, size_t(bytes.size() - i)));
        if (length == 0)
            return i;
        if (length < 0)
            return -1; // cut off by the window, not known to be wrong
        i += length;
    }
    return -1;
}

} // namespace

class TPListXmlReader::TBuilder {
public:
    TBuilder(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer)
        : FDocument(document), FBuffer(std::move(buffer)), FFile(FBuffer->Data()), FBase(FFile),
          FSize(FBuffer->Size()), FBudget(document.GetMinNodeLimit())
    {
        const TPListXmlEncoding encoding =
            XmlEncodingOf(QByteArrayView(FFile, qsizetype(std::min<quint64>(FSize, 16))));
        FSkip = quint64(encoding.ByteOrderMark);
        if (encoding.Encoding != TPListTextEncoding::Utf8) {
            // expat reads UTF-16 but not UTF-32: both are made UTF-8, so that one parse and
            // one set of checks on its bytes (line and column, messages, the memory plan)
            // serve every file, and UTF-8 files keep taking their text from the file itself.
            FTextStart = FSkip;
            FUtf8Text = std::make_unique<TPListUtf8Text>(*FBuffer, FTextStart, encoding.Encoding);
            FBase = FUtf8Text->Data();
            FSize = FUtf8Text->Size();
            FSkip = 0;
            FUtf8 = false;
            FMustDeclareUtf16 = encoding.Utf16WithoutMark;
        }
        while (FSkip < FSize && IsXmlSpace(FBase[FSkip]))
            ++FSkip;
    }
    ~TBuilder()
    {
        if (FParser)
            XML_ParserFree(FParser);
    }

    void Run();

private:
    struct TFrame {
        TwynPListObject* Node; // nullptr for <plist>, <key> and a held entry's <integer>
        quint64 Start;         // the "<" of the start tag
        TKind Kind;
        bool HasValue;         // <plist>: its value has begun
        quint64 TextAt;        // <data>, <string>, <key> whose text stands in the file as it reads: where it begins
    };
    // A dictionary whose first entry is <key>CF$UID</key> with an <integer> may be a UID
    // (when nothing follows): that entry is held back rather than built, and built only
    // when the dictionary goes on (NSKeyedArchiver documents hold millions of UIDs).
    struct THeldEntry {
        TwynPListObject* Dict = nullptr; // nullptr: no entry is held
        const char* KeyInFile;           // the key's text in the file, or nullptr
        quint8 Marker;
        TValueBytes Value;
        quint64 Start, End;
    };

    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char**)
    {
        static_cast<TBuilder*>(self)->Guarded([&](TBuilder& b) { b.Start(name); });
    }
    static void XMLCALL OnEnd(void* self, const XML_Char*)
    {
        static_cast<TBuilder*>(self)->Guarded([&](TBuilder& b) { b.End(); });
    }
    static void XMLCALL OnText(void* self, const XML_Char* text, int length)
    {
        static_cast<TBuilder*>(self)->Guarded([&](TBuilder& b) { b.Text(text, length); });
    }
    static void XMLCALL OnXmlDecl(void* self, const XML_Char*, const XML_Char* encoding, int)
    {
        auto* builder = static_cast<TBuilder*>(self);
        if (builder->FUtf8Text) {
            const QByteArrayView name(encoding ? encoding : "");
            builder->FUtf16Declared = name.size() >= 6 && name.first(6).compare("UTF-16", Qt::CaseInsensitive) == 0;
            return;
        }
        builder->FUtf8 = !encoding || QByteArrayView(encoding).compare("UTF-8", Qt::CaseInsensitive) == 0;
    }
    static void XMLCALL OnEntityDecl(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                     const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TBuilder*>(self)->Guarded(
            [&](TBuilder& b) { b.Fail(b.Here(), QStringLiteral("entity declarations are not allowed")); });
    }
    static void XMLCALL OnSkippedEntity(void* self, const XML_Char* name, int)
    {
        static_cast<TBuilder*>(self)->Guarded([&](TBuilder& b) {
            b.Fail(b.Here(), QStringLiteral("unknown entity &%1;").arg(QString::fromUtf8(name).left(40)));
        });
    }

    // Exceptions must not pass through the C parser: the first failure stops it and is
    // raised once XML_Parse has returned.
    template <class TStep>
    void Guarded(TStep&& step)
    {
        if (FFailed)
            return;
        try {
            step(*this);
        } catch (const Exception& e) {
            FFailure = e.GetMessage();
            FFailed = true;
        } catch (const std::bad_alloc&) {
            FFailure = QStringLiteral("Out of memory");
            FFailed = true;
        }
        if (FFailed)
            XML_StopParser(FParser, XML_FALSE);
    }

    quint64 Here() const
    {
        const XML_Index at = XML_GetCurrentByteIndex(FParser);
        return at < 0 ? quint64(at) : FSkip + quint64(at);
    }
    // The element from start to end as it stands in the file.
    QByteArrayView InFile(quint64 start, quint64 end) const
    {
        if (!FUtf8Text)
            return QByteArrayView(FBase + start, qsizetype(end - start));
        const quint64 from = FTextStart + FUtf8Text->SourceOffset(start);
        return QByteArrayView(FFile + from, qsizetype(FTextStart + FUtf8Text->SourceOffset(end) - from));
    }
    quint64 EventEnd() const { return Here() + quint64(XML_GetCurrentByteCount(FParser)); }

    [[noreturn]] void Fail(quint64 offset, const QString& what) const
    {
        throw EPListException(Position(offset) + what);
    }
    // "Line L, column C: ", counted in characters from 1.
    QString Position(quint64 offset) const
    {
        offset = std::min(offset, FSize);
        quint64 line = 1;
        quint64 lineStart = 0;
        for (const char* p = FBase; (p = static_cast<const char*>(std::memchr(p, '\n', size_t(FBase + offset - p))));
             ++p) {
            ++line;
            lineStart = quint64(p - FBase) + 1;
        }
        quint64 column = 1;
        for (quint64 i = lineStart; i < offset; ++i)
            column += (quint8(FBase[i]) & 0xC0) != 0x80;
        return QStringLiteral("Line %1, column %2: ").arg(line).arg(column);
    }

    void Start(const char* name);
    void End();
    void Text(const char* text, int length);
    void FinishLeaf(const TFrame& frame, quint64 end);
    void FinishContainer(const TFrame& frame, quint64 end);
    // The bytes and marker a binary writer gives the integer in FText.
    void ParseInteger(const TFrame& frame, TValueBytes& value, quint8& marker) const;
    bool PendingKeyIs(QByteArrayView text) const;
    void BuildHeldEntry();
    // The dictionary node for <dict> at start, or a UID node when it holds just a held
    // entry; false when it is an ordinary dictionary.
    bool FinishUid(TwynPListObject* node, quint64 start, quint64 end);
    void SetPayload(TwynPListObject* node, TwynPListData* payload, quint8 marker, QByteArrayView value,
                    quint64 start, quint64 end);
    // A copy of bytes among the buffer's decoded values, for a key.
    const char* KeepBytes(QByteArrayView bytes) const;
    void SetData(const TFrame& frame, quint64 end);
    // A value's bytes are counted in 32 bits: a larger value fails rather than being cut.
    static constexpr quint64 kMaxValueBytes = 0xFFFFFFFFu;
    void CheckValueSize(const TFrame& frame, quint64 bytes) const;
    // Whether base64 text (known to be valid) gives more than the binary signature.
    static bool BeginsEmbedded(const char* text, size_t length);
    void ReadEmbedded(TwynPListObject* node, QByteArrayView bytes, quint64 start);
    // A node the file writes out, charged to the load.
    TwynPListObject* NewNode(TwynPListObject* owner);
    // Refuses a tree the memory left could not hold before it is built.
    void PlanMemory();
    // Where the text of an element whose content begins at content stands in the file
    // exactly as it reads (no references, CDATA or comments) up to endTag; 0 when it does not.
    quint64 TextInFile(quint64 content, QByteArrayView endTag) const;
    // At its end tag, the element's text: in the file, or as the parser gave it.
    std::string_view ElementText(const TFrame& frame) const;
    void SetString(const TFrame& frame, quint64 end);
    void SetKey(const TFrame& frame);
    QString ParserFailure() const;

    TwynPList& FDocument;
    std::shared_ptr<const TPListBuffer> FBuffer;
    const char* FFile; // the file's bytes, which values' elements are shown from
    // A file in UTF-16 or UTF-32 made UTF-8, which begins at FTextStart in the file.
    std::unique_ptr<TPListUtf8Text> FUtf8Text;
    quint64 FTextStart = 0;
    // What is parsed: the file or its UTF-8 form; offsets count from FBase.
    const char* FBase;
    quint64 FSize;
    quint64 FSkip; // a byte-order mark and white space before the first markup
    bool FMustDeclareUtf16 = false;
    bool FUtf16Declared = false;
    TPListLoadBudget FBudget; // the whole file's, embedded documents included
    XML_Parser FParser = nullptr;
    std::vector<TFrame> FStack;
    int FContainers = 0;
    std::string FText;
    // The pending key: its payload bytes (in the file when it stands there as it reads,
    // else among the buffer's decoded values) and its string marker, 0 when no key is
    // pending.
    const char* FKey = nullptr;
    quint32 FKeySize = 0;
    bool FKeyInFile = false;
    quint8 FKeyMarker = 0;
    THeldEntry FHeld;
    TByteBuffer FDecoded; // the last <data>'s bytes, its room kept for the next
    TBase64Decoder FBase64;
    bool FFailed = false;
    QString FFailure;
    // The file's bytes are UTF-8, as the parser gives text: only then is text taken from the
    // file as it stands.
    bool FUtf8 = true;
};

void TPListXmlReader::TBuilder::Start(const char* name)
{
    const quint64 start = Here();
    TKind kind;
    if (!Lookup(name, kind))
        Fail(start, QStringLiteral("unknown element <%1>").arg(QString::fromUtf8(name).left(40)));
    if (FStack.empty()) {
        if (FMustDeclareUtf16 && !FUtf16Declared)
            Fail(0, QStringLiteral("the file is in UTF-16 without a byte-order mark, and its XML declaration does not "
                                   "say so"));
        if (kind == TKind::Key)
            Fail(start, QStringLiteral("the document is not a property list: its root element is <key>"));
        // A value at the top stands for <plist> holding it.
        FStack.push_back({nullptr, start, TKind::Plist, false, 0});
        if (kind == TKind::Plist)
            return;
    }
    if (FHeld.Dict)
        BuildHeldEntry(); // the dictionary goes on: it is not a UID
    TFrame& parent = FStack.back();
    if (!IsContainer(parent.Kind) || kind == TKind::Plist)
        Fail(start, QStringLiteral("unexpected element <%1>").arg(QString::fromUtf8(name)));

    TwynPListObject* node;
    if (parent.Kind == TKind::Plist) {
        if (parent.HasValue)
            Fail(start, QStringLiteral("<plist> holds more than one value"));
        if (kind == TKind::Key)
            Fail(start, QStringLiteral("<key> outside a <dict>"));
        parent.HasValue = true;
        FBudget.ChargeWritten();
        FDocument.FRoot.reset(new TwynPListRootObject);
        FDocument.FRoot->FBuffer = FBuffer;
        node = FDocument.FRoot.get();
    } else if (parent.Kind == TKind::Dict) {
        if (kind == TKind::Key) {
            if (FKeyMarker)
                Fail(start, QStringLiteral("<key> follows a <key> without a value"));
            FText.clear();
            FStack.push_back({nullptr, start, kind, false, TextInFile(EventEnd(), "</key>")});
            return;
        }
        if (!FKeyMarker)
            Fail(start, QStringLiteral("<%1> in a <dict> without a <key>").arg(QString::fromUtf8(name)));
        if (kind == TKind::Integer && parent.Node->GetCount() == 0 && PendingKeyIs("CF$UID")) {
            FHeld.KeyInFile = FKeyInFile ? FKey : nullptr;
            FKeyMarker = 0;
            FText.clear();
            FStack.push_back({nullptr, start, kind, false, 0});
            return;
        }
        node = NewNode(parent.Node);
        TwynPListData* key = NewStringPayload(node, FKeyMarker >> 4 == 0x5);
        node->SetName(key);
        key->BorrowStream(FKey, FKeySize);
        FKeyMarker = 0;
    } else {
        if (kind == TKind::Key)
            Fail(start, QStringLiteral("<key> outside a <dict>"));
        node = NewNode(parent.Node);
    }

    if (kind == TKind::Array || kind == TKind::Dict) {
        if (FContainers >= TwynPList::kMaxDepth)
            Fail(start, QStringLiteral("nested deeper than %1 levels").arg(TwynPList::kMaxDepth));
        ++FContainers;
        node->SetMarker(kind == TKind::Array ? 0xA0 : 0xD0);
    }
    FText.clear();
    quint64 textAt = 0;
    if (kind == TKind::Data) {
        FBase64 = TBase64Decoder();
        FDecoded.Clear();
        textAt = TextInFile(EventEnd(), "</data>");
    } else if (kind == TKind::String) {
        textAt = TextInFile(EventEnd(), "</string>");
    }
    FStack.push_back({node, start, kind, false, textAt});
}

bool TPListXmlReader::TBuilder::PendingKeyIs(QByteArrayView text) const
{
    return FKeyMarker >> 4 == 0x5 && QByteArrayView(FKey, FKeySize) == text;
}

void TPListXmlReader::TBuilder::BuildHeldEntry()
{
    auto* node = NewNode(FHeld.Dict);
    auto* key = new TwynPListData_AnsiString(node);
    node->SetName(key);
    if (FHeld.KeyInFile)
        key->BorrowStream(FHeld.KeyInFile, 6);
    else
        key->SetStream("CF$UID");
    FHeld.Dict = nullptr;
    SetPayload(node, new TwynPListData_Integer(node), FHeld.Marker, FHeld.Value.View(), FHeld.Start, FHeld.End);
}

void TPListXmlReader::TBuilder::Text(const char* text, int length)
{
    const TFrame& frame = FStack.back();
    if (frame.TextAt)
        return; // taken from the file at its end
    if (frame.Kind == TKind::Data) {
        char* end = FBase64.Feed(text, size_t(length), FDecoded.Room(TBase64Decoder::MostBytes(size_t(length))));
        if (!end)
            Fail(frame.Start, QStringLiteral("<data> holds text that is not base64"));
        FDecoded.Commit(end);
        CheckValueSize(frame, quint64(FDecoded.View().size()));
        return;
    }
    if (!IsContainer(frame.Kind) && frame.Kind != TKind::True && frame.Kind != TKind::False) {
        CheckValueSize(frame, FText.size() + size_t(length));
        FText.append(text, size_t(length));
        return;
    }
    for (int i = 0; i < length; ++i)
        if (!IsXmlSpace(text[i]))
            Fail(Here(), QStringLiteral("unexpected text %1").arg(Quoted(Trimmed(std::string_view(text, size_t(length))))));
}

void TPListXmlReader::TBuilder::End()
{
    const TFrame frame = FStack.back();
    FStack.pop_back();
    const quint64 end = EventEnd();
    if (IsContainer(frame.Kind))
        FinishContainer(frame, end);
    else
        FinishLeaf(frame, end);
}

void TPListXmlReader::TBuilder::SetPayload(TwynPListObject* node, TwynPListData* payload, quint8 marker,
                                           QByteArrayView value, quint64 start, quint64 end)
{
    node->SetMarker(marker);
    node->SetData(payload);
    char* bytes = payload->SetStreamInFile(*FBuffer, value.size(), InFile(start, end));
    if (!value.isEmpty())
        std::memcpy(bytes, value.data(), size_t(value.size()));
}

const char* TPListXmlReader::TBuilder::KeepBytes(QByteArrayView bytes) const
{
    char* kept = FBuffer->AllocateDecoded(size_t(bytes.size()));
    if (!bytes.isEmpty())
        std::memcpy(kept, bytes.data(), size_t(bytes.size()));
    return kept;
}

quint64 TPListXmlReader::TBuilder::TextInFile(quint64 content, QByteArrayView endTag) const
{
    // The text ends at the next "<", which must begin the end tag, and holds no reference
    // and no carriage return (the parser gives line ends as line feeds). The end tag is
    // looked for no further than a bounded distance ahead.
    if (!FUtf8)
        return 0;
    const size_t window = size_t(std::min<quint64>(FSize - std::min(content, FSize), quint64(64) << 20));
    const char* text = FBase + content;
    const auto* end = static_cast<const char*>(std::memchr(text, '<', window));
    if (!end || !QByteArrayView(end, FBase + FSize - end).startsWith(endTag))
        return 0;
    const size_t length = size_t(end - text);
    if (std::memchr(text, '&', length) || std::memchr(text, '\r', length))
        return 0;
    return content;
}

std::string_view TPListXmlReader::TBuilder::ElementText(const TFrame& frame) const
{
    if (!frame.TextAt)
        return FText;
    return std::string_view(FBase + frame.TextAt, size_t(Here() - frame.TextAt));
}

void TPListXmlReader::TBuilder::SetString(const TFrame& frame, quint64 end)
{
    TwynPListObject* node = frame.Node;
    const std::string_view text = ElementText(frame);
    const bool ascii = IsAscii(text);
    const qsizetype count = ascii ? qsizetype(text.size()) : Utf16Length(text);
    CheckValueSize(frame, quint64(ascii ? count : 2 * count));
    node->SetMarker(StringMarker(ascii, count));
    TwynPListData* payload = NewStringPayload(node, ascii);
    node->SetData(payload);
    // Text in the file stays there: ASCII as it is, other text until it is first looked at.
    const quint64 before = frame.TextAt - frame.Start;
    const quint64 after = end - Here();
    if (frame.TextAt && before <= 0xFF && after <= 0xFF) {
        if (ascii)
            payload->BorrowStreamInFile(text.data(), quint32(count), quint8(before), quint8(after));
        else
            payload->SetUtf8InFile(text.data(), quint32(text.size()), quint8(before), quint8(after));
        return;
    }
    char* bytes = payload->SetStreamInFile(*FBuffer, ascii ? count : 2 * count, InFile(frame.Start, end));
    if (ascii)
        std::memcpy(bytes, text.data(), text.size());
    else
        WriteUtf16BigEndian(text, bytes, count);
}

void TPListXmlReader::TBuilder::SetKey(const TFrame& frame)
{
    const std::string_view text = ElementText(frame);
    if (IsAscii(text)) {
        FKeyInFile = frame.TextAt != 0;
        FKey = FKeyInFile ? text.data() : KeepBytes(QByteArrayView(text.data(), qsizetype(text.size())));
        FKeySize = quint32(text.size());
        FKeyMarker = StringMarker(true, qsizetype(text.size()));
        return;
    }
    const qsizetype count = Utf16Length(text);
    CheckValueSize(frame, quint64(2 * count));
    char* key = FBuffer->AllocateDecoded(size_t(2 * count));
    WriteUtf16BigEndian(text, key, count);
    FKey = key;
    FKeySize = quint32(2 * count);
    FKeyInFile = false;
    FKeyMarker = StringMarker(false, count);
}

void TPListXmlReader::TBuilder::ParseInteger(const TFrame& frame, TValueBytes& value, quint8& marker) const
{
    const std::string_view text = Trimmed(FText);
    switch (IntegerBytes(text, value, marker)) {
    case TNumberText::NotANumber:
        Fail(frame.Start, QStringLiteral("<integer> holds no integer: %1").arg(Quoted(text)));
    case TNumberText::OutOfRange:
        Fail(frame.Start, QStringLiteral("integer out of range: %1").arg(Quoted(text)));
    case TNumberText::Number:
        return;
    }
}

void TPListXmlReader::TBuilder::FinishLeaf(const TFrame& frame, quint64 end)
{
    TwynPListObject* node = frame.Node;
    TValueBytes value;
    switch (frame.Kind) {
    case TKind::Key:
        SetKey(frame);
        return;
    case TKind::String:
        SetString(frame, end);
        return;
    case TKind::True:
    case TKind::False: {
        auto* payload = new TwynPListData_Boolean(node);
        const quint8 marker = frame.Kind == TKind::True ? 0x09 : 0x08;
        if (end - frame.Start > 0xFF || FUtf8Text) {
            SetPayload(node, payload, marker, {}, frame.Start, end);
            return;
        }
        // No bytes, so no room taken: the payload points just past its element.
        node->SetMarker(marker);
        node->SetData(payload);
        payload->BorrowStreamInFile(FBase + end, 0, quint8(end - frame.Start), 0);
        return;
    }
    case TKind::Integer: {
        quint8 marker;
        ParseInteger(frame, value, marker);
        if (!node) { // the held entry of a dictionary that may be a UID
            FHeld.Dict = FStack.back().Node;
            FHeld.Marker = marker;
            FHeld.Value = value;
            FHeld.Start = frame.Start;
            FHeld.End = end;
            return;
        }
        SetPayload(node, new TwynPListData_Integer(node), marker, value.View(), frame.Start, end);
        return;
    }
    case TKind::Real: {
        const std::string_view text = Trimmed(FText);
        double number;
        if (!RealValue(text, number))
            Fail(frame.Start, QStringLiteral("<real> holds no number: %1").arg(Quoted(text)));
        value.AppendDouble(number);
        SetPayload(node, new TwynPListData_Real(node), 0x23, value.View(), frame.Start, end);
        return;
    }
    case TKind::Date: {
        const std::string_view text = Trimmed(FText);
        double seconds;
        if (!ParseDate(text, seconds))
            Fail(frame.Start, QStringLiteral("<date> holds no date of the form YYYY-MM-DDTHH:MM:SSZ: %1").arg(Quoted(text)));
        value.AppendDouble(seconds);
        SetPayload(node, new TwynPListData_Date(node), 0x33, value.View(), frame.Start, end);
        return;
    }
    case TKind::Data:
        SetData(frame, end);
        return;
    default:
        return;
    }
}

void TPListXmlReader::TBuilder::SetData(const TFrame& frame, quint64 end)
{
    TwynPListObject* node = frame.Node;
    auto* payload = new TwynPListData_Data(node);
    node->SetData(payload);
    const QByteArrayView element = InFile(frame.Start, end);
    const QString notBase64 = QStringLiteral("<data> holds text that is not base64");
    if (frame.TextAt) {
        // The value stays in the file as text, decoded when first looked at, unless it is
        // an embedded document, which is read now.
        const char* text = FBase + frame.TextAt;
        const size_t length = size_t(Here() - frame.TextAt);
        if (!BeginsEmbedded(text, length)) {
            size_t size = 0;
            TBase64Decoder counter;
            if (!counter.Count(text, length, size) || !counter.FinishCount(size))
                Fail(frame.Start, notBase64);
            CheckValueSize(frame, size);
            node->SetMarker(quint8(0x40 | std::min<size_t>(size, 15)));
            payload->SetBase64InFile(*FBuffer, text, length, quint32(size), element);
            return;
        }
        // Decoded once, into room the text's length bounds, whatever the file holds by
        // now: the file may change while it is read.
        char* bytesEnd = FBase64.Feed(text, length, FDecoded.Room(TBase64Decoder::MostBytes(length)));
        if (!bytesEnd)
            Fail(frame.Start, notBase64);
        FDecoded.Commit(bytesEnd);
    }
    char* bytesEnd = FBase64.Finish(FDecoded.Room(2));
    if (!bytesEnd)
        Fail(frame.Start, notBase64);
    FDecoded.Commit(bytesEnd);
    const QByteArrayView value = FDecoded.View();
    CheckValueSize(frame, size_t(value.size()));
    node->SetMarker(quint8(0x40 | std::min<qsizetype>(value.size(), 15)));
    char* bytes = payload->SetStreamInFile(*FBuffer, value.size(), element);
    if (!value.isEmpty())
        std::memcpy(bytes, value.data(), size_t(value.size()));
    if (value.size() > 8 && value.startsWith("bplist00"))
        ReadEmbedded(node, payload->GetStream(), frame.Start);
}

void TPListXmlReader::TBuilder::CheckValueSize(const TFrame& frame, quint64 bytes) const
{
    if (bytes > kMaxValueBytes)
        Fail(frame.Start, QStringLiteral("a value of more than 4 GiB cannot be read"));
}

bool TPListXmlReader::TBuilder::BeginsEmbedded(const char* text, size_t length)
{
    // Enough of the text for the signature and one byte more, however much white space
    // comes first.
    constexpr size_t kStep = 256;
    char bytes[TBase64Decoder::MostBytes(kStep) + 2];
    QByteArray head;
    TBase64Decoder decoder;
    for (size_t done = 0; done < length && head.size() <= 8; done += kStep) {
        const size_t piece = std::min(kStep, length - done);
        char* end = decoder.Feed(text + done, piece, bytes);
        if (!end)
            return false;
        head.append(bytes, end - bytes);
    }
    return head.size() > 8 && head.startsWith("bplist00");
}

void TPListXmlReader::TBuilder::ReadEmbedded(TwynPListObject* node, QByteArrayView bytes, quint64 start)
{
    TwynPList embedded;
    try {
        // The embedded tree borrows the data payload's own bytes: it lives below the data
        // node, so it is freed before them. It is part of this file's load: one budget,
        // its depth counted below the data node's.
        TPListReader::ReadEmbedded(embedded, TPListBuffer::View(bytes.data(), quint64(bytes.size())), FBudget,
                                   FContainers + 1);
    } catch (const EPListBudgetException&) {
        throw;
    } catch (const Exception& e) {
        Fail(start, QStringLiteral("the binary property list in <data> cannot be read: %1").arg(e.GetMessage()));
    }
    // The embedded root keeps its own bytes.
    embedded.FRoot->SetOwner(node);
    embedded.FRoot.release();
}

TwynPListObject* TPListXmlReader::TBuilder::NewNode(TwynPListObject* owner)
{
    FBudget.ChargeWritten();
    return new TwynPListObject(owner);
}

void TPListXmlReader::TBuilder::PlanMemory()
{
    // Every node takes at least seven bytes of the file ("<true/>"): a file whose every
    // seven bytes could be a node is read without looking further. Else its elements are
    // counted first, keys and end tags aside (a "<" in a comment counts too: a bound, not a
    // count), up to the first zero byte, where the parser stops (a hole in a sparse file).
    if (FBudget.MemoryFits(FSize / 7 + 1))
        return;
    constexpr quint64 kBlock = quint64(64) << 10;
    quint64 elements = 0;
    for (quint64 at = 0; at < FSize; at += kBlock) {
        const char* block = FBase + at;
        const size_t length = size_t(std::min(kBlock, FSize - at));
        const char* zero = static_cast<const char*>(std::memchr(block, '\0', length));
        const char* end = zero ? zero : block + length;
        for (const char* p = block; (p = static_cast<const char*>(std::memchr(p, '<', size_t(end - p)))); ++p) {
            const quint64 next = quint64(p - FBase) + 1;
            elements += next < FSize && FBase[next] != '/' && FBase[next] != '!' && FBase[next] != '?'
                && FBase[next] != 'k';
        }
        if (zero)
            break;
    }
    FBudget.PlanMemory(elements);
}

void TPListXmlReader::TBuilder::FinishContainer(const TFrame& frame, quint64 end)
{
    if (frame.Kind == TKind::Plist) {
        if (!frame.HasValue)
            Fail(frame.Start, QStringLiteral("<plist> holds no value"));
        return;
    }
    --FContainers;
    TwynPListObject* node = frame.Node;
    if (frame.Kind == TKind::Dict) {
        if (FKeyMarker)
            Fail(Here(), QStringLiteral("<key> without a value"));
        if (FHeld.Dict && FinishUid(node, frame.Start, end))
            return;
    }
    const int count = node->GetCount();
    node->SetMarker(quint8((frame.Kind == TKind::Array ? 0xA0 : 0xD0) | std::min(count, 15)));
}

bool TPListXmlReader::TBuilder::FinishUid(TwynPListObject* node, quint64 start, quint64 end)
{
    // <dict><key>CF$UID</key><integer>N</integer></dict> is a UID, as binary writers store
    // it, unless N is negative.
    const QByteArrayView integer = FHeld.Value.View();
    if (integer.size() == 8 && quint8(integer[0]) >= 0x80) {
        BuildHeldEntry();
        return false;
    }
    FHeld.Dict = nullptr;
    quint64 uid = 0; // wider integers give their low 64 bits
    for (char byte : integer)
        uid = uid << 8 | quint8(byte);
    const int width = UnsignedWidth(uid);
    TValueBytes value;
    value.AppendBigEndian(uid, width);
    SetPayload(node, new TwynPListData_UID(node), quint8(0x80 | (width - 1)), value.View(), start, end);
    return true;
}

QString TPListXmlReader::TBuilder::ParserFailure() const
{
    const XML_Error code = XML_GetErrorCode(FParser);
    quint64 at = std::min(Here(), FSize);
    if (code == XML_ERROR_TAG_MISMATCH) {
        // Name the end tag as it stands: "</array>". The parser points at its name.
        if (at >= 2 && FBase[at - 2] == '<' && FBase[at - 1] == '/')
            at -= 2;
        quint64 end = at + 2;
        while (end < FSize && end - at < 64 && FBase[end] != '>' && !IsXmlSpace(FBase[end]))
            ++end;
        return Position(at) + QStringLiteral("unexpected end tag </%1>")
                                  .arg(QString::fromUtf8(FBase + at + 2, qsizetype(end - at - 2)));
    }
    if (code == XML_ERROR_NO_ELEMENTS && !FStack.empty()) {
        const TFrame& open = FStack.back();
        const char* name = FBase + open.Start + 1;
        qsizetype length = 0;
        while (open.Start + 1 + quint64(length) < FSize && length < 40 && name[length] != '>' && name[length] != '/'
               && !IsXmlSpace(name[length]))
            ++length;
        return Position(open.Start)
            + QStringLiteral("<%1> is not closed before the end of the file").arg(QString::fromUtf8(name, length));
    }
    if (code == XML_ERROR_INVALID_TOKEN || code == XML_ERROR_PARTIAL_CHAR) {
        // Point at the byte itself when the cause is a broken UTF-8 sequence.
        const quint64 window = std::min<quint64>(FSize - std::min(at, FSize), 4096);
        const qsizetype bad = InvalidUtf8(QByteArrayView(FBase + at, qsizetype(window)));
        if (bad >= 0)
            return Position(at + quint64(bad))
                + QStringLiteral("invalid UTF-8 (byte %1)")
                      .arg(QStringLiteral("%1").arg(quint8(FBase[at + quint64(bad)]), 2, 16, QLatin1Char('0')).toUpper());
    }
    return Position(at) + QString::fromUtf8(XML_ErrorString(code));
}

void TPListXmlReader::TBuilder::Run()
{
    if (FUtf8Text && !FUtf8Text->Failure().isEmpty())
        Fail(FSize, FUtf8Text->Failure());
    PlanMemory();
    // The UTF-8 form of another encoding is parsed as UTF-8, whatever its declaration says.
    FParser = XML_ParserCreate(FUtf8Text ? "UTF-8" : nullptr);
    if (!FParser)
        throw std::bad_alloc();
    XML_SetUserData(FParser, this);
    XML_SetElementHandler(FParser, &OnStart, &OnEnd);
    XML_SetCharacterDataHandler(FParser, &OnText);
    XML_SetXmlDeclHandler(FParser, &OnXmlDecl);
    XML_SetEntityDeclHandler(FParser, &OnEntityDecl);
    XML_SetSkippedEntityHandler(FParser, &OnSkippedEntity);
    XML_SetParamEntityParsing(FParser, XML_PARAM_ENTITY_PARSING_NEVER);

    // Fed in pieces: the parser copies what it is given, and a huge file must not be
    // copied whole (nor read past its first error). The parser scans a token it has not
    // seen the end of again with every piece: while one is pending (a long comment or
    // attribute), each piece is as long as what is pending, so that the scans add up to
    // a few times the token's length.
    constexpr quint64 kChunk = quint64(256) << 10;
    constexpr quint64 kMaxPiece = quint64(1) << 30; // the parser takes an int
    quint64 offset = FSkip;
    quint64 piece = kChunk;
    do {
        const quint64 length = std::min(piece, FSize - offset);
        const bool last = offset + length == FSize;
        if (!FUtf8Text)
            FBuffer->Prefetch(offset, offset + length);
        if (XML_Parse(FParser, FBase + offset, int(length), last) != XML_STATUS_OK) {
            if (FFailed)
                throw EPListException(FFailure);
            throw EPListException(ParserFailure());
        }
        // The parser has taken its copy: a large file's pages go back as it is read, and
        // come back from the file when a value's bytes are looked at.
        if (!FUtf8Text)
            FBuffer->ReleasePages(offset, offset + length);
        offset += length;
        // Where the parser stopped: the start of a token it has not seen the end of.
        const quint64 stopped = Here();
        const quint64 pending = stopped <= offset ? offset - stopped : 0;
        piece = std::clamp(pending, kChunk, kMaxPiece);
    } while (offset < FSize);
}

TPListXmlEncoding XmlEncodingOf(QByteArrayView bytes, bool moreMayFollow)
{
    TPListXmlEncoding found;
    const TPListByteOrderMark mark = ByteOrderMarkOf(bytes, moreMayFollow);
    found.Encoding = mark.Encoding;
    found.ByteOrderMark = mark.Size;
    found.Undecided = mark.Undecided;
    if (mark.Size || mark.Undecided)
        return found;
    static const struct {
        QByteArrayView Start;
        TPListTextEncoding Encoding;
    } kUnmarked[] = {
        {QByteArrayView("<\0?\0x\0m\0l\0", 10), TPListTextEncoding::Utf16LE},
        {QByteArrayView("\0<\0?\0x\0m\0l", 10), TPListTextEncoding::Utf16BE},
    };
    for (const auto& unmarked : kUnmarked) {
        if (bytes.startsWith(unmarked.Start)) {
            found.Encoding = unmarked.Encoding;
            found.Utf16WithoutMark = true;
            return found;
        }
        if (moreMayFollow && !bytes.isEmpty() && bytes.size() < unmarked.Start.size()
            && unmarked.Start.startsWith(bytes))
            found.Undecided = true;
    }
    return found;
}

void TPListXmlReader::Read(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer)
{
    TBuilder(document, std::move(buffer)).Run();
}
