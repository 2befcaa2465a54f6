#pragma once
// Reads a text property list of NeXTSTEP and OpenStep (Xcode's project.pbxproj, .strings
// files, old defaults) into the same node tree as the binary reader builds for the same
// document: dictionaries { key = value; }, arrays ( a, b ), quoted and unquoted strings,
// data <0fbd 7788>, GNUstep's typed values <*I42> <*R1.5> <*BY> <*D2024-01-02 03:04:05 +0000>,
// comments, and a file of bare key = value; pairs (a .strings file) as a dictionary.
// Text in UTF-8, or in UTF-16 or UTF-32 after a byte-order mark. Each value payload
// remembers its text in the file (TwynPListData::GetFileBytes).
//
// The whole file must parse: text after the value, a damaged element and an unclosed
// comment are errors, raised as EPListException "Line L, column C: what". Invalid text
// (broken UTF-8 or UTF-16) is refused before anything is built; a NUL character is read
// inside a quoted string and refused anywhere else. Nesting deeper than
// TwynPList::kMaxDepth fails, and the file (binary documents embedded in its data
// included) is held to one load budget, as the XML reader's is.

#include <QByteArrayView>

#include <memory>

class TwynPList;
class TPListBuffer;
enum class TPListFileFormat : quint8;

class TPListOpenStepReader {
public:
    // Reads the whole buffer into document, whose root keeps the buffer alive.
    static void Read(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer);

    // Whether a file that begins with bytes is such a property list: it plainly means to be
    // one (it has a byte-order mark, begins after white space and comments with "(", with
    // "{" followed by a key and "=", with a quoted key followed by "=" or ";", or with a
    // whole key = value; pair, or holds only white space and comments), or it is seen
    // whole and all of it parses. OpenStep, NotPList, or Undecided while more bytes may
    // follow that could change the answer. bytes are at most kPListFormatProbeBytes; only
    // fewer are known to be a whole file.
    static TPListFileFormat Detect(QByteArrayView bytes, bool moreMayFollow);

private:
    // Whether UTF-8 text without a byte-order mark parses whole; builds nothing.
    static bool ParsesWhole(QByteArrayView bytes);
    template <class TEncoding>
    class TParser;
};
