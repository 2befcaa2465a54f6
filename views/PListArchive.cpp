/*
 * Resolves a UID node of a keyed archive to the object it refers to and words that object as one
 * line of text. GetArchiveReference climbs to the root of the node's own document, checks its
 * shape and indexes $objects; ArchiveReferenceText takes the filled reference and, for a
 * dictionary, resolves its $class the same way. Nothing is cached, and the pointers handed out
 * lead into the tree, so they must not outlive it.
 */
#include "views/PListArchive.h"

#include "platform/wynLang.h"
#include "plist/wynPList.h"

namespace {

enum : quint8 {
    kUidMarker = 0x8,
    kArrayMarker = 0xA,
    kDictionaryMarker = 0xD,
};

// The high four bits of the marker: 0x83 gives 0x8, the kind of a UID.
quint8 Kind(const TwynPListObject* ANode) { return ANode->GetMarker() >> 4; }

const TwynPListObject* ChildNamed(const TwynPListObject* ADictionary, QStringView AName)
{
    for (int i = 0; i < ADictionary->GetCount(); ++i) {
        const TwynPListObject* child = ADictionary->GetItems(i);
        if (child->GetName() && child->GetNameAsString() == AName)
            return child;
    }
    return nullptr;
}

// The root of the document a node belongs to: the nearest root above it (an embedded
// document's root sits below a data value of the outer one).
const TwynPListObject* DocumentRoot(const TwynPListObject* ANode)
{
    const TwynPListObject* node = ANode;
    while (node->GetOwner() && !dynamic_cast<const TwynPListRootObject*>(node))
        node = node->GetOwner();
    return node;
}

// The UID's value; false when it does not fit in 64 bits.
bool UidValue(const TwynPListObject* ANode, quint64& AValue)
{
    const QByteArrayView bytes = ANode->GetData() ? ANode->GetData()->GetStream() : QByteArrayView();
    AValue = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A set bit in the top byte would be shifted out by the next step. Leading zero bytes
        // pass, so length alone never fails; 01 02 gives 258, and no bytes give 0.
        if (AValue >> 56)
            return false;
        AValue = (AValue << 8) | quint8(bytes[i]);
    }
    return true;
}

} // namespace

bool GetArchiveReference(const TwynPListObject* ANode, TArchiveReference& AReference)
{
    AReference = TArchiveReference();
    if (!ANode || Kind(ANode) != kUidMarker)
        return false;
    const TwynPListObject* root = DocumentRoot(ANode);
    if (Kind(root) != kDictionaryMarker || !ChildNamed(root, u"$archiver") || !ChildNamed(root, u"$top"))
        return false;
    const TwynPListObject* objects = ChildNamed(root, u"$objects");
    if (!objects || Kind(objects) != kArrayMarker)
        return false;
    AReference.Objects = objects;
    quint64 index = 0;
    const bool fits = UidValue(ANode, index);
    AReference.Index = fits ? index : ~quint64(0);
    // Compared in 64 bits before narrowing: 2^32 cast to int first would be 0 and point at the
    // wrong object.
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
        const TwynPListObject* classUid = ChildNamed(target, u"$class");
        // One level only, so a $class that leads back to its own dictionary cannot loop.
        if (classUid && GetArchiveReference(classUid, classReference) && classReference.Target
            && Kind(classReference.Target) == kDictionaryMarker) {
            if (const TwynPListObject* className = ChildNamed(classReference.Target, u"$classname"))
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
    // Reached by arrays, empty strings and dictionaries without a class name, among others.
    if (detail.isEmpty())
        detail = target->GetType_();
    // The ellipsis comes on top of the limit: 300 characters with a limit of 256 become 257.
    if (detail.size() > AMaxValue)
        detail = detail.left(AMaxValue) + QChar(0x2026);
    // One line: line breaks of a value would break the tooltip apart.
    detail.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return name + QStringLiteral(": ") + detail;
}
