#pragma once
// What one load may build, shared by every reader of the load and by the documents
// embedded in it, whatever their format (TwynPList states the limits): nodes, charged as
// they are built, and the memory the planned trees need against what the system has left.

#include "wynPList.h"

#include <QString>
#include <QtGlobal>

#include <unordered_set>

// A load refused for the nodes or the memory it would take: about the whole file, though
// raised while a document embedded in it is read.
class EPListBudgetException : public EPListException {
public:
    using EPListException::EPListException;
};

class TPListLoadBudget {
public:
    // What a tree costs in memory per node: the node, its value payload and its slot in
    // the owner's child list. Dictionary keys add a payload more; container headers are few.
    static const quint64 kBytesPerNode;

    explicit TPListLoadBudget(quint64 minNodeLimit) : FLimit(minNodeLimit), FNodesLeft(minNodeLimit) {}

    // What a document would build were nothing in it shared is always allowed: the top
    // document raises the limit to its unshared nodes, each distinct embedded one (told
    // by its first byte) adds its own once, however often it is referred to.
    void AllowTop(quint64 unshared);
    void AllowEmbedded(const char* begin, quint64 unshared);
    // Raises EPListBudgetException when nodes are more than what is left.
    void Check(quint64 nodes) const;
    // Takes nodes from what is left, checked first.
    void Charge(quint64 nodes)
    {
        Check(nodes);
        FNodesLeft -= nodes;
    }
    // A node the file writes out itself (an element of an XML file): it is never shared,
    // so always allowed, and takes from what is left while anything is.
    void ChargeWritten()
    {
        if (FNodesLeft)
            --FNodesLeft;
        else
            ++FLimit;
    }
    // Adds nodes to the trees planned for the load; raises EPListBudgetException when the memory
    // left could not hold them all.
    void PlanMemory(quint64 nodes);
    // Whether nodes more would fit in the memory left (asking the system only for large ones).
    bool MemoryFits(quint64 nodes);

private:
    quint64 FLimit;         // the most nodes the whole load may build
    quint64 FNodesLeft;     // what is left of it
    quint64 FNodesPlanned = 0;
    quint64 FAvailableBytes = 0; // probed once, when the planned trees grow large
    bool FAvailableProbed = false;
    std::unordered_set<const char*> FCredited;
};
