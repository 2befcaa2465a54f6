#pragma once
// Reads an XML property list (Apple's "-//Apple//DTD PLIST 1.0//EN" layout) into the same
// node tree as the binary reader builds for the same document: the same markers, names and
// payload bytes, so every row, path and rendering is the same. Each value payload also
// remembers its element in the file (TwynPListData::GetFileBytes).
//
// A file in UTF-16 or UTF-32 is read as its UTF-8 form would be; its values' elements are
// still the file's own bytes. White space before the first markup is passed over (expat
// refuses it before an XML declaration). Any value element may stand for <plist> at the top.
//
// Hostile input is refused, never expanded: entity declarations, entity references other
// than the five predefined ones and character references, nesting deeper than
// TwynPList::kMaxDepth, invalid UTF-8. Nothing but the given bytes is ever read (no DTD,
// no external entity). Failures raise EPListException "Line L, column C: what". The whole
// file, binary documents embedded in its <data> included, is held to one load budget
// (TPListLoadBudget): its nodes, its depth, and a tree the memory left could not hold is
// refused before it is built, with the budget's own message.

#include "PListTextEncoding.h"

#include <QByteArrayView>

#include <memory>

class TwynPList;
class TPListBuffer;

// How an XML property list is encoded: as its byte-order mark says, or UTF-16 without one
// when it begins with "<?xml" in UTF-16 (its declaration must then say UTF-16), else UTF-8.
struct TPListXmlEncoding {
    TPListTextEncoding Encoding = TPListTextEncoding::Utf8;
    qsizetype ByteOrderMark = 0; // its size
    bool Utf16WithoutMark = false;
    // bytes are what a pipe has given so far, and more of them could change the answer.
    bool Undecided = false;
};
TPListXmlEncoding XmlEncodingOf(QByteArrayView bytes, bool moreMayFollow = false);

class TPListXmlReader {
public:
    // Reads the whole buffer into document, whose root keeps the buffer alive.
    static void Read(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer);

private:
    class TBuilder;
};
