/*
 * Turns a property list tree into XML or JSON text, in memory or in a file. One writer class does
 * both formats, appending to a caller's string and branching on a format flag at each point where
 * the two differ. Write walks the tree with its own stack and sends containers with entries
 * through Open and Close, other values through LeafValue, and string characters through Unit,
 * which escapes them. After each value it checks whether enough text has gathered to be flushed
 * and progress told. TPListValueWriter lends the same leaf, text and date code to other trees, and
 * SavePListToFile supplies a flush that writes to disk.
 */
#include "PListExport.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How much the output must grow, 1 MiB, before the next flush and progress call.
constexpr size_t kFlushBytes = size_t(1) << 20;

// Unsigned, and 0 for no bytes; 01 02 gives 258. Beyond eight bytes the leading ones are shifted
// out, so callers check the size first.
quint64 BigEndian(QByteArrayView bytes)
{
    quint64 value = 0;
    for (char byte : bytes)
        value = (value << 8) | quint8(byte);
    return value;
}

// Whether a 16-byte integer lies in -2^63 .. 2^64-1, the range XML readers (ours,
// Apple's, plistlib) take: its high half is the sign extension of a negative low half,
// or zero.
bool Int128Readable(QByteArrayView bytes)
{
    const quint64 high = BigEndian(bytes.first(8));
    const quint64 low = BigEndian(bytes.sliced(8));
    // With a high half of all ones, the low half must have its top bit set: -2^63-1 has a low half
    // of 7FFF...FFFF and is turned down here.
    return high == 0 || (high == ~quint64(0) && (low >> 63));
}

template <class T>
void AppendNumber(std::string& out, T value)
{
    // Enough for the 20 digits of a 64-bit integer and for the shortest form of a double. to_chars
    // ignores the locale and writes no terminator, so the length comes from the returned pointer.
    char text[32];
    out.append(text, size_t(std::to_chars(text, text + sizeof text, value).ptr - text));
}

// Civil date of a day count from 1970-01-01.
void CivilFromDays(qint64 z, qint64& y, unsigned& m, unsigned& d)
{
    // Counts from 0000-03-01 instead, so that a leap day falls at the end of its year. For
    // 2001-01-01, z goes from 11323 to 730791.
    z += 719468;
    // A 400-year era has 146097 days. Division truncates towards zero, so negative counts are
    // shifted first to round down. 730791 gives era 5 and, below, day 306 of that era.
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days so that a plain division by 365 gives the year of the era; day 306
    // gives year 0, hence y = 2000 for now.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = qint64(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are numbered from March as 0, whose lengths follow a pattern of 153 days in five
    // months. Day 306 gives mp = 10, then d = 1 and m = 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began in the previous calendar
    // year, so 2000 becomes 2001 in the example.
    y += m <= 2;
}

// Seconds from 2001-01-01 as YYYY-MM-DDTHH:MM:SSZ (the second rounded down); false when the
// year does not have four digits.
bool AppendDate(std::string& out, double seconds)
{
    constexpr double kDaysTo2001 = 11323; // 1970-01-01 to 2001-01-01
    if (!std::isfinite(seconds))
        return false;
    const double whole = std::floor(seconds);
    const double days = std::floor(whole / 86400);
    // Keeps the conversion to qint64 below within range. The limits are wider than the years 0 to
    // 9999, which are checked exactly once the year is known.
    if (days < -800000 || days > 3000000)
        return false;
    qint64 y;
    unsigned m, d;
    CivilFromDays(qint64(days) + qint64(kDaysTo2001), y, m, d);
    if (y < 0 || y > 9999)
        return false;
    // Both floors round down, so this stays within 0 to 86399 before 2001 too: -0.5 gives whole =
    // -1, days = -1 and time = 86399, which is 2000-12-31T23:59:59Z.
    const qint64 time = qint64(whole - days * 86400);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(y), m, d, int(time / 3600),
                  int(time / 60 % 60), int(time % 60));
    out += text;
    return true;
}

// Base64 of bytes; with a line length, lines of that many characters (a multiple of 4)
// separated by a line feed and lineStart.
void AppendBase64(std::string& out, QByteArrayView bytes, size_t lineLength, const std::string& lineStart)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const quint8*>(bytes.data());
    const size_t size = size_t(bytes.size());
    const size_t chars = (size + 2) / 3 * 4;
    // Counts breaks between lines only, so a full last line adds none: 57 bytes make 76 characters
    // and no break at a length of 76, 58 bytes make 80 and one.
    const size_t breaks = lineLength && chars ? (chars - 1) / lineLength : 0;
    const size_t start = out.size();
    // Sized exactly in advance, since the loop writes through a raw pointer. The breaks written
    // below must match the count above.
    out.resize(start + chars + breaks * (1 + lineStart.size()));
    char* p = out.data() + start;
    // Without a line length, a count that groups cannot reach, so no break is written.
    const size_t groupsPerLine = lineLength ? lineLength / 4 : size_t(-1);
    size_t groups = 0;
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        // The break goes in front of a group that is about to be written, not after a full line,
        // which keeps the text from ending in one.
        if (groups == groupsPerLine) {
            *p++ = '\n';
            p = std::copy(lineStart.begin(), lineStart.end(), p);
            groups = 0;
        }
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        p[0] = kAlphabet[v >> 18];
        p[1] = kAlphabet[(v >> 12) & 63];
        p[2] = kAlphabet[(v >> 6) & 63];
        p[3] = kAlphabet[v & 63];
        p += 4;
        ++groups;
    }
    // One or two bytes are left over. One gives two characters and "==", two give three characters
    // and "="; the single byte 4D becomes "TQ==".
    if (i < size) {
        if (groups == groupsPerLine) {
            *p++ = '\n';
            p = std::copy(lineStart.begin(), lineStart.end(), p);
        }
        const quint32 v = (quint32(in[i]) << 16) | (i + 1 < size ? quint32(in[i + 1]) << 8 : 0);
        p[0] = kAlphabet[v >> 18];
        p[1] = kAlphabet[(v >> 12) & 63];
        p[2] = i + 1 < size ? kAlphabet[(v >> 6) & 63] : '=';
        p[3] = '=';
    }
}

// Takes a code point up to U+10FFFF and does not check for surrogates, which Unit sorts out
// beforehand. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

class TPListTextWriter {
public:
    // The string and both callbacks are held by reference and must outlive the writer.
    TPListTextWriter(TPListFormat format, std::string& out, const std::function<void(const std::string&)>& flush,
                     const TPListWriteProgress& progress)
        : FXml(format == TPListFormat::Xml), FOut(out), FFlush(flush), FProgress(progress)
    {
    }

    void Write(const TwynPListObject& root);

    // The pieces TPListValueWriter lends out; path names the value in a failure.
    void LeafValue(const TwynPListObject& node, size_t depth);
    void Text(QStringView text);
    void Date(double seconds);
    void Indent(size_t depth)
    {
        // The cap applies to the white space alone; the nesting itself is written in full.
        const size_t levels = std::min<size_t>(depth, kMaxIndentDepth);
        if (FXml)
            FOut.append(levels, '\t');
        else
            FOut.append(2 * levels, ' ');
    }
    // When set, it names the refused value in place of the node's own path, as that value may
    // belong to another tree.
    const std::function<QString()>* FPath = nullptr;

private:
    struct TFrame {
        const TwynPListObject* Node;
        // Index of the child to write next; equal to the node's count once all have been entered.
        int Next;
        bool Dictionary;
    };

    // node is nullptr for a value that is not a node's (text written by a caller).
    [[noreturn]] void Refuse(const TwynPListObject* node, const QString& what) const
    {
        const QString path = FPath ? (*FPath)() : node ? node->GetPath() : QString();
        throw EPListException(QStringLiteral("%1 at %2 cannot be written as %3")
                                  .arg(what, path, FXml ? QStringLiteral("XML") : QStringLiteral("JSON")));
    }
    static bool IsContainer(const TwynPListObject& node)
    {
        // The high half of the marker is the kind: A for an array, D for a dictionary.
        const int kind = node.GetMarker() >> 4;
        return kind == 0xA || kind == 0xD;
    }
    void Key(const TwynPListObject& node, size_t depth);
    void Open(const TwynPListObject& node, size_t depth, bool last);
    void Close(const TwynPListObject& node, size_t depth, bool last);
    void Leaf(const TwynPListObject& node, size_t depth);
    void Text(const TwynPListObject& node, const TwynPListData* payload);
    void Unit(const TwynPListObject* node, const char16_t* units, qsizetype size, qsizetype& i);
    void Real(double value);
    void MaybeFlush()
    {
        // Called between values, so a piece may exceed the limit by the length of one value.
        if (FOut.size() < FNextPiece)
            return;
        if (FFlush) {
            FFlush(FOut);
            FOut.clear();
        }
        if (FProgress)
            FProgress(FNodes);
        // After a flush the string is empty and the limit is 1 MiB again; without a flush the
        // string keeps growing and the limit moves up with it.
        FNextPiece = FOut.size() + kFlushBytes;
    }

    bool FXml;
    std::string& FOut;
    const std::function<void(const std::string&)>& FFlush;
    const TPListWriteProgress& FProgress;
    size_t FNextPiece = kFlushBytes; // the size of out at which a piece is complete
    // Values entered so far, containers included; dictionary keys are not counted.
    quint64 FNodes = 0;
    std::string FLineStart; // the indentation of the current data lines
};

void TPListTextWriter::Write(const TwynPListObject& root)
{
    if (FXml)
        FOut += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                "<plist version=\"1.0\">\n";
    // One frame per open container: documents nest deeper than the call stack allows.
    std::vector<TFrame> stack;
    // Starts one value. A container with entries is only opened here and gets a frame, and the
    // loop below writes its children; anything else is finished at once with its comma and line
    // feed.
    const auto enter = [&](const TwynPListObject& node, size_t depth, bool last) {
        ++FNodes;
        if (IsContainer(node) && node.GetCount() > 0) {
            Open(node, depth, last);
            stack.push_back({&node, 0, node.GetMarker() >> 4 == 0xD});
        } else {
            Leaf(node, depth);
            if (!FXml && !last)
                FOut += ',';
            FOut += '\n';
        }
        MaybeFlush();
    };
    enter(root, 0, true);
    while (!stack.empty()) {
        // A reference into the vector, which enter may reallocate when it pushes a frame.
        TFrame& frame = stack.back();
        // The root's frame is the first, so the root's children are at depth 1 and a closing
        // bracket goes one level less.
        const size_t depth = stack.size();
        if (frame.Next == frame.Node->GetCount()) {
            // Copied out because the pop ends the frame.
            const TwynPListObject* node = frame.Node;
            stack.pop_back();
            // The parent's Next already points past this container, so reaching the count means
            // that no sibling follows and JSON needs no comma.
            const bool last = stack.empty() || stack.back().Next == stack.back().Node->GetCount();
            Close(*node, depth - 1, last);
            continue;
        }
        const TwynPListObject& child = *frame.Node->GetItems(frame.Next++);
        const bool last = frame.Next == frame.Node->GetCount();
        if (frame.Dictionary)
            Key(child, depth);
        enter(child, depth, last); // frame is not valid after this
    }
    if (FXml)
        FOut += "</plist>\n";
    // The remainder, smaller than a full piece. Without a flush the whole document stays in the
    // string.
    if (FFlush && !FOut.empty()) {
        FFlush(FOut);
        FOut.clear();
    }
}

void TPListTextWriter::Key(const TwynPListObject& node, size_t depth)
{
    const TwynPListData* name = node.GetName();
    if (!name)
        Refuse(&node, QStringLiteral("A dictionary key that is not a string"));
    Indent(depth);
    if (FXml) {
        FOut += "<key>";
        Text(node, name);
        FOut += "</key>\n";
        // Indents for the value here, since XML puts it on a line of its own while JSON keeps it
        // beside the key. This is why Open and Leaf do not indent dictionary entries.
        Indent(depth);
    } else {
        FOut += '"';
        Text(node, name);
        FOut += "\": ";
    }
}

void TPListTextWriter::Open(const TwynPListObject& node, size_t depth, bool)
{
    const bool dictionary = node.GetMarker() >> 4 == 0xD;
    // An exported subtree's root may itself be a dictionary entry with no key written before it.
    // It is not indented either, which is right at depth 0.
    if (!node.GetName() || !node.GetOwner() || node.GetOwner()->GetMarker() >> 4 != 0xD)
        Indent(depth); // a dictionary entry's value follows its key
    if (FXml)
        FOut += dictionary ? "<dict>\n" : "<array>\n";
    else
        FOut += dictionary ? "{\n" : "[\n";
}

void TPListTextWriter::Close(const TwynPListObject& node, size_t depth, bool last)
{
    const bool dictionary = node.GetMarker() >> 4 == 0xD;
    Indent(depth);
    if (FXml) {
        FOut += dictionary ? "</dict>\n" : "</array>\n";
    } else {
        FOut += dictionary ? '}' : ']';
        if (!last)
            FOut += ',';
        FOut += '\n';
    }
}

void TPListTextWriter::Real(double value)
{
    if (std::isnan(value)) {
        FOut += FXml ? "nan" : "\"NaN\"";
    } else if (std::isinf(value)) {
        FOut += FXml ? (value > 0 ? "+infinity" : "-infinity") : (value > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    } else {
        const size_t start = FOut.size();
        // Whole numbers may come out without a point, so JSON gets 1.0 as "1" and then ".0", while
        // 1e+20 already has its "e". The search starts at this number, not at earlier text.
        AppendNumber(FOut, value);
        // JSON readers take "1" for an integer: keep reals recognisable.
        if (!FXml && FOut.find_first_of(".e", start) == std::string::npos)
            FOut += ".0";
    }
}

void TPListTextWriter::Leaf(const TwynPListObject& node, size_t depth)
{
    // The same test as in Open: Key has already indented for a dictionary entry.
    const bool entry = node.GetOwner() && node.GetOwner()->GetMarker() >> 4 == 0xD && node.GetName();
    if (!entry)
        Indent(depth);
    LeafValue(node, depth);
}

// Writes the value alone, without indentation in front or a line feed behind. A payload that is
// absent counts as no bytes.
void TPListTextWriter::LeafValue(const TwynPListObject& node, size_t depth)
{
    const quint8 marker = node.GetMarker();
    const TwynPListData* data = node.GetData();
    const QByteArrayView bytes = data ? data->GetStream() : QByteArrayView();
    switch (marker >> 4) {
    case 0x0:
        if (marker == 0x08 || marker == 0x09) {
            FOut += FXml ? (marker == 0x09 ? "<true/>" : "<false/>") : (marker == 0x09 ? "true" : "false");
            return;
        }
        if (marker == 0x00 && !FXml) {
            FOut += "null";
            return;
        }
        Refuse(&node, marker == 0x00 ? QStringLiteral("A null value")
                                    : marker == 0x0F ? QStringLiteral("A fill value")
                                                     : QStringLiteral("A value of marker %1").arg(marker));
    case 0x1:
        if (FXml)
            FOut += "<integer>";
        // Integers of 1, 2 and 4 bytes are unsigned and those of 8 are signed: the byte FF is 255,
        // eight of them are -1. Values from 2^63 to 2^64-1 therefore arrive in 16 bytes.
        if (bytes.size() == 1 || bytes.size() == 2 || bytes.size() == 4)
            AppendNumber(FOut, BigEndian(bytes));
        else if (bytes.size() == 8)
            AppendNumber(FOut, qint64(BigEndian(bytes)));
        else if (bytes.size() == 16 && Int128Readable(bytes))
            FOut += Int128Text(bytes).toStdString();
        else if (bytes.size() == 16)
            Refuse(&node, QStringLiteral("An integer outside -2^63 to 2^64-1"));
        else
            Refuse(&node, QStringLiteral("An integer of %1 bytes").arg(bytes.size()));
        if (FXml)
            FOut += "</integer>";
        return;
    case 0x2: {
        double value;
        if (!ReadFloat(bytes, value))
            Refuse(&node, QStringLiteral("A real of %1 bytes").arg(bytes.size()));
        if (FXml)
            FOut += "<real>";
        Real(value);
        if (FXml)
            FOut += "</real>";
        return;
    }
    case 0x3: {
        double seconds;
        FOut += FXml ? "<date>" : "\"";
        if (!ReadFloat(bytes, seconds) || !AppendDate(FOut, seconds))
            Refuse(&node, QStringLiteral("A date outside the years 0000 to 9999"));
        FOut += FXml ? "</date>" : "\"";
        return;
    }
    case 0x4:
        if (FXml) {
            // The base64 lines and the closing tag start at the indentation of the opening tag,
            // under the same cap as Indent, since AppendBase64 adds the line starts itself.
            FLineStart.assign(std::min<size_t>(depth, kMaxIndentDepth), '\t');
            FOut += "<data>\n";
            FOut += FLineStart;
            if (!bytes.isEmpty()) {
                // 76 characters hold 57 bytes. No break follows the last line, so one is added for
                // the closing tag.
                AppendBase64(FOut, bytes, 76, FLineStart);
                FOut += '\n';
                FOut += FLineStart;
            }
            FOut += "</data>";
        } else {
            FOut += '"';
            AppendBase64(FOut, bytes, 0, FLineStart);
            FOut += '"';
        }
        return;
    case 0x5:
    case 0x6:
        FOut += FXml ? "<string>" : "\"";
        Text(node, data);
        FOut += FXml ? "</string>" : "\"";
        return;
    case 0x8:
        // BigEndian holds eight bytes at most. A UID is unsigned at any size, unlike an integer of
        // 8 bytes.
        if (bytes.size() > 8)
            Refuse(&node, QStringLiteral("A UID of %1 bytes").arg(bytes.size()));
        // The opening tag continues a line that is already indented, so only the inner lines and
        // the closing tag are indented here.
        if (FXml) {
            FOut += "<dict>\n";
            Indent(depth + 1);
            FOut += "<key>CF$UID</key>\n";
            Indent(depth + 1);
            FOut += "<integer>";
            AppendNumber(FOut, BigEndian(bytes));
            FOut += "</integer>\n";
            Indent(depth);
            FOut += "</dict>";
        } else {
            FOut += "{\"CF$UID\": ";
            AppendNumber(FOut, BigEndian(bytes));
            FOut += '}';
        }
        return;
    // Reached with empty containers only, because Write opens the others itself. Callers of
    // TPListValueWriter::Leaf must keep to this too, as entries would be left out.
    case 0xA:
        FOut += FXml ? "<array/>" : "[]";
        return;
    case 0xD:
        FOut += FXml ? "<dict/>" : "{}";
        return;
    default:
        Refuse(&node, QStringLiteral("A value of marker %1").arg(marker));
    }
}

// One code unit (or surrogate pair) at units[i], escaped; i moves past it.
void TPListTextWriter::Unit(const TwynPListObject* node, const char16_t* units, qsizetype size, qsizetype& i)
{
    const char16_t c = units[i++];
    // Plain ASCII that neither format escapes. A character special in just one of them falls
    // through and is written as it is by the other's switch.
    if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\\') {
        FOut += char(c);
        return;
    }
    // Joins a pair into one code point and moves i a second time: D83D DE00 gives 10000 + F400 +
    // 200 = 1F600 in hexadecimal.
    if (c >= 0xD800 && c <= 0xDBFF && i < size && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
        AppendUtf8(FOut, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (units[i++] - 0xDC00));
        return;
    }
    if (FXml) {
        switch (c) {
        case '&': FOut += "&amp;"; return;
        case '<': FOut += "&lt;"; return;
        case '>': FOut += "&gt;"; return;
        case '\r': FOut += "&#13;"; return; // a raw CR would be read back as LF
        case '"':
        case '\\':
        case '\t':
        case '\n': FOut += char(c); return;
        default: break;
        }
        // What XML 1.0 cannot hold even as a character reference: the other control characters, a
        // surrogate without its partner, U+FFFE and U+FFFF.
        if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
            Refuse(node, QStringLiteral("A string holding U+%1")
                             .arg(QStringLiteral("%1").arg(int(c), 4, 16, QLatin1Char('0')).toUpper()));
        AppendUtf8(FOut, c);
        return;
    }
    switch (c) {
    case '"': FOut += "\\\""; return;
    case '\\': FOut += "\\\\"; return;
    case '\n': FOut += "\\n"; return;
    case '\r': FOut += "\\r"; return;
    case '\t': FOut += "\\t"; return;
    case '&':
    case '<':
    case '>': FOut += char(c); return;
    default: break;
    }
    if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
        FOut += escape;
        return;
    }
    AppendUtf8(FOut, c);
}

void TPListTextWriter::Text(const TwynPListObject& node, const TwynPListData* payload)
{
    if (!payload)
        return;
    // ASCII strings, the usual case, go straight from their bytes.
    if (dynamic_cast<const TwynPListData_AnsiString*>(payload)) {
        const QByteArrayView bytes = payload->GetStream();
        bool ascii = true;
        for (char b : bytes)
            ascii &= quint8(b) < 0x80;
        // Bytes of 80 and above need decoding, so one of them sends the whole string through
        // GetAsString below.
        if (ascii) {
            const char* p = bytes.data();
            const char* end = p + bytes.size();
            while (p < end) {
                const char* run = p;
                // Copies the longest run that needs no escape in either format. The character that
                // ends it goes to Unit, so this condition must not let through anything Unit would
                // escape.
                while (p < end && quint8(*p) >= 0x20 && *p != '&' && *p != '<' && *p != '>' && *p != '"' && *p != '\\')
                    ++p;
                FOut.append(run, size_t(p - run));
                if (p < end) {
                    const char16_t unit = char16_t(*p++);
                    qsizetype one = 0;
                    Unit(&node, &unit, 1, one);
                }
            }
            return;
        }
    }
    const QString text = payload->GetAsString();
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    // Unit moves i itself, by two for a surrogate pair, so the loop has no step of its own.
    for (qsizetype i = 0; i < text.size();)
        Unit(&node, units, text.size(), i);
}

void TPListTextWriter::Text(QStringView text)
{
    const auto* units = reinterpret_cast<const char16_t*>(text.data());
    // There is no node here, so a refusal takes its path from FPath.
    for (qsizetype i = 0; i < text.size();)
        Unit(nullptr, units, text.size(), i);
}

void TPListTextWriter::Date(double seconds)
{
    FOut += FXml ? "<date>" : "\"";
    if (!AppendDate(FOut, seconds))
        Refuse(nullptr, QStringLiteral("A date outside the years 0000 to 9999"));
    FOut += FXml ? "</date>" : "\"";
}

// The writer keeps references to the two empty callbacks. They are declared before FWriter, so
// they are built before it and destroyed after it; that order must stay.
TPListValueWriter::TPListValueWriter(TPListFormat AFormat, std::string& AOut)
    : FWriter(std::make_unique<TPListTextWriter>(AFormat, AOut, FNoFlush, FNoProgress))
{
}

// Defined here because unique_ptr needs the complete TPListTextWriter to delete it, and the header
// only declares that class.
TPListValueWriter::~TPListValueWriter() = default;

void TPListValueWriter::Indent(size_t ADepth) { FWriter->Indent(ADepth); }

// APath is called only when a value is refused, so no path is built for values that go through.
void TPListValueWriter::Leaf(const TwynPListObject& ANode, size_t ADepth, const std::function<QString()>& APath)
{
    FWriter->FPath = &APath;
    FWriter->LeafValue(ANode, ADepth);
    FWriter->FPath = nullptr;
}

void TPListValueWriter::Text(QStringView AText, const std::function<QString()>& APath)
{
    FWriter->FPath = &APath;
    FWriter->Text(AText);
    FWriter->FPath = nullptr;
}

void TPListValueWriter::Date(double ASeconds, const std::function<QString()>& APath)
{
    FWriter->FPath = &APath;
    FWriter->Date(ASeconds);
    FWriter->FPath = nullptr;
}

// Text already in out counts towards the first piece and is handed to flush with it.
void WritePList(const TwynPListObject& root, TPListFormat format, std::string& out,
                const std::function<void(const std::string&)>& flush, const TPListWriteProgress& progress)
{
    TPListTextWriter(format, out, flush, progress).Write(root);
}

// Without a flush the text gathers in one string and is then copied, so both exist for a moment.
QByteArray PListToBytes(const TwynPListObject& root, TPListFormat format)
{
    std::string out;
    WritePList(root, format, out);
    return QByteArray(out.data(), qsizetype(out.size()));
}

void SavePListToFile(const TwynPListObject& root, TPListFormat format, const QString& fileName,
                     const TPListWriteProgress& progress)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat target {};
    // stat follows symbolic links, so a link to a device counts as one. A failing stat, as for a
    // file that does not exist yet, leads to the ordinary path.
    const bool device = ::stat(path.constData(), &target) == 0 && (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode));
    // A device cannot be replaced by a rename (and must not be: that would put a plain
    // file in its place); it is written into.
    std::unique_ptr<QFileDevice> file;
    if (device) {
        // O_NOCTTY keeps a terminal from becoming the controlling one. Without O_CREAT, a device
        // that has vanished since the stat is an error and not a new plain file.
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            throw EFCreateError(fileName, qt_error_string(errno));
        auto direct = std::make_unique<QFile>();
        // The QFile owns the descriptor only once open succeeds, so a failure has to close it
        // here.
        if (!direct->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw EFCreateError(fileName, direct->errorString());
        }
        file = std::move(direct);
    } else {
        // Writes to a temporary file that takes the target's place on commit. An exception from
        // below destroys it uncommitted, which discards the temporary file.
        auto saved = std::make_unique<QSaveFile>(fileName);
        // Unbuffered, so that a failing write is reported by that write; the pieces are large
        // enough to need no buffer.
        if (!saved->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw EFCreateError(fileName, saved->errorString());
        file = std::move(saved);
    }
    std::string out;
    WritePList(root, format, out, [&](const std::string& bytes) {
        // A short write (a full disk) is followed by one that fails and says why.
        for (size_t done = 0; done < bytes.size();) {
            const qint64 written = file->write(bytes.data() + done, qint64(bytes.size() - done));
            if (written <= 0)
                throw EFCreateError(fileName, file->errorString());
            done += size_t(written);
        }
    }, progress);
    // Only the QSaveFile needs a commit, which also fails if an earlier write did. The device's
    // QFile closes when file is destroyed.
    if (auto* saved = dynamic_cast<QSaveFile*>(file.get())) {
        if (!saved->commit())
            throw EFCreateError(fileName, saved->errorString());
    }
}
