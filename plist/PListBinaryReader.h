#pragma once
// Reads a binary property list ("bplist00") into the document tree: payloads borrow the
// bytes of the loaded buffer, which the root keeps alive.
//
// Hostile files are refused before anything large is built: the tree a file's shared
// references stand for is measured over the object graph first and held to the load's
// node budget (embedded documents share it) and to the memory left; cycles, nesting
// deeper than TwynPList::kMaxDepth and references beyond the data fail with
// EPListException or EReadError.

#include <QtGlobal>

#include <memory>
#include <vector>

class TwynPList;
class TwynPListObject;
class TwynPListData;
class TPListBuffer;
class TPListLoadBudget;

class TPListReader {
public:
    // Reads the binary property list that fills bytes [begin, begin + size) of buffer into
    // document (its signature has been checked by the caller), within the limits that
    // TwynPList states, the document's minimum node limit included.
    static void Read(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer, quint64 begin, quint64 size);
    // Reads a binary property list embedded in a document of another format (the whole of
    // buffer, an XML file's <data>) as part of that document's load: within its budget,
    // below depthBefore levels of it.
    static void ReadEmbedded(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer, TPListLoadBudget& budget,
                             int depthBefore);

    // The value of up to 8 big-endian bytes, zero-extended.
    static quint64 BigEndian(const char* bytes, qsizetype count);

    ~TPListReader();
    TPListReader(const TPListReader&) = delete;
    TPListReader& operator=(const TPListReader&) = delete;

private:
    class TObjectFlags;

    TPListReader(TwynPList& document, std::shared_ptr<const TPListBuffer> buffer, quint64 begin, quint64 size,
                 TPListLoadBudget& budget, int depthBefore, int embeddingDepth);

    void Read();

    struct TFrame {
        TwynPListObject* Node;
        quint64 KeyRefs;   // position of the first (key) reference
        quint64 ValueRefs; // dictionaries: position of the first value reference
        qint32 Count;
        qint32 Next;
        qint32 Object;
        bool Dictionary;
        bool Values; // dictionaries: the value pass has begun
    };
    // A container as the pre-count sees it.
    struct TContainer {
        quint64 Refs;     // position of its first reference
        quint64 Entries;  // the child nodes it gives: its count, as far as references fit
        quint64 RefCount; // references to follow (a dictionary's keys, then its values)
    };
    // What the pre-count finds: the nodes the tree would hold below its root, and the
    // entries of the distinct containers reached (the tree's nodes were nothing shared).
    struct TTreeSize {
        quint64 Nodes;
        quint64 Entries;
    };

    void Need(quint64 position, quint64 count) const;
    quint8 Byte(quint64 position) const;
    quint64 Number(quint64 position, int count) const;
    qint32 Reference(quint64 position) const;
    quint64 ObjectOffset(qint32 index) const;
    qint32 ReadCount(quint8 marker, quint64& position) const;
    bool ContainerAt(qint32 object, TContainer& container) const;
    TTreeSize MeasureTree(qint32 top) const;
    void Plan(const TTreeSize& tree);
    TwynPListObject* NewNode(TwynPListObject* owner);
    void ReadObject(TwynPListObject* node, qint32 index, bool asKey);
    void Fill(TwynPListObject* node, TwynPListData* payload, bool asName, quint64 position, quint64 size);
    void ReadEmbedded(TwynPListObject* node, quint64 position, quint64 size);
    // Gives back the pages of the data value [from, to) once it has been read.
    void ReleaseBehind(quint64 from, quint64 to);
    void FlushRelease();

    TwynPList& FDocument;
    std::shared_ptr<const TPListBuffer> FBuffer;
    quint64 FBegin; // where this document starts in the buffer
    const char* FBase;
    quint64 FSize;
    TPListLoadBudget& FBudget;
    int FDepthBefore;
    int FEmbeddingDepth;
    std::vector<TFrame> FStack;
    std::unique_ptr<TObjectFlags> FOnPath; // containers being read
    quint64 FReleaseFrom = 0, FReleaseTo = 0; // a run of data values read, not yet given back
};
