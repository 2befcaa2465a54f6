#pragma once
// Keyed archives: a document whose root dictionary holds "$archiver", "$top" and an array
// "$objects". In one, a UID value n refers to $objects[n]. A UID inside an embedded
// document refers to that document's own archive.

#include "plist/wynPList.h"

#include <QStringView>
#include <QtGlobal>

#include <cstring>

struct TKeyedArchive {
    const TwynPListObject* Root = nullptr;    // the archive's root dictionary
    const TwynPListObject* Top = nullptr;     // its $top
    const TwynPListObject* Objects = nullptr; // its $objects array
};

// True when ARoot is the root dictionary of a keyed archive.
bool GetKeyedArchive(const TwynPListObject* ARoot, TKeyedArchive& AArchive);

// The root of the document a node belongs to: the nearest root above it (an embedded
// document's root sits below a data value of the outer one).
const TwynPListObject* DocumentRootOf(const TwynPListObject* ANode);

// The entry of a dictionary node whose key is AName; nullptr when there is none. Keys are
// compared by their bytes where they can be, so a lookup makes no text.
const TwynPListObject* ArchiveEntry(const TwynPListObject* ADictionary, QStringView AName);
inline const TwynPListObject* ArchiveEntry(const TwynPListObject* ADictionary, QLatin1StringView AName);
// Whether a node's key (its name payload) is the ASCII text AName. Inline: decoding an
// archive asks this of most of its entries.
bool HasWideKeyName(const TwynPListData* AName, QLatin1StringView AText);
inline bool HasKeyName(const TwynPListObject* ANode, QLatin1StringView AName)
{
    const TwynPListData* name = ANode->GetName();
    if (!name)
        return false;
    const QByteArrayView bytes = name->GetStream();
    // ASCII bytes hold no zero byte, so no other payload of this size is the same text.
    if (bytes.size() == AName.size())
        return std::memcmp(bytes.data(), AName.data(), size_t(bytes.size())) == 0;
    return bytes.size() == 2 * AName.size() && bytes[0] == 0 && HasWideKeyName(name, AName);
}

inline const TwynPListObject* ArchiveEntry(const TwynPListObject* ADictionary, QLatin1StringView AName)
{
    for (int i = 0; i < ADictionary->GetCount(); ++i) {
        const TwynPListObject* child = ADictionary->GetItems(i);
        if (HasKeyName(child, AName))
            return child;
    }
    return nullptr;
}

// The value of a UID node; false when the node is not a UID or its value does not fit in
// 64 bits.
inline bool GetUidValue(const TwynPListObject* ANode, quint64& AValue)
{
    AValue = 0;
    if (ANode->GetMarker() >> 4 != 0x8)
        return false;
    const QByteArrayView bytes = ANode->GetData() ? ANode->GetData()->GetStream() : QByteArrayView();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (AValue >> 56)
            return false;
        AValue = (AValue << 8) | quint8(bytes[i]);
    }
    return true;
}
