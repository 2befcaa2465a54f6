// bplist-load FILE: loads one binary property list with our reader and walks the tree,
// for the side-by-side comparison with the peer readers (scripts/bench); built as xml-load
// too, for XML property lists, and as openstep-load for OpenStep text. Prints one line:
//   nodes=N load_ms=X walk_ms=Y free_ms=Z
// load_ms times the LoadFromFile call alone. Nodes are counted as the peers count them:
// every node once and a dictionary key once more, since the peers give keys nodes of
// their own. On failure it prints "FAILED <message>" and exits with 1.

#include "BenchRun.h"
#include "plist/wynPList.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>

namespace {

quint64 CountNodes(const TwynPListObject* root)
{
    quint64 nodes = 0;
    ForEachNode(root, [&nodes](const TwynPListObject* node, int) { nodes += node->GetName() ? 2 : 1; });
    return nodes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bplist-load FILE\n");
        return 2;
    }
    return RunMeasured([&] {
        auto doc = std::make_unique<TwynPList>();
        const QString fileName = QFile::decodeName(argv[1]);

        const auto loadStart = std::chrono::steady_clock::now();
        doc->LoadFromFile(fileName);
        const double loadMs = MillisecondsSince(loadStart);

        const auto walkStart = std::chrono::steady_clock::now();
        const quint64 nodes = doc->GetRoot() ? CountNodes(doc->GetRoot()) : 0;
        const double walkMs = MillisecondsSince(walkStart);

        const auto freeStart = std::chrono::steady_clock::now();
        doc.reset();
        const double freeMs = MillisecondsSince(freeStart);

        std::printf("nodes=%llu load_ms=%.3f walk_ms=%.3f free_ms=%.3f\n",
                    static_cast<unsigned long long>(nodes), loadMs, walkMs, freeMs);
        return 0;
    });
}
