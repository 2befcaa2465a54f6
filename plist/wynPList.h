#pragma once
// The property-list document: a tree of typed values (TwynPListObject nodes carrying
// TwynPListData payloads), loaded by the reader of the file's format (PListFormat: the
// binary reader TPListReader, the XML reader TPListXmlReader).
//
// Payloads keep the object's bytes exactly as stored in the file (big-endian) and turn
// them into text only when asked. A loaded document can hold millions of nodes, so nodes
// and payloads are small: payload bytes point into the loaded file's buffer, which the
// loading root keeps alive (see TwynPListRootObject). Bytes written by hand (SetStream)
// belong to the payload, kept inline when they are at most 8.
//
// An XML property list is read into the same tree: its payloads hold the bytes a binary
// writer would store for the value (so every rendering is the same), and remember where
// the value's element stands in the XML file (GetFileBytes) for the hex pane. Data and
// text other than ASCII stay in the file until first asked for, so a document is used
// from one thread at a time.

#include "platform/Exceptions.h"

#include <QByteArrayView>
#include <QString>

#include <memory>
#include <vector>

class TStream;
class TwynPListObject;
class TPListBuffer;
enum class TPListFileFormat : quint8;

// ---------------------------------------------------------------------------------------
// Payloads

class TwynPListData {
public:
    // APListObject: the node the payload is created for. Only the Boolean rendering needs
    // it later, so only that payload keeps it (a document holds millions of payloads).
    explicit TwynPListData(TwynPListObject* APListObject);
    virtual ~TwynPListData();
    TwynPListData(const TwynPListData&) = delete;
    TwynPListData& operator=(const TwynPListData&) = delete;

    // The payload bytes, as stored. The view stays valid while the payload lives and its
    // bytes are not replaced. Inline: decoding and searching ask it of every payload.
    QByteArrayView GetStream() const
    {
        switch (FStorage) {
        case kInline: return QByteArrayView(FInline, FSize);
        case kBorrowed:
        case kBorrowedInFile: return QByteArrayView(FBorrowed, FSize);
        case kBase64InFile:
        case kUtf8InFile: return GetDecodedStream();
        default: return QByteArrayView(FOwned, FSize);
        }
    }
    // Replaces the bytes with a copy of the given ones.
    void SetStream(QByteArrayView bytes);
    // The value as it stands in the file the document was read from: the stream itself
    // for a binary property list, the value's element (from the "<" of its start tag to
    // the end of its end tag) for an XML one.
    QByteArrayView GetFileBytes() const;

    QString GetAsString() const { return DoGetAsString(); }

    // Payloads come from a pool: a document can hold tens of millions of them.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

protected:
    // The base rendering: every byte as two uppercase hex digits.
    virtual QString DoGetAsString() const;

private:
    friend class TPListReader;
    friend class TPListXmlReader;
    friend class TPListOpenStepReader;
    friend class TwynPListObject;
    friend class TUnarchivedPList;
    // GetStream of the payloads whose bytes are made when first asked for.
    QByteArrayView GetDecodedStream() const;
    // Room for valueSize bytes of value, to be filled by the caller, remembering
    // fileBytes; both lie in buffer (the room among its decoded values), which the
    // loading root keeps alive.
    char* SetStreamInFile(const TPListBuffer& buffer, qsizetype valueSize, QByteArrayView fileBytes);
    // A string that stays in the file as UTF-8 text, between before bytes of start tag and
    // after bytes of end tag; its UTF-16 code units are made when first asked for.
    void SetUtf8InFile(const char* text, quint32 size, quint8 before, quint8 after);
    void MakeUtf16() const;
    // A value of size bytes that stays in the file as base64 text (valid, as the reader
    // has checked), decoded when first asked for.
    void SetBase64InFile(const TPListBuffer& buffer, const char* text, quint64 length, quint32 size,
                         QByteArrayView fileBytes);
    const char* DecodedBase64() const;
    // The value is the file's own bytes, between before bytes of start tag and after
    // bytes of end tag (a string without references): nothing is copied.
    void BorrowStreamInFile(const char* value, quint32 size, quint8 before, quint8 after);
    // Borrow bytes that live in a buffer kept alive by the loading root.
    void BorrowStream(const char* bytes, quint32 size);
    // Replace borrowed bytes by an owned copy (before the buffer may go away).
    void OwnStream();
    void FreeStream();

    // kInFile: FOwned points just behind a TFileSpan header in the same piece of the
    // loading root's buffer. kBase64InFile: the same, at a TBase64Text.
    // kUtf8InFile: like kBorrowedInFile, FSize counting the UTF-8 bytes; once its UTF-16
    // units are made it becomes kOwnedInFile: FOwned points just behind a TFileSpan header
    // in a block of its own.
    // kBorrowedInFile: FBorrowed points into the file, between FBefore and FAfter bytes
    // of the element's tags.
    enum : quint8 { kInline, kBorrowed, kOwned, kInFile, kBorrowedInFile, kBase64InFile, kUtf8InFile, kOwnedInFile };
    struct TFileSpan {
        const char* Bytes;
        quint64 Size;
    };
    struct TBase64Text {
        const TPListBuffer* Buffer; // kept alive by the loading root, like the text
        const char* Text;
        quint64 Length;
        const char* Decoded; // nullptr until first asked for
    };

    union {
        char FInline[8];
        const char* FBorrowed;
        char* FOwned;
    };
    quint32 FSize = 0;
    quint8 FStorage = kInline;
    quint8 FBefore = 0;
    quint8 FAfter = 0;
};

// "True" or "False" from the marker of the node it was created for; holds no bytes.
class TwynPListData_Boolean : public TwynPListData {
public:
    explicit TwynPListData_Boolean(TwynPListObject* APListObject)
        : TwynPListData(APListObject), FPListObject(APListObject)
    {
    }
    TwynPListObject* GetPListObject() const { return FPListObject; }

protected:
    QString DoGetAsString() const override;

private:
    TwynPListObject* FPListObject; // not owned
};

// The decimal text of a 16-byte big-endian two's-complement integer.
QString Int128Text(QByteArrayView bytes);

class TwynPListData_Integer : public TwynPListData {
public:
    using TwynPListData::TwynPListData;
    // Up to 8 bytes: the big-endian value. Wider integers give their low 64 bits.
    qint64 GetAsInt64() const { return qint64(GetAsUInt64()); }
    quint64 GetAsUInt64() const;

protected:
    QString DoGetAsString() const override;
};

class TwynPListData_Real : public TwynPListData {
public:
    using TwynPListData::TwynPListData;

protected:
    QString DoGetAsString() const override;
};

class TwynPListData_Date : public TwynPListData {
public:
    using TwynPListData::TwynPListData;

protected:
    QString DoGetAsString() const override;
};

class TwynPListData_Data : public TwynPListData {
public:
    using TwynPListData::TwynPListData;
};

class TwynPListData_AnsiString : public TwynPListData {
public:
    using TwynPListData::TwynPListData;

protected:
    QString DoGetAsString() const override;
};

class TwynPListData_WideString : public TwynPListData {
public:
    using TwynPListData::TwynPListData;

protected:
    QString DoGetAsString() const override;
};

// An empty string payload of ANode: one byte a character for ASCII text, else UTF-16.
inline TwynPListData* NewStringPayload(TwynPListObject* ANode, bool AAscii)
{
    if (AAscii)
        return new TwynPListData_AnsiString(ANode);
    return new TwynPListData_WideString(ANode);
}

class TwynPListData_UID : public TwynPListData_Data {
public:
    using TwynPListData_Data::TwynPListData_Data;

protected:
    QString DoGetAsString() const override;
};

// ---------------------------------------------------------------------------------------
// Nodes

class TwynPListObject {
public:
    // A fresh node (marker 0, no payloads, no children), appended to AOwner's children.
    explicit TwynPListObject(TwynPListObject* AOwner);
    virtual ~TwynPListObject();
    TwynPListObject(const TwynPListObject&) = delete;
    TwynPListObject& operator=(const TwynPListObject&) = delete;

    // Frees every child (last first) and both payloads; the marker stays.
    void Clear();

    TwynPListObject* GetOwner() const { return reinterpret_cast<TwynPListObject*>(FOwnerAndMarker & kAddressBits); }
    // Re-parents the node with its whole subtree; it goes to the end of the new owner's list.
    void SetOwner(TwynPListObject* AOwner);

    int GetCount() const { return FList ? int(FList->Count) : 0; }
    // Raises EListError "List index out of bounds (%d)" for an index outside 0..Count-1.
    TwynPListObject* GetItems(int Index) const
    {
        if (Index < 0 || Index >= GetCount())
            RaiseListError(Index);
        return FList->Items[Index];
    }

    quint8 GetMarker() const { return quint8(FOwnerAndMarker >> kMarkerShift); }

    TwynPListData* GetName() const { return FName; }
    void SetName(TwynPListData* AName);
    TwynPListData* GetData() const { return FData; }
    void SetData(TwynPListData* AData);

    // Where the value (GetFileBytes) lies in the loaded file (for a value inside an
    // embedded document, in the outer file); -1 when the bytes are not the file's own
    // (written by hand, or copied when the node moved away from its document).
    qint64 GetDataFileOffset() const;

    QString GetNameAsString() const { return FName ? FName->GetAsString() : QString(); }
    QString GetDataAsString() const { return FData ? FData->GetAsString() : QString(); }
    // Virtual: a node of a decoded archive names its class instead.
    virtual QString GetType_() const;
    // The type name for a marker byte ("Dictionary", "Integer", ...).
    static QString TypeName(quint8 marker);

    // "\" + Type_ + ":" + NameAsString for each level from the root down; a root that was
    // loaded from a file puts its file name in front.
    QString GetPath() const;
    // This node's own level of the path, "\" + Type_ + ":" + NameAsString: a child's path
    // is its parent's path followed by this.
    QString GetPathPart() const;

    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

protected:
    // The text a root puts in front of its own path part.
    virtual QString GetPathPrefix() const { return QString(); }
    // The buffer whose bytes this node's subtree may borrow (roots of a load only).
    virtual const TPListBuffer* GetOwnBuffer() const { return nullptr; }

private:
    friend class TPListReader;
    friend class TPListXmlReader;
    friend class TPListOpenStepReader;
    friend class TUnarchivedPList;

    struct TChildList {
        quint32 Count;
        quint32 Capacity;
        TwynPListObject* Items[1];
    };
    [[noreturn]] static void RaiseListError(int index);
    static size_t ListBytes(quint32 capacity);
    static TChildList* AllocateList(quint32 capacity);
    void Append(TwynPListObject* child);
    void RemoveChild(TwynPListObject* child);
    void ReserveChildren(quint32 count);
    void Detach();
    const TPListBuffer* BufferInScope() const;
    void OwnBorrowedBytes();

    void SetOwnerField(TwynPListObject* owner);
    void SetMarker(quint8 marker);

    // The owner's address, with the marker byte in the top 8 bits: user-space addresses
    // never use them, and a node is 8 bytes smaller this way.
    static_assert(sizeof(void*) == 8, "nodes keep their marker in the owner pointer's top byte");
    static constexpr int kMarkerShift = 56;
    static constexpr quintptr kAddressBits = (quintptr(1) << kMarkerShift) - 1;
    quintptr FOwnerAndMarker = 0;
    TChildList* FList = nullptr;
    TwynPListData* FName = nullptr;
    TwynPListData* FData = nullptr;
};

// The node of a document's top-level object.
class TwynPListRootObject : public TwynPListObject {
public:
    TwynPListRootObject() : TwynPListObject(nullptr) {}
    ~TwynPListRootObject() override;

    const QString& GetFileName() const { return FFileName; }
    void SetFileName(const QString& AFileName) { FFileName = AFileName; }

protected:
    QString GetPathPrefix() const override { return FFileName; }
    const TPListBuffer* GetOwnBuffer() const override { return FBuffer.get(); }

private:
    friend class TPListReader;
    friend class TPListXmlReader;
    friend class TPListOpenStepReader;
    friend class TwynPList;
    QString FFileName;
    // The loaded bytes that payloads below this root borrow.
    std::shared_ptr<const TPListBuffer> FBuffer;
};

// Visits root and its subtree in pre-order (a node, then its children in order), calling
// visit(node, depth) with the depth below root. Keeps one frame per level rather than
// recursing: documents nest far deeper than the call stack allows.
template <class TVisit>
void ForEachNode(const TwynPListObject* root, TVisit&& visit)
{
    struct TFrame {
        const TwynPListObject* Node;
        int Next;
    };
    visit(root, 0);
    std::vector<TFrame> stack{{root, 0}};
    while (!stack.empty()) {
        TFrame& frame = stack.back();
        if (frame.Next == frame.Node->GetCount()) {
            stack.pop_back();
            continue;
        }
        const TwynPListObject* child = frame.Node->GetItems(frame.Next++);
        visit(child, int(stack.size()));
        stack.push_back({child, 0});
    }
}

// A 4- or 8-byte big-endian IEEE number (a real's or a date's payload); false for other sizes.
bool ReadFloat(QByteArrayView bytes, double& value);

// The nodes of root and everything under it, counted up to limit: the walk stops there.
quint64 CountNodes(const TwynPListObject& root, quint64 limit);

// ---------------------------------------------------------------------------------------
// Document and reader

class EPListException : public Exception {
public:
    using Exception::Exception;
};

class EPListWrongSignatureException : public EPListException {
public:
    using EPListException::EPListException;
};

class TwynPList {
public:
    TwynPList();
    virtual ~TwynPList();
    TwynPList(const TwynPList&) = delete;
    TwynPList& operator=(const TwynPList&) = delete;

    // Reads a whole document from a seekable stream positioned at its start. What was
    // built before a failure stays under Root. The stream's first bytes name its format
    // (DetectPListFileFormat); one that is no property list raises
    // EPListWrongSignatureException "Invalid signature".
    void LoadFromStream(TStream& AStream);
    // Loads a file, a pipe or a device; FileName (and the root's) are set afterwards,
    // failed or not, unless the file could not be opened.
    void LoadFromFile(const QString& AFileName);
    // Loads a file like LoadFromFile, but never waits: what stands under the name is judged
    // once opened, and a pipe, device or socket (also one that took the name a moment ago)
    // is not read. The document is then named and has no root.
    void LoadFromStoredFile(const QString& AFileName);

    const QString& GetFileName() const { return FFileName; }
    // Names a document that is not loaded (a file that is not read at all).
    void SetFileName(const QString& AFileName) { FFileName = AFileName; }
    TwynPListRootObject* GetRoot() const { return FRoot.get(); }

    quint8 GetOffsetSize() const { return FOffsetSize; }
    quint8 GetIndexSize() const { return FIndexSize; }
    quint64 GetNumberOfObjects() const { return FNumberOfObjects; }
    quint64 GetTopLevelObjectIndex() const { return FTopLevelObjectIndex; }
    quint64 GetOffsetTableOffset() const { return FOffsetTableOffset; }

    // Hostile files. One load (embedded documents included) builds at most as many nodes
    // as the larger of the minimum node limit and what the document would build were
    // nothing in it shared (one node per container entry, plus the root): shared references
    // can expand a small file beyond any memory, but a document without them is never
    // refused for its size. A tree that would not fit in the memory left is refused too,
    // before anything is built. Deeper nesting than kMaxDepth fails.
    static constexpr quint64 kMinNodeLimit = 10'000'000;
    static constexpr int kMaxDepth = 100'000;
    static constexpr int kMaxEmbeddingDepth = 64;

    // The minimum node limit of the next load (kMinNodeLimit unless set).
    quint64 GetMinNodeLimit() const { return FMinNodeLimit; }
    void SetMinNodeLimit(quint64 ALimit) { FMinNodeLimit = ALimit; }

private:
    friend class TPListReader;
    friend class TPListXmlReader;
    friend class TPListOpenStepReader;
    friend class TUnarchivedPList;
    void Load(std::shared_ptr<const TPListBuffer> buffer, quint64 begin, quint64 size);
    void LoadFile(const QString& AFileName, bool AReadOtherFiles);
    // Reads the document that begins at AStart in ABuffer with the reader of AFormat.
    void ReadBuffer(TPListFileFormat AFormat, std::shared_ptr<const TPListBuffer> ABuffer, quint64 AStart);

    QString FFileName;
    quint8 FOffsetSize = 0;
    quint8 FIndexSize = 0;
    quint64 FNumberOfObjects = 0;
    quint64 FTopLevelObjectIndex = 0;
    quint64 FOffsetTableOffset = 0;
    std::unique_ptr<TwynPListRootObject> FRoot;
    quint64 FMinNodeLimit = kMinNodeLimit;
};
