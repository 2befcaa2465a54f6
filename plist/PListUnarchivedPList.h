#pragma once
// A keyed archive shown as the objects it holds: a document whose tree is the decoded
// object graph (plist/PListUnarchive.h) of a loaded document, so that every view of a
// document (tree, find, hex pane, status bar) shows it as it shows any other.
//
// Its nodes are the graph's nodes: a dictionary entry named by its key, an array element
// unnamed, values with the payloads (and so the texts) of their plain types, an NSDate a
// date, UUIDs and URLs their texts. Their type (Type_, and so their paths) is the class
// name where there is one. A reference's value reads "→ first shown at PATH", PATH being
// the first place's path below the root, with "[index]" for the name of an array element. An embedded archive inside a data value is
// decoded too; any other embedded document hangs under its data value as it stands.
//
// Each node remembers what it was decoded from (UnarchivedOriginOf), for the bytes and the
// raw path of the value, and for writing it out as the graph.

#include "plist/PListExport.h"
#include "plist/wynPList.h"

#include <QByteArray>

#include <memory>
#include <vector>

class TUnarchivedGraph;

class TUnarchivedPList : public TwynPList {
public:
    // The decoded document of ARaw when ARaw's root is a keyed archive, else nullptr. ARaw
    // must outlive it; it is named as ARaw is.
    static std::unique_ptr<TUnarchivedPList> Decode(const TwynPList& ARaw);
    ~TUnarchivedPList() override;

private:
    TUnarchivedPList() = default;
    void Build(const TwynPList& ARaw);

    std::vector<std::unique_ptr<TUnarchivedGraph>> FGraphs; // the archive's, then embedded ones
    std::vector<QByteArray> FTexts; // the bytes of the texts made for the nodes, which borrow them
};

// What a node of a decoded document was decoded from; nullptr for any other node.
struct TUnarchivedOrigin {
    const TUnarchivedGraph* Graph = nullptr; // nullptr in an embedded document shown as it stands
    quint32 Node = 0;                        // the node in Graph
    const TwynPListObject* Raw = nullptr;    // the raw node whose bytes are the value
    const TwynPListObject* Record = nullptr; // the raw node decoded from ($objects[n], ...)
    const TwynPListObject* Target = nullptr; // a reference's first place, in the decoded document
};
const TUnarchivedOrigin* UnarchivedOriginOf(const TwynPListObject* ANode);

// Whether ANode was decoded from a record that has not the shape its class needs (shown as
// the dictionary of its keys).
bool IsMalformedRecord(const TwynPListObject* ANode);

// The node whose bytes stand for ANode's value in the file: for a decoded node the raw
// value it was decoded from, else ANode itself.
const TwynPListObject* RawValueNodeOf(const TwynPListObject* ANode);

// A node's value written as a complete document in AFormat, appended to out: a decoded
// node's as `lodestar-dump --unarchive` writes the graph (see WriteUnarchived), decoded
// afresh from that value, so that its references point into this document; any other
// node's (an embedded document shown as it stands too) as WritePList writes it. AFlush
// and AProgress as theirs; raises as they do.
void WriteShownValue(const TwynPListObject& ANode, TPListFormat AFormat, std::string& AOut,
                     const std::function<void(const std::string&)>& AFlush = {},
                     const TPListWriteProgress& AProgress = {});
QByteArray UnarchivedValueToBytes(const TwynPListObject& ANode, TPListFormat AFormat);
