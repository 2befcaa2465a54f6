#pragma once
// Keyed archives: a document whose root dictionary holds "$archiver", "$top" and an array
// "$objects". In one, a UID value refers to $objects[n], n being the UID's value. A UID
// inside an embedded document refers to that document's own archive.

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
