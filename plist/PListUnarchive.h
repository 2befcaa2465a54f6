#pragma once
// A keyed archive decoded into the objects it holds (its object graph), and the graph
// written as JSON or XML.
//
// Decoding starts at $top, each of its entries decoded under its key; a UID n decodes
// $objects[n]. "$null" and NSNull are null, plain values are themselves, and a dictionary
// with "$class" is an instance of the class its class record names: the collection
// classes (NSArray, NSSet, NSOrderedSet, NSDictionary and their mutable forms) become
// arrays and dictionaries, the value classes (NSString, NSData, NSDate, NSUUID, NSURL,
// NSNull) their values, and any other class a dictionary of its keys but "$class".
//
// Values (plain ones and those of the value classes) are decoded in full wherever they are
// met. A collection or an instance met again, also while it is still being decoded (a
// cycle), is a reference to the first place where the depth-first walk met it: the graph
// stays linear in the archive's size whatever the archive shares. A record that does not
// have the shape its class needs is decoded as an instance of any other class and marked
// malformed; nothing in an archive makes the decoding fail.

#include "plist/PListExport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TwynPListObject;

enum class TUnarchivedKind : quint8 {
    Null,       // $null or NSNull
    Value,      // a plain value: GetValueNode's payload
    Date,       // NSDate: GetValueNode holds NS.time, seconds since 2001-01-01 UTC
    Text,       // NSUUID, NSURL, NSString from its UTF-8 bytes: GetText
    Array,      // an array, or a collection class decoded as one
    Dictionary, // a dictionary, or NSDictionary
    Instance,   // any other class: a dictionary of its keys
    Reference,  // an object decoded at another place first: GetTarget
};

struct TUnarchivedClass {
    QString Name;      // $classname; a null QString when the class record has none
    QStringList Chain; // $classes
};

class TUnarchivedGraph {
public:
    static constexpr quint32 kNone = 0xFFFFFFFFu;

    // Decodes the keyed archive whose root dictionary is AArchiveRoot (GetKeyedArchive
    // holds for it); node 0 is then $top decoded. With AStart (a node of that archive),
    // node 0 is AStart decoded instead, with nothing shared with a place outside it.
    explicit TUnarchivedGraph(const TwynPListObject& AArchiveRoot, const TwynPListObject* AStart = nullptr);
    ~TUnarchivedGraph();
    TUnarchivedGraph(const TUnarchivedGraph&) = delete;
    TUnarchivedGraph& operator=(const TUnarchivedGraph&) = delete;

    const TwynPListObject& GetArchiveRoot() const { return FArchiveRoot; }

    // Nodes in pre-order: a node's children follow it, each followed by its own subtree.
    quint32 GetCount() const { return quint32(FNodes.size()); }
    TUnarchivedKind GetKind(quint32 ANode) const { return FNodes[ANode].Kind; }
    bool IsMalformed(quint32 ANode) const { return FNodes[ANode].Malformed; }
    // kNone for node 0.
    quint32 GetParent(quint32 ANode) const { return FNodes[ANode].Parent; }
    // One past the last node of the node's subtree.
    quint32 GetEnd(quint32 ANode) const { return FNodes[ANode].End; }
    // The class of an instance, and of a collection or value decoded from one; nullptr
    // for plain values.
    const TUnarchivedClass* GetClass(quint32 ANode) const;
    // The node of the raw document it was decoded from: the $objects record, the plain
    // value, the $top dictionary; for a reference, the record it refers to again.
    const TwynPListObject* GetSource(quint32 ANode) const { return FNodes[ANode].Source; }
    // The raw node whose bytes are the value: the plain value, NS.string, NS.data, NS.time,
    // NS.uuidbytes, NS.relative; the source for the others.
    const TwynPListObject* GetValueNode(quint32 ANode) const;
    // A Text node's text.
    const QString& GetText(quint32 ANode) const;
    // A reference's first place.
    quint32 GetTarget(quint32 ANode) const { return FNodes[ANode].Kind == TUnarchivedKind::Reference ? FNodes[ANode].Aux : kNone; }
    // Whether a reference refers to this node.
    bool IsReferenced(quint32 ANode) const { return FNodes[ANode].Referenced; }

    // A node's key in its dictionary (its text, also for keys that are not strings), or
    // its index in its array; an empty text and -1 for node 0.
    bool IsArrayElement(quint32 ANode) const { return FNodes[ANode].KeyKind == TKey::Index; }
    qint64 GetIndex(quint32 ANode) const;
    QString GetKeyText(quint32 ANode) const;
    // The raw payload that holds the key's text as it stands: the entry's name, or the key
    // string of an NSDictionary; nullptr when the key's text is made (GetKeyText).
    const TwynPListData* GetKeyPayload(quint32 ANode) const;

    // The RFC 6901 JSON Pointer of a node in the graph's JSON ("" for node 0).
    QString GetPointer(quint32 ANode) const;

private:
    // Name: KeyAux is the entry's index among the parent source's children; Pair: the
    // index in the parent record's NS.keys.
    enum class TKey : quint8 { None, Index, Name, Pair };
    // 32 bytes: a graph has as many nodes as the archive has objects, and every page of
    // them is new memory.
    struct TNode {
        const TwynPListObject* Source;
        quint32 Parent;
        quint32 End;
        quint32 Class;  // index in FClasses, or kNone
        quint32 Aux;    // Reference: the target; Text: index in FTexts
        quint32 KeyAux; // Index: the index; Name, Pair: see TKey
        TUnarchivedKind Kind;
        TKey KeyKind;
        bool Malformed;
        bool Referenced;
    };
    class TDecoder;
    friend class TDecoder;
    // What an object stands for (a UID's target, or itself); nullptr for a UID out of range.
    const TwynPListObject* Resolve(const TwynPListObject* AValue) const;
    QString KeyTextOf(const TwynPListObject* AKey) const;

    const TwynPListObject& FArchiveRoot;
    const TwynPListObject* FObjects = nullptr;
    std::vector<TNode> FNodes;
    std::vector<TUnarchivedClass> FClasses;
    std::vector<quint8> FClassRoles;
    std::vector<QString> FTexts;
};

// Writes the graph's node ANode as a complete document in AFormat (JSON as `lodestar-dump
// --unarchive` prints it, or an XML property list of the same shape): dictionaries as
// objects, arrays, values as WritePList writes them, an instance as an object with
// "$class": NAME first and "$malformed": true after it for a malformed record, then its
// keys; a reference as {"$ref": POINTER}, the RFC 6901 pointer of its first place in this
// document. A value the format cannot hold (a null in XML, a class without a name there)
// raises EPListException naming the value's path. AFlush, when given, takes out's bytes
// away between values whenever it has grown large; AProgress, when given, is told after it
// how many nodes have been written (it may raise to stop the write).
void WriteUnarchived(const TUnarchivedGraph& AGraph, TPListFormat AFormat, std::string& AOut,
                     const std::function<void(const std::string&)>& AFlush = {},
                     const TPListWriteProgress& AProgress = {});
