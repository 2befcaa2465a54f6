#pragma once
// References of keyed archives (see plist/PListKeyedArchive.h): where a UID points, and
// how the tree names that.

#include <QString>
#include <QtGlobal>

class TwynPListObject;

struct TArchiveReference {
    const TwynPListObject* Objects = nullptr; // the archive's $objects array
    quint64 Index = 0;                        // n
    const TwynPListObject* Target = nullptr;  // $objects[n], nullptr when there is none
};

// The reference a node makes: true when the node is a UID of a keyed archive (the target
// may still be missing).
bool GetArchiveReference(const TwynPListObject* ANode, TArchiveReference& AReference);

// What a reference points at, as one line of plain text: "$objects[7]: NSMutableDictionary"
// (the class name of the target's $class), the target's value for strings, numbers,
// dates and Booleans (at most AMaxValue characters), its type otherwise, or the language
// table's "$objects[7] does not exist".
QString ArchiveReferenceText(const TArchiveReference& AReference, qsizetype AMaxValue = 256);
