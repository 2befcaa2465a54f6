#pragma once
// Writes keyed archives for tests: $objects are given one by one (plain values, arrays and
// dictionaries whose values are UIDs or inline values), $top names the roots, and Build
// lays the archive out as a binary property list. $objects[0] is "$null".

#include "support/BPlistBuilder.h"

#include <utility>
#include <vector>

// A value inside an object: a UID, a plain encoding (BPlistBuilder's), or an inline array
// or dictionary of values.
struct ArchiveValue {
    enum { kUid, kPlain, kArray, kDict } Kind = kPlain;
    quint64 Uid = 0;
    QByteArray Plain;
    std::vector<std::pair<QByteArray, ArchiveValue>> Entries; // arrays: keys unused

    static ArchiveValue Ref(quint64 index) { ArchiveValue v; v.Kind = kUid; v.Uid = index; return v; }
    static ArchiveValue Of(const QByteArray& encoding) { ArchiveValue v; v.Plain = encoding; return v; }
    static ArchiveValue Text(const QByteArray& ascii) { return Of(BPlistBuilder::Ascii(ascii)); }
    static ArchiveValue Refs(const std::vector<quint64>& indices)
    {
        ArchiveValue v;
        v.Kind = kArray;
        for (quint64 index : indices)
            v.Entries.emplace_back(QByteArray(), Ref(index));
        return v;
    }
    static ArchiveValue Array(const std::vector<ArchiveValue>& elements)
    {
        ArchiveValue v;
        v.Kind = kArray;
        for (const ArchiveValue& element : elements)
            v.Entries.emplace_back(QByteArray(), element);
        return v;
    }
    static ArchiveValue Dict(std::vector<std::pair<QByteArray, ArchiveValue>> entries)
    {
        ArchiveValue v;
        v.Kind = kDict;
        v.Entries = std::move(entries);
        return v;
    }
};

class ArchiveBuilder {
public:
    using Entries = std::vector<std::pair<QByteArray, ArchiveValue>>;

    ArchiveBuilder() { Add(ArchiveValue::Text("$null")); }

    // Appends an object to $objects; returns its index (its UID).
    quint64 Add(const ArchiveValue& object)
    {
        FObjects.push_back(object);
        return FObjects.size() - 1;
    }
    quint64 String(const QByteArray& ascii) { return Add(ArchiveValue::Text(ascii)); }
    // A class record: $classname and $classes (the name, then the given superclasses).
    quint64 Class(const QByteArray& name, const std::vector<QByteArray>& supers = {"NSObject"})
    {
        ArchiveValue chain = ArchiveValue::Array({ArchiveValue::Text(name)});
        for (const QByteArray& super : supers)
            chain.Entries.emplace_back(QByteArray(), ArchiveValue::Text(super));
        return Add(ArchiveValue::Dict({{"$classname", ArchiveValue::Text(name)}, {"$classes", chain}}));
    }
    // An instance of the class record cls, with "$class" as its first key.
    quint64 Instance(quint64 cls, Entries entries)
    {
        entries.insert(entries.begin(), {"$class", ArchiveValue::Ref(cls)});
        return Add(ArchiveValue::Dict(std::move(entries)));
    }
    // Changes an object added before (for cycles).
    void Set(quint64 index, const ArchiveValue& object) { FObjects[size_t(index)] = object; }

    void Top(const QByteArray& key, const ArchiveValue& value) { FTop.emplace_back(key, value); }

    QByteArray Build() const
    {
        BPlistBuilder b(4);
        std::vector<int> objects;
        for (const ArchiveValue& object : FObjects)
            objects.push_back(Emit(b, object));
        QByteArray objectsArray = BPlistBuilder::Marker(0xA, objects.size());
        for (int index : objects)
            objectsArray += b.Ref(quint64(index));
        const int objectsIndex = b.Add(objectsArray);
        const int top = Emit(b, ArchiveValue::Dict(FTop));
        const int archiver = b.Add(BPlistBuilder::Ascii("NSKeyedArchiver"));
        const int version = b.Add(BPlistBuilder::Int(100000));
        const std::vector<std::pair<QByteArray, int>> root = {
            {"$archiver", archiver}, {"$version", version}, {"$top", top}, {"$objects", objectsIndex}};
        QByteArray keys, values;
        for (const auto& [key, index] : root) {
            keys += b.Ref(quint64(b.Add(BPlistBuilder::Ascii(key))));
            values += b.Ref(quint64(index));
        }
        const int rootIndex = b.Add(BPlistBuilder::Marker(0xD, root.size()) + keys + values);
        return b.Build(quint64(rootIndex));
    }

private:
    static int Emit(BPlistBuilder& b, const ArchiveValue& value)
    {
        switch (value.Kind) {
        case ArchiveValue::kUid: {
            int size = 1;
            while (size < 8 && value.Uid >> (8 * size))
                size *= 2;
            return b.Add(BPlistBuilder::Uid(BigEndianBytes(value.Uid, size)));
        }
        case ArchiveValue::kPlain:
            return b.Add(value.Plain);
        default:
            break;
        }
        QByteArray keys, values;
        for (const auto& [key, element] : value.Entries) {
            if (value.Kind == ArchiveValue::kDict)
                keys += b.Ref(quint64(b.Add(BPlistBuilder::Ascii(key))));
            values += b.Ref(quint64(Emit(b, element)));
        }
        return b.Add(BPlistBuilder::Marker(value.Kind == ArchiveValue::kDict ? 0xD : 0xA, value.Entries.size()) + keys
                     + values);
    }

    std::vector<ArchiveValue> FObjects;
    Entries FTop;
};
