// lodestar-dump: prints property lists (binary or XML) as the viewer's tree shows them,
// or converts them to XML or JSON, for scripts, diffing and checking. See kHelp for the
// contract; keep it stable.

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "plist/PListDiff.h"
#include "plist/PListExport.h"
#include "plist/PListKeyedArchive.h"
#include "plist/PListMemory.h"
#include "plist/PListUnarchive.h"
#include "plist/wynPList.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// Printed as it stands with fputs, so a percent sign needs no doubling; a pair of backslashes in
// the source gives one in the output. The field escapes, terminal escapes and exit statuses
// promised here are carried out by AppendEscaped, ShowControls, DumpFile and DiffFiles, so a
// change to one of those has to be matched in this text.
const char kHelp[] =
    "Usage: lodestar-dump [--tsv] [--paths] FILE...\n"
    "       lodestar-dump --xml|--json FILE...\n"
    "       lodestar-dump --unarchive FILE...\n"
    "       lodestar-dump --diff [--json] FILE1 FILE2\n"
    "\n"
    "Prints each property list FILE, binary (bplist00) or XML, as a tree of typed\n"
    "values: by default one indented line per value with its type, name and value (and\n"
    "with --paths its path after '  @ '); several files each get a '==> FILE <==' line.\n"
    "\n"
    "Options:\n"
    "  --xml     print each document as an XML property list instead, in the layout\n"
    "            Apple's tools write (several files one after another)\n"
    "  --json    print each document as JSON instead (dates as ISO 8601 text, data as\n"
    "            base64, UIDs as {\"CF$UID\": N}); a value the format cannot hold (a\n"
    "            null or fill in XML) fails the file with a message naming its path\n"
    "  --unarchive  print each keyed archive (NSKeyedArchiver) as the objects it\n"
    "            holds, as JSON: an object of $top's keys; collections as arrays and\n"
    "            objects, strings, data, dates, UUIDs and URLs as their values, an\n"
    "            instance of another class as an object with \"$class\": NAME first\n"
    "            (and \"$malformed\": true after it for a record of the wrong shape),\n"
    "            an object met again as {\"$ref\": POINTER}, the JSON Pointer (RFC 6901)\n"
    "            of where it is printed first; an embedded archive stays data. A\n"
    "            property list that is no keyed archive fails with 'not a keyed archive'\n"
    "  --tsv     one line per node instead of the indented tree, in pre-order (a node,\n"
    "            then its children in order), with the fields separated by one TAB:\n"
    "            depth (the root is 0), type, name, value\n"
    "  --paths   add each node's path (in --tsv: as a fifth field); the root's path\n"
    "            starts with FILE exactly as given\n"
    "  --diff    compare FILE1 with FILE2 as trees (dictionaries by key, arrays by\n"
    "            a longest common subsequence, values by kind and value, embedded\n"
    "            documents as documents) and print one line per difference, in the\n"
    "            order of a walk of FILE1 (keys only in FILE2 after FILE1's):\n"
    "              -<TAB>POINTER<TAB>TYPE<TAB>VALUE        only in FILE1\n"
    "              +<TAB>POINTER<TAB>TYPE<TAB>VALUE        only in FILE2\n"
    "              ~<TAB>POINTER<TAB>TYPE1<TAB>VALUE1<TAB>TYPE2<TAB>VALUE2  changed\n"
    "            TYPE and VALUE as --tsv writes them; POINTER is an RFC 6901 JSON\n"
    "            Pointer (\"\" for the root, ~0 for '~' and ~1 for '/' in a key) with\n"
    "            FILE1's indices, but FILE2's for an added element's own index.\n"
    "            With --json: a JSON array of {\"op\": \"removed\"|\"added\"|\"changed\",\n"
    "            \"path\": POINTER, \"a\": {\"type\": T, \"value\": V}, \"b\": {...}}, the\n"
    "            side that does not exist left out; [] when the files are equal.\n"
    "            Exit status 0 equal, 1 different, 2 a file cannot be read (nothing\n"
    "            on stdout then)\n"
    "  --help    print this help and exit\n"
    "  --version print the version and exit\n"
    "  --        end of options (for file names that begin with '-')\n"
    "\n"
    "In every field a backslash is written \\\\, a TAB \\t, a line feed \\n and a carriage\n"
    "return \\r. Output is UTF-8 with lines ending in LF; an unpaired surrogate is written\n"
    "as U+FFFD. Numbers use '.' as decimal separator, dates yyyy-MM-dd and times HH:mm:ss.\n"
    "On a terminal the other control characters (U+0000 to U+001F, U+0080 to U+009F) are\n"
    "shown as \\x1B and so on (in XML as &#x9B;, in JSON as \\u009b), so that text in a\n"
    "file cannot drive the terminal; output to a pipe or file holds them as they are.\n"
    "\n"
    "A file is printed only when it was read completely. A file without the bplist00\n"
    "signature (and not an XML property list) prints nothing and\n"
    "'lodestar-dump: FILE: Invalid signature' on stderr;\n"
    "any other failure prints nothing for that file and 'lodestar-dump: FILE: MESSAGE'.\n"
    "The remaining files are still printed.\n"
    "\n"
    "Exit status: the highest of the files' statuses: 0 all printed, 1 a file could not\n"
    "be read, 2 a file without the signature; 2 also for a bad option or no FILE (the\n"
    "usage goes to stderr then).\n";

// Goes to standard error through fputs or as a %s argument, not as a format string, and ends its
// own last line.
const char kUsage[] = "Usage: lodestar-dump [--tsv] [--paths] [--xml|--json|--unarchive] FILE...\n"
                      "       lodestar-dump --diff [--json] FILE1 FILE2\n"
                      "Try 'lodestar-dump --help' for more information.\n";

// Indentation of the readable tree stops growing here, so a document nested 100,000
// levels deep does not print gigabytes of blanks; deeper lines show their level.
constexpr size_t kMaxIndentDepth = 32;

// Appends UTF-16 text as UTF-8 with the field escapes. Every code unit becomes at most
// 3 bytes (an escape 2, a surrogate pair 4 for two units), so the room is reserved once.
void AppendEscaped(std::string& out, const QChar* text, qsizetype length)
{
    // The new text is written through a raw pointer behind what out already holds. The pointer
    // stays valid because out is not resized again until the unused tail is cut off. For example,
    // U+00E9 followed by a TAB reserves 6 bytes, fills 2 + 2, and the final resize drops the other
    // 2.
    const size_t start = out.size();
    out.resize(start + size_t(length) * 3);
    char* p = out.data() + start;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            switch (c) {
            case '\\': *p++ = '\\'; *p++ = '\\'; break;
            case '\t': *p++ = '\\'; *p++ = 't'; break;
            case '\n': *p++ = '\\'; *p++ = 'n'; break;
            case '\r': *p++ = '\\'; *p++ = 'r'; break;
            // Other control characters pass through unchanged here. ShowControls decides about
            // them at output, when it is known whether a terminal is listening.
            default: *p++ = char(c);
            }
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length
                   && text[i + 1].unicode() >= 0xDC00 && text[i + 1].unicode() <= 0xDFFF) {
            // Each half carries 10 bits of the code point less 0x10000. D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
            const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1].unicode() - 0xDC00);
            *p++ = char(0xF0 | (u >> 18));
            *p++ = char(0x80 | ((u >> 12) & 0x3F));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
            // The low half is used up with the high one; left in place, the next round would take
            // it for an unpaired surrogate and add a U+FFFD.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Unpaired surrogate: not encodable, so U+FFFD.
            *p++ = char(0xEF);
            *p++ = char(0xBF);
            *p++ = char(0xBD);
        } else {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(size_t(p - out.data()));
}

void AppendEscaped(std::string& out, const QString& text)
{
    AppendEscaped(out, text.constData(), text.size());
}

// How the control characters of output bound for a terminal are shown.
enum class TControls { Raw, Escaped, Xml, Json };

// UTF-8 text with each C0 control but TAB and LF (the fields hold theirs escaped, so
// what is left of them lays out the lines), and each C1 control, written as an escape of
// the style. Raw gives the text as it is.
std::string_view ShowControls(std::string_view text, TControls style, std::string& room)
{
    // In UTF-8 the C1 controls U+0080 to U+009F are the byte C2 followed by 80 to 9F, so C2 alone
    // proves nothing: C2 A0 is a no-break space and must pass. The length is checked before the
    // second byte is read.
    const auto isControlAt = [&text](size_t i) {
        const auto byte = quint8(text[i]);
        if (byte < 0x20)
            return byte != '\t' && byte != '\n';
        return byte == 0xC2 && i + 1 < text.size() && quint8(text[i + 1]) >= 0x80 && quint8(text[i + 1]) <= 0x9F;
    };
    size_t i = 0;
    while (style != TControls::Raw && i < text.size() && !isControlAt(i))
        ++i;
    // Text without controls comes back as the view passed in, with no copy. The result therefore
    // points either into the caller's text or into room, and holds while both are left alone; a
    // second call with the same room may overwrite the first result.
    if (i == text.size() || style == TControls::Raw)
        return text;
    // From the first control on, a changed copy is built. The part before it is known to be clear
    // of controls and is taken over whole.
    room.assign(text.data(), i);
    for (; i < text.size(); ++i) {
        if (!isControlAt(i)) {
            room += text[i];
            continue;
        }
        // For a C1 control the second byte equals the code point: C2 9B is U+009B. Stepping i here
        // consumes both bytes, and isControlAt has already made sure that the second one exists.
        unsigned code = quint8(text[i]);
        if (code == 0xC2)
            code = quint8(text[++i]);
        char escape[16];
        std::snprintf(escape, sizeof escape,
                      style == TControls::Xml ? "&#x%02X;" : style == TControls::Json ? "\\u%04x" : "\\x%02X", code);
        room += escape;
    }
    return room;
}

void AppendNumber(std::string& out, size_t value)
{
    // The largest 64-bit value has 20 digits, so the conversion cannot run out of room and its
    // error code needs no look. to_chars writes no closing zero; the length comes from the end
    // pointer.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, size_t(result.ptr - digits));
}

// Filled by main while it reads the command line, then passed on by const reference. Headers and
// the two control styles are not options of their own: main derives them once the combination has
// been accepted.
struct TOptions {
    bool Tsv = false;
    bool Paths = false;
    // Convert instead of printing the tree.
    bool Xml = false;
    // Together with Diff this selects the JSON array of differences, not a conversion of the
    // documents.
    bool Json = false;
    bool Unarchive = false;
    // Compare two files instead.
    bool Diff = false;
    // The readable tree of several files puts a "==> FILE <==" line before each.
    bool Headers = false;
    // How control characters are shown on standard output and standard error.
    TControls OutControls = TControls::Raw;
    // Kept apart from OutControls because either stream can be redirected while the other still
    // reaches a terminal.
    TControls ErrControls = TControls::Raw;
};

// Renders one document into out. Paths are built incrementally, one level appended to
// the parent's, so a line costs its own length and not the depth times a rebuild.
class TDumper {
public:
    // Holds references to both arguments, so they must outlive the dumper. Output is appended,
    // which keeps a header line already in out.
    TDumper(const TOptions& options, std::string& out) : FOptions(options), FOut(out) {}

    void Dump(const TwynPListRootObject& root)
    {
        FPath.clear();
        std::vector<size_t> pathEnds; // where the path of each level ends in FPath
        // The path bookkeeping depends on pre-order: a parent must be visited before its children,
        // so that pathEnds already holds the parent's end when a child asks for it.
        ForEachNode(&root, [&](const TwynPListObject* node, int depth) {
            if (FOptions.Paths) {
                if (depth == 0) {
                    AppendEscaped(FPath, root.GetPath());
                } else {
                    // Cuts FPath back to the parent's path, dropping whatever an earlier sibling
                    // and its descendants had added. With ends 4, 9, 15 a next node at depth 1
                    // cuts to 4; if its own part has 6 bytes, the ends become 4, 10.
                    FPath.resize(pathEnds[size_t(depth) - 1]);
                    AppendEscaped(FPath, node->GetPathPart());
                }
                pathEnds.resize(size_t(depth));
                pathEnds.push_back(FPath.size());
            }
            WriteLine(*node, size_t(depth));
        });
    }

private:
    // The escaped Type_ of a marker; it depends on the marker alone.
    const std::string& TypeText(quint8 marker)
    {
        // The marker is a byte and the table has 256 entries, so each marker has its slot. A flag
        // of its own marks a slot as filled, so even an empty type name would be looked up just
        // once.
        std::string& text = FTypeTexts[marker];
        if (!FTypeKnown[marker]) {
            AppendEscaped(text, TwynPListObject::TypeName(marker));
            FTypeKnown[marker] = true;
        }
        return text;
    }

    // Writes exactly one line per node. Names, values and paths have gone through AppendEscaped,
    // so no TAB or line feed inside them can break a field or a line.
    void WriteLine(const TwynPListObject& node, size_t depth)
    {
        std::string& out = FOut;
        if (FOptions.Tsv) {
            AppendNumber(out, depth);
            out += '\t';
            out += TypeText(node.GetMarker());
            out += '\t';
            // Empty names and values still get their TABs, so a line has four fields, or five with
            // paths, and scripts can count on the column. The readable form below leaves empty
            // ones out.
            AppendEscaped(out, node.GetNameAsString());
            out += '\t';
            AppendEscaped(out, node.GetDataAsString());
            if (FOptions.Paths) {
                out += '\t';
                out += FPath;
            }
        } else {
            // At depth 40 this writes 64 blanks and then "[40] ", so lines past the limit can
            // still be told apart by level.
            out.append(2 * std::min(depth, kMaxIndentDepth), ' ');
            if (depth > kMaxIndentDepth) {
                out += '[';
                AppendNumber(out, depth);
                out += "] ";
            }
            out += TypeText(node.GetMarker());
            const QString name = node.GetNameAsString();
            if (!name.isEmpty()) {
                out += ' ';
                AppendEscaped(out, name);
            }
            const QString data = node.GetDataAsString();
            if (!data.isEmpty()) {
                out += " = ";
                AppendEscaped(out, data);
            }
            if (FOptions.Paths) {
                out += "  @ ";
                out += FPath;
            }
        }
        out += '\n';
    }

    // Neither the options nor the output string is owned.
    const TOptions& FOptions;
    std::string& FOut;
    std::string FPath;
    std::array<std::string, 256> FTypeTexts;
    // The braces set every flag to false; without them the values would be indeterminate.
    std::array<bool, 256> FTypeKnown{};
};

// A short write ends the whole program with status 1, since later output would leave a gap. The
// stream is buffered, so success here does not prove that the bytes arrived; main's final flush
// finds a late failure.
void WriteAll(FILE* stream, std::string_view text)
{
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size()) {
        std::fprintf(stderr, "lodestar-dump: write error: %s\n", std::strerror(errno));
        std::exit(1);
    }
}

void Complain(const char* fileName, const QString& message, const TOptions& options)
{
    std::string line = "lodestar-dump: ";
    line += fileName;
    line += ": ";
    line += message.toStdString();
    line += '\n';
    // Pushes out what earlier files printed before the message is written, so that the two streams
    // appear in the right order when they share a terminal.
    std::fflush(stdout);
    std::string room;
    // The whole line is filtered, because both the file name and the message may carry control
    // characters.
    WriteAll(stderr, ShowControls(line, options.ErrControls, room));
}

// Returns the file's exit status: 0 printed, 1 failed, 2 no signature.
int DumpFile(const char* fileName, const TOptions& options)
{
    std::string out;
    // Pieces of the document written before out, kept until the whole document is
    // written: one growing string would hold up to twice the output while it moves.
    TPListArena piecesMemory;
    // These views point into piecesMemory, which is declared before them and lives until the
    // function returns.
    std::vector<std::string_view> pieces;
    // The header goes into out and not straight to standard output, so a file that fails leaves no
    // header behind.
    if (options.Headers) {
        out += "==> ";
        out += fileName;
        out += " <==\n";
    }
    try {
        // The document lives only inside the try block. What is printed afterwards comes from out
        // and the kept pieces, and nothing reaches standard output before rendering has succeeded.
        TwynPList doc;
        doc.LoadFromFile(QFile::decodeName(fileName));
        // The bytes are copied, so a kept piece does not depend on the string it was handed over
        // in.
        const auto keep = [&](const std::string& piece) {
            char* kept = piecesMemory.Allocate(piece.size());
            std::memcpy(kept, piece.data(), piece.size());
            pieces.emplace_back(kept, piece.size());
        };
        TKeyedArchive archive;
        if (const TwynPListRootObject* root = doc.GetRoot()) {
            // Tested before anything is rendered. The filled archive serves this test alone; the
            // graph below is built from the root.
            if (options.Unarchive && !GetKeyedArchive(root, archive))
                throw EPListException(QStringLiteral("not a keyed archive"));
            if (options.Unarchive)
                WriteUnarchived(TUnarchivedGraph(*root), TPListFormat::Json, out, keep);
            else if (options.Xml || options.Json)
                WritePList(*root, options.Xml ? TPListFormat::Xml : TPListFormat::Json, out, keep);
            else
                TDumper(options, out).Dump(*root);
        }
    } catch (const EPListWrongSignatureException& e) {
        // Handlers are tried in order, so this one stands before the general ones: a missing
        // signature has to give 2, not 1.
        Complain(fileName, e.GetMessage(), options);
        return 2;
    } catch (const Exception& e) {
        Complain(fileName, e.GetMessage(), options);
        return 1;
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception and must be caught before it to get this fixed
        // wording.
        Complain(fileName, QStringLiteral("Out of memory"), options);
        return 1;
    } catch (const std::exception& e) {
        Complain(fileName, QString::fromUtf8(e.what()), options);
        return 1;
    }
    // Pieces end at line ends, so no character is split between two.
    std::string room;
    // The pieces were handed over first and out holds the rest, so this order restores the
    // document. Each view is written before room is used again.
    for (std::string_view piece : pieces)
        WriteAll(stdout, ShowControls(piece, options.OutControls, room));
    WriteAll(stdout, ShowControls(out, options.OutControls, room));
    return 0;
}


// Loads one of the files to compare; on failure says why and gives nullptr.
std::unique_ptr<TwynPList> LoadToCompare(const char* fileName, const TOptions& options)
{
    try {
        auto doc = std::make_unique<TwynPList>();
        doc->LoadFromFile(QFile::decodeName(fileName));
        if (doc->GetRoot())
            return doc;
        // A document without a root counts as a failure here, so a non-null result is guaranteed
        // to have a root, which DiffFiles dereferences without a check.
        Complain(fileName, QStringLiteral("Invalid signature"), options);
    } catch (const Exception& e) {
        Complain(fileName, e.GetMessage(), options);
    } catch (const std::bad_alloc&) {
        Complain(fileName, QStringLiteral("Out of memory"), options);
    } catch (const std::exception& e) {
        Complain(fileName, QString::fromUtf8(e.what()), options);
    }
    return nullptr;
}

// Prints the differences between two files; returns the exit status: 0 equal, 1
// different, 2 a file could not be read.
int DiffFiles(const char* fileA, const char* fileB, const TOptions& options)
{
    // Both files are loaded before either result is tested, so that two unreadable files give two
    // messages in one run.
    const std::unique_ptr<TwynPList> a = LoadToCompare(fileA, options);
    const std::unique_ptr<TwynPList> b = LoadToCompare(fileB, options);
    if (!a || !b)
        return 2;
    TPListComparison comparison;
    try {
        ComparePLists(*a->GetRoot(), *b->GetRoot(), comparison);
    } catch (const std::bad_alloc&) {
        // The message names no file because the comparison involves both. Nothing has been printed
        // yet, so standard output stays empty, as status 2 promises.
        std::fprintf(stderr, "lodestar-dump: Out of memory\n");
        return 2;
    }

    const TControls controls = options.OutControls;
    std::string out, room;
    // Writes into the same out as the code around it. It supplies the escaped text of a string;
    // the quotation marks are added by hand on both sides.
    TPListValueWriter json(TPListFormat::Json, out);
    const auto jsonText = [&json](const QString& text) { json.Text(text, [] { return QString(); }); };
    std::array<std::string, 256> typeTexts;
    // In text form each field brings its own leading TAB, so one call makes the line of a removed
    // or added value and two calls in a row make that of a changed one.
    const auto writeSide = [&](const TwynPListObject& node) {
        if (options.Json) {
            out += "{\"type\": \"";
            jsonText(node.GetType_());
            out += "\", \"value\": \"";
            jsonText(node.GetDataAsString());
            out += "\"}";
        } else {
            std::string& type = typeTexts[node.GetMarker()];
            if (type.empty())
                AppendEscaped(type, node.GetType_());
            out += '\t';
            out += type;
            out += '\t';
            AppendEscaped(out, node.GetDataAsString());
        }
    };
    if (options.Json)
        out += '[';
    // The pointer of the entry in hand; where each level's part of it ends.
    QString pointer;
    std::vector<qsizetype> ends;
    const std::vector<TPListDiffEntry>& entries = comparison.Entries;
    bool first = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TPListDiffEntry& entry = entries[i];
        // Entries come in walk order, so one has descendants in the list exactly when the next
        // entry lies deeper.
        const bool parent = i + 1 < entries.size() && entries[i + 1].Depth > entry.Depth;
        // An unchanged entry without descendants can be dropped before the pointer is touched, as
        // no later entry builds on it. An unchanged parent must still add its segment, or the
        // pointers below it would lack a level.
        if (entry.Op == TPListDiffOp::Same && !parent)
            continue;
        // Works like the path in TDumper. After "/a/b" the ends are 0, 2, 4; a following "/c" at
        // depth 1 cuts to 0, appends its segment and leaves 0, 2.
        pointer.truncate(entry.Depth == 0 ? 0 : ends[entry.Depth - 1]);
        pointer += DiffEntrySegment(entry);
        ends.resize(entry.Depth);
        ends.push_back(pointer.size());
        if (entry.Op == TPListDiffOp::Same)
            continue;

        if (options.Json) {
            out += first ? "\n  {\"op\": \"" : ",\n  {\"op\": \"";
            out += entry.Op == TPListDiffOp::Removed ? "removed" : entry.Op == TPListDiffOp::Added ? "added" : "changed";
            out += "\", \"path\": \"";
            jsonText(pointer);
            out += '"';
            // A removed or added value has one side, a changed one has both, and a side that is
            // null is left out.
            if (entry.A) {
                out += ", \"a\": ";
                writeSide(*entry.A);
            }
            if (entry.B) {
                out += ", \"b\": ";
                writeSide(*entry.B);
            }
            out += '}';
        } else {
            out += entry.Op == TPListDiffOp::Removed ? '-' : entry.Op == TPListDiffOp::Added ? '+' : '~';
            out += '\t';
            AppendEscaped(out, pointer);
            if (entry.A)
                writeSide(*entry.A);
            if (entry.B)
                writeSide(*entry.B);
            out += '\n';
        }
        // Set after an entry has been printed, not after a skipped one; otherwise the JSON array
        // could begin with a comma.
        first = false;
        // Lines go out in pieces; a piece ends at a line's end, so no character is split.
        if (out.size() >= (1 << 20)) {
            WriteAll(stdout, ShowControls(out, controls, room));
            out.clear();
        }
    }
    // With no entry printed the opening bracket is closed at once, giving "[]"; otherwise the
    // closing bracket gets a line of its own.
    if (options.Json)
        out += first ? "]\n" : "\n]\n";
    WriteAll(stdout, ShowControls(out, controls, room));
    // The length of the entry list would not answer this, as it can hold unchanged parents too.
    return comparison.Differences ? 1 : 0;
}

} // namespace

// Reads all arguments and rejects bad combinations before the first file is opened, so a usage
// error leaves standard output empty. Options may stand before, between or after file names and
// apply to all files alike.
int main(int argc, char** argv)
{
    TOptions options;
    std::vector<const char*> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" and an empty argument count as file names, and so does everything after "--".
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            files.push_back(arg);
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(arg, "--tsv") == 0) {
            options.Tsv = true;
        } else if (std::strcmp(arg, "--paths") == 0) {
            options.Paths = true;
        } else if (std::strcmp(arg, "--xml") == 0) {
            options.Xml = true;
        } else if (std::strcmp(arg, "--json") == 0) {
            options.Json = true;
        } else if (std::strcmp(arg, "--unarchive") == 0) {
            options.Unarchive = true;
        } else if (std::strcmp(arg, "--diff") == 0) {
            options.Diff = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            // Takes effect as soon as it is met: an unknown option before it is still refused,
            // while anything after it is not looked at.
            std::fputs(kHelp, stdout);
            return 0;
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("lodestar-dump %s\n", LODESTAR_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "lodestar-dump: unknown option '%s'\n%s", arg, kUsage);
            return 2;
        }
    }
    if (files.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    // Must come before any value is turned into text, so that numbers and dates have the form
    // kHelp promises.
    SetFormatSettings(TFormatSettings::FixedFormats());
    if (options.Diff && (options.Xml || options.Unarchive || options.Tsv || options.Paths || files.size() != 2)) {
        std::fprintf(stderr, "lodestar-dump: --diff takes two files and no other option but --json\n%s", kUsage);
        return 2;
    }
    // --tsv and --paths count as one choice because they work together: both give 1 and pass,
    // while --json with --tsv gives 2 and is refused. --diff --json also gives 1.
    if (int(options.Xml) + int(options.Json) + int(options.Unarchive) + int(options.Tsv || options.Paths) > 1) {
        std::fprintf(stderr, "lodestar-dump: --xml, --json, --unarchive and --tsv/--paths exclude each other\n%s",
                     kUsage);
        return 2;
    }
    // --paths alone keeps the headers, as it still prints the readable tree. A plain --diff sets
    // this too, but DiffFiles does not read it.
    options.Headers = !options.Tsv && !options.Xml && !options.Json && !options.Unarchive && files.size() > 1;
    // The escape style follows the output format, so --diff --json gets JSON escapes as well.
    // Pipes and files keep the raw default.
    if (::isatty(STDOUT_FILENO))
        options.OutControls = options.Xml                        ? TControls::Xml
                              : options.Json || options.Unarchive ? TControls::Json
                                                                  : TControls::Escaped;
    if (::isatty(STDERR_FILENO))
        options.ErrControls = TControls::Escaped;

    int status = 0;
    if (options.Diff) {
        status = DiffFiles(files[0], files[1], options);
    } else {
        // A failed file does not stop the loop, and max keeps the worst result: statuses 0, 2, 1
        // end as 2.
        for (const char* file : files)
            status = std::max(status, DumpFile(file, options));
    }
    // Buffered output may meet a full disk or a closed pipe only now. Such a failure overrides the
    // status gathered so far.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "lodestar-dump: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}
