/*
 * Resolves a UID node of a keyed archive to the entry of the $objects array it points at, and
 * words such a reference as one line of text. GetArchiveReference does the lookup.
 * ArchiveReferenceText works from its result, and for a dictionary calls it once more to follow
 * the target's own $class UID to a class name. Both choose by a node's kind, the high four bits of
 * its marker.
 */
#include "views/PListArchive.h"

#include "platform/wynLang.h"
#include "plist/PListKeyedArchive.h"
#include "plist/wynPList.h"

namespace {

enum : quint8 {
    kUidMarker = 0x8,
    kDictionaryMarker = 0xD,
};

quint8 Kind(const TwynPListObject* ANode) { return ANode->GetMarker() >> 4; }

} // namespace

bool GetArchiveReference(const TwynPListObject* ANode, TArchiveReference& AReference)
{
    AReference = TArchiveReference();
    if (!ANode || Kind(ANode) != kUidMarker)
        return false;
    TKeyedArchive archive;
    if (!GetKeyedArchive(DocumentRootOf(ANode), archive))
        return false;
    const TwynPListObject* objects = archive.Objects;
    AReference.Objects = objects;
    quint64 index = 0;
    const bool fits = GetUidValue(ANode, index);
    // An index that cannot be read becomes the largest quint64, and the node still counts as a
    // reference, only without a target.
    AReference.Index = fits ? index : ~quint64(0);
    // Compared in 64 bits before the narrowing to int, so an index of 2^32 + 1 cannot wrap round
    // to entry 1. With five objects, index 4 finds a target and index 5 leaves it nullptr.
    if (fits && index < quint64(objects->GetCount()))
        AReference.Target = objects->GetItems(int(index));
    return true;
}

QString ArchiveReferenceText(const TArchiveReference& AReference, qsizetype AMaxValue)
{
    const QString name = QStringLiteral("$objects[%1]").arg(AReference.Index);
    const TwynPListObject* target = AReference.Target;
    if (!target)
        return LangText(QStringLiteral("ReferenceMissing")).arg(name);
    QString detail;
    switch (Kind(target)) {
    case kDictionaryMarker: {
        // The class name of the target's class: $objects[$class]["$classname"].
        TArchiveReference classReference;
        const TwynPListObject* classUid = ArchiveEntry(target, u"$class");
        // One step only is followed, so a class entry that refers to itself cannot cause a loop.
        if (classUid && GetArchiveReference(classUid, classReference) && classReference.Target
            && Kind(classReference.Target) == kDictionaryMarker) {
            if (const TwynPListObject* className = ArchiveEntry(classReference.Target, u"$classname"))
                detail = className->GetDataAsString();
        }
        break;
    }
    case 0x0: // null, Boolean, fill
    case 0x1: // integer
    case 0x2: // real
    case 0x3: // date
    case 0x5: // strings
    case 0x6:
        if (target->GetData())
            detail = target->GetDataAsString();
        break;
    default:
        break;
    }
    // Kinds without a case, empty values and dictionaries with no class name found all arrive here
    // empty and show their type.
    if (detail.isEmpty())
        detail = target->GetType_();
    // The ellipsis comes on top of AMaxValue, so a cut value is AMaxValue + 1 characters long.
    if (detail.size() > AMaxValue)
        detail = detail.left(AMaxValue) + QChar(0x2026);
    // One line: line breaks of a value would break the tooltip apart.
    detail.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return name + QStringLiteral(": ") + detail;
}
