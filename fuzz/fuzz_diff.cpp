// libFuzzer target: the comparison of two documents read from arbitrary bytes (the first
// two bytes give the first document's length, little-endian; the rest is the second).
// Checks that a document compared with itself has no difference and an entry per node,
// and that the entries of any two documents walk both trees consistently; a crash, a
// sanitizer report or a hang is a finding too.

#include "PListFuzzChecks.h"

#include "platform/Exceptions.h"
#include "plist/PListDiff.h"
#include "plist/wynPList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<TwynPList> Read(const uint8_t* data, size_t size)
{
    auto doc = std::make_unique<TwynPList>();
    if (!fuzz::LoadInput(*doc, data, size, 200'000))
        return nullptr;
    return doc->GetRoot() ? std::move(doc) : nullptr;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

quint64 CountNodes(const TwynPListObject& root)
{
    quint64 nodes = 0;
    ForEachNode(&root, [&nodes](const TwynPListObject*, int) { ++nodes; });
    return nodes;
}

// Each entry one level below an entered pair at most, the sides it names there, and the
// count of differences.
void CheckEntries(const TPListComparison& comparison)
{
    const auto& entries = comparison.Entries;
    Check(!entries.empty() && entries[0].Depth == 0);
    quint64 differences = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TPListDiffEntry& e = entries[i];
        Check(e.A || e.B);
        Check((e.Op == TPListDiffOp::Removed) == !e.B && (e.Op == TPListDiffOp::Added) == !e.A);
        if (e.Op != TPListDiffOp::Same)
            ++differences;
        if (i + 1 < entries.size()) {
            Check(entries[i + 1].Depth <= e.Depth + 1);
            if (entries[i + 1].Depth == e.Depth + 1)
                Check(e.Op == TPListDiffOp::Same);
        }
        if (i < 200)
            (void)DiffEntryPointer(comparison, i);
    }
    Check(differences == comparison.Differences);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::UseFixedFormats();
    if (size < 2)
        return 0;
    const size_t sizeA = std::min(size - 2, size_t(data[0]) | size_t(data[1]) << 8);
    const auto a = Read(data + 2, sizeA);
    const auto b = Read(data + 2 + sizeA, size - 2 - sizeA);
    if (a) {
        TPListComparison self;
        Check(ComparePLists(*a->GetRoot(), *a->GetRoot(), self));
        Check(self.Differences == 0 && self.Entries.size() == CountNodes(*a->GetRoot()));
        CheckEntries(self);
    }
    if (a && b) {
        TPListComparison comparison;
        Check(ComparePLists(*a->GetRoot(), *b->GetRoot(), comparison));
        CheckEntries(comparison);
    }
    return 0;
}
