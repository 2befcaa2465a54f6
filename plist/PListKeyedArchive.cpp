/*
 * Recognises a keyed archive by looking up its three entries by key in the root dictionary, and
 * climbs owner links from a node to the root of its own document.
 */
#include "plist/PListKeyedArchive.h"

#include "plist/wynPList.h"

bool HasWideKeyName(const TwynPListData* AName, QLatin1StringView AText)
{
    // The text as UTF-16 (high byte first), as a writer may store any key.
    const QByteArrayView bytes = AName->GetStream();
    // The cast comes after the cheap size test; it rejects a payload that is not wide text but
    // happens to hold the same bytes.
    if (bytes.size() != 2 * AText.size() || !dynamic_cast<const TwynPListData_WideString*>(AName))
        return false;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        // "ab" matches the bytes 00 61 00 62.
        if (bytes[2 * i] != 0 || bytes[2 * i + 1] != AText[i].toLatin1())
            return false;
    }
    return true;
}

const TwynPListObject* ArchiveEntry(const TwynPListObject* ADictionary, QStringView AName)
{
    bool ascii = true;
    for (QChar c : AName)
        ascii &= c.unicode() < 0x80;
    if (ascii) {
        const QByteArray latin = AName.toLatin1();
        return ArchiveEntry(ADictionary, QLatin1StringView(latin));
    }
    // A key such as "é" is compared as decoded text; the first of duplicate keys wins.
    for (int i = 0; i < ADictionary->GetCount(); ++i) {
        const TwynPListObject* child = ADictionary->GetItems(i);
        if (child->GetName() && child->GetNameAsString() == AName)
            return child;
    }
    return nullptr;
}

const TwynPListObject* DocumentRootOf(const TwynPListObject* ANode)
{
    // A root yields itself; without a root above, the topmost owner is returned.
    const TwynPListObject* node = ANode;
    while (node->GetOwner() && !dynamic_cast<const TwynPListRootObject*>(node))
        node = node->GetOwner();
    return node;
}

bool GetKeyedArchive(const TwynPListObject* ARoot, TKeyedArchive& AArchive)
{
    // Cleared first, so a failed call leaves three null pointers.
    AArchive = TKeyedArchive();
    if (!ARoot || ARoot->GetMarker() >> 4 != 0xD || !ArchiveEntry(ARoot, u"$archiver"))
        return false;
    const TwynPListObject* top = ArchiveEntry(ARoot, u"$top");
    const TwynPListObject* objects = ArchiveEntry(ARoot, u"$objects");
    if (!top || !objects || objects->GetMarker() >> 4 != 0xA)
        return false;
    AArchive = {ARoot, top, objects};
    return true;
}
