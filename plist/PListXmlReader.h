#pragma once
// Reads an XML property list (Apple's "-//Apple//DTD PLIST 1.0//EN" layout) into the same
// node tree as the binary reader builds for the same document: the same markers, names and
// payload bytes, so every row, path and rendering is the same. Each value payload also
// remembers its element in the file (TwynPListData::GetFileBytes).
//
// Hostile input is refused, never expanded: entity declarations, entity references other
// than the five predefined ones and character references, nesting deeper than
// TwynPList::kMaxDepth, invalid UTF-8. Nothing but the given bytes is ever read (no DTD,
// no external entity). Failures raise EPListException "Line L, column C: what". The whole
// file, binary documents embedded in its <data> included, is held to one load budget
// (TPListLoadBudget): its nodes, its depth, and a tree the memory left could not hold is
// refused before it is built, with the budget's own message.

#include <memory>

class TwynPList;
class TPListBuffer;

class TPListXmlReader {
public:
    // Reads the whole buffer into document, whose root keeps the buffer alive.
    static void Read(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer);

private:
    class TBuilder;
};
