#include "PListLoadBudget.h"

#include "PListMemory.h"

namespace {

constexpr quint64 kSaturated = quint64(1) << 62;

// Sums that stay at kSaturated instead of wrapping: shared references can make a tree
// larger than any 64-bit count.
quint64 AddSaturated(quint64 a, quint64 b) { return qMin(a + qMin(b, kSaturated), kSaturated); }

// Trees smaller than this are built without asking the system what memory is left.
constexpr quint64 kMemoryCheckFrom = quint64(64) << 20;

// "17.2 GB", "310.4 MB".
QString MemoryText(quint64 bytes)
{
    if (bytes >= 1'000'000'000)
        return QString::number(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
    return QString::number(double(bytes) / 1e6, 'f', 1) + QStringLiteral(" MB");
}

quint64 BytesFor(quint64 nodes)
{
    return nodes >= kSaturated / TPListLoadBudget::kBytesPerNode ? kSaturated : nodes * TPListLoadBudget::kBytesPerNode;
}

} // namespace

const quint64 TPListLoadBudget::kBytesPerNode =
    sizeof(TwynPListObject) + sizeof(TwynPListData) + sizeof(TwynPListObject*);

void TPListLoadBudget::AllowTop(quint64 unshared)
{
    FLimit = qMax(FLimit, unshared);
    FNodesLeft = FLimit;
}

void TPListLoadBudget::AllowEmbedded(const char* begin, quint64 unshared)
{
    if (FCredited.insert(begin).second) {
        FLimit = AddSaturated(FLimit, unshared);
        FNodesLeft = AddSaturated(FNodesLeft, unshared);
    }
}

void TPListLoadBudget::Check(quint64 nodes) const
{
    if (nodes > FNodesLeft)
        throw EPListBudgetException(
            QStringLiteral("The document has too many nodes: its shared references expand to more than %1").arg(FLimit));
}

bool TPListLoadBudget::MemoryFits(quint64 nodes)
{
    const quint64 need = BytesFor(AddSaturated(FNodesPlanned, nodes));
    if (need < kMemoryCheckFrom)
        return true;
    if (!FAvailableProbed) {
        FAvailableBytes = AvailableMemory();
        FAvailableProbed = true;
    }
    return need <= FAvailableBytes;
}

void TPListLoadBudget::PlanMemory(quint64 nodes)
{
    if (!MemoryFits(nodes))
        throw EPListBudgetException(QStringLiteral("The document needs %1 of memory; %2 are available")
                                  .arg(MemoryText(BytesFor(AddSaturated(FNodesPlanned, nodes))),
                                       MemoryText(FAvailableBytes)));
    FNodesPlanned = AddSaturated(FNodesPlanned, nodes);
}
