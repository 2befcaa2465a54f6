#pragma once
// Comparing two property-list trees: what is only in the first (removed), only in the
// second (added), or in both at the same place with another kind or value (changed).
//
// Dictionaries are matched by key (their order is no difference; a key that occurs more
// than once is matched occurrence by occurrence, in order). Arrays are aligned by a longest
// common subsequence of equal elements, so one insertion is one difference; between two
// matched elements the unmatched ones of each side are paired in order, and the rest are
// removed or added. Paired containers of the same kind are compared inside.
//
// Values are equal when their kinds and values are: strings by text (an AnsiString equals a
// WideString of the same text), integers and UIDs by value whatever their stored width
// (a stored -1 is not 2^64-1), reals and dates by the double they hold (NaN equals NaN,
// 0 equals -0), data by bytes, booleans by value. Two data values that both hold an
// embedded document are compared as those documents, their roots standing at the data
// values' place; when only one does, the two are compared as data.
//
// Element equality in arrays goes by a hash of each subtree (made once per node, keys of
// a dictionary in any order), and every matched pair is then walked like any other: a
// collision can cost the alignment its shortest form, never hide a difference. The
// alignment is a true longest common subsequence where the arrays differ in up to a couple
// of thousand places (fewer the longer they are); beyond that it anchors on the elements
// that occur once on each side and aligns exactly between those anchors, and a stretch
// without such anchors is aligned 512 elements at a time. Once one comparison has spent
// its steps of exact search (2^28), what is left unaligned is paired in order; a large
// container walked on several threads gives each share of its children its part of the
// steps left, by the share's nodes.

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <vector>

class TwynPListObject;

enum class TPListDiffOp : quint8 {
    Same,    // A and B stand at the same place and are no difference themselves: equal values,
             // or two containers of the same kind (or two embedded documents) whose children's
             // entries follow, one level deeper
    Removed, // only in A (B is nullptr); a container's children get no entries of their own
    Added,   // only in B (A is nullptr); likewise
    Changed, // both, at the same place, with a different kind or value; not entered
};

struct TPListDiffEntry {
    const TwynPListObject* A; // nullptr for Added
    const TwynPListObject* B; // nullptr for Removed
    quint32 IndexA;           // A's place among its owner's children, kNoDiffIndex for none/root
    quint32 IndexB;           // B's place among its owner's children, likewise
    quint32 Depth;            // 0 for the roots' entry
    TPListDiffOp Op;
};
inline constexpr quint32 kNoDiffIndex = 0xFFFFFFFFu;

struct TPListComparison {
    // In pre-order: a walk of A; inside a dictionary A's keys in A's order, then the keys
    // only in B in B's order; inside an array the aligned order, where a stretch between
    // two matched elements gives its pairs first, then A's rest, then B's rest. The first
    // entry is the roots'. An embedded document's root is an entry of its own, one level
    // below its data value's.
    std::vector<TPListDiffEntry> Entries;
    quint64 Differences = 0; // entries whose Op is not Same
};

// Compares two trees from their roots (document roots, or any two nodes). ACancel, when given,
// is polled now and then from the comparing thread; once it is true the call returns false
// (AResult then holds nothing useful). AProgress, when given, is set now and then to a fraction
// 0..1 of the work done (for a progress window). Safe to run on a worker thread while nothing
// else reads the two documents; it compares large documents on several threads of its own. Raises std::bad_alloc when memory runs out.
bool ComparePLists(const TwynPListObject& ARootA, const TwynPListObject& ARootB, TPListComparison& AResult,
                   const std::atomic<bool>* ACancel = nullptr, std::atomic<double>* AProgress = nullptr);

// The RFC 6901 JSON Pointer of an entry, as `lodestar-dump --diff` writes it (unescaped for
// --tsv; the tool adds the field escapes): "" for the roots, "/$objects/13/NS.keys" below them,
// A's indices at every level except an added element's own last segment (its index in B).
// AIndex is the entry's index in AComparison.Entries.
QString DiffEntryPointer(const TPListComparison& AComparison, size_t AIndex);

// The entry's own level of its pointer: "/" and the key with "~" written "~0" and "/" "~1"
// inside a dictionary, "/" and the index inside an array, nothing for the roots' entry and
// for an embedded document's root (which stands at its data value's place). An entry's
// pointer is its parent entry's followed by this.
QString DiffEntrySegment(const TPListDiffEntry& AEntry);
