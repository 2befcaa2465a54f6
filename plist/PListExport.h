#pragma once
// Writes a document or any subtree of it as a complete XML property list or JSON document
// whose root is the given node's value.
//
// XML is laid out as Apple's tools write it: the XML declaration, the standard DOCTYPE,
// <plist version="1.0">, one element per line indented by TABs, keys in document order,
// dates as YYYY-MM-DDTHH:MM:SSZ in UTC (whole seconds), data as base64 lines, reals in
// the shortest text that reads back to the same double, integers exact, UIDs as
// <dict><key>CF$UID</key><integer>N</integer></dict>.
// JSON: objects with keys in document order, arrays, strings, exact integers, reals (NaN
// and the infinities as the strings "NaN", "Infinity", "-Infinity"), booleans, null; dates
// as the same ISO 8601 text, data as base64 strings, UIDs as {"CF$UID": N}.
// Indentation stops growing at kMaxIndentDepth levels, so a document nested 100,000 levels
// deep does not become gigabytes of white space (both formats ignore it).
//
// A value the format cannot hold (null or fill in XML, fill in JSON, a dictionary key that
// is not a string, a character XML 1.0 forbids, a number wider than the format's readers
// take: an integer outside -2^63 to 2^64-1, which is what the XML reader accepts) raises
// EPListException with a message that names the value's path.
// A data value that holds an embedded document is written as its bytes.

#include "plist/wynPList.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string>

enum class TPListFormat { Xml, Json };

constexpr int kMaxIndentDepth = 64;

// Told how many nodes have been written so far, each time about a megabyte more of the
// document has been made; it may raise (EAbort, say) to stop the write.
using TPListWriteProgress = std::function<void(quint64 nodesWritten)>;

// Appends the document to out. When flush is given it is called whenever out has grown
// large, to take its bytes away (out is cleared after it); progress is told after it. On
// failure out (and what was flushed) holds part of the document.
void WritePList(const TwynPListObject& root, TPListFormat format, std::string& out,
                const std::function<void(const std::string&)>& flush = {},
                const TPListWriteProgress& progress = {});

class TPListTextWriter;

// Pieces of the writers above, for other trees written in the same formats (a decoded
// keyed archive), each appending to out. Leaf writes a node without entries (an empty
// container too) as WritePList does, without indentation in front; depth is that of its
// own inner lines. Text is escaped for the format, without quotes or tags; Date writes
// seconds since 2001-01-01 UTC with its quotes or tags. Failures raise as WritePList's
// do, naming APath() as the value's path.
class TPListValueWriter {
public:
    TPListValueWriter(TPListFormat AFormat, std::string& AOut);
    ~TPListValueWriter();
    void Indent(size_t ADepth);
    void Leaf(const TwynPListObject& ANode, size_t ADepth, const std::function<QString()>& APath);
    void Text(QStringView AText, const std::function<QString()>& APath);
    void Date(double ASeconds, const std::function<QString()>& APath);

private:
    std::function<void(const std::string&)> FNoFlush;
    TPListWriteProgress FNoProgress;
    std::unique_ptr<TPListTextWriter> FWriter;
};

// The whole document in memory.
QByteArray PListToBytes(const TwynPListObject& root, TPListFormat format);

// Writes the document to fileName atomically: the file is replaced only once it has been
// written completely; on any failure (a raise from progress included) it is left as it
// was and nothing else is left behind. A device (which cannot be replaced) is written
// into. Raises EPListException for a value the format cannot hold, EFCreateError with the
// system's reason when the file cannot be written.
void SavePListToFile(const TwynPListObject& root, TPListFormat format, const QString& fileName,
                     const TPListWriteProgress& progress = {});
