// diff-documents A B: loads two property lists and compares them as trees (the comparison
// of lodestar-dump --diff and of the window). Prints one line:
//   rows_a=N rows_b=M differences=D load_ms=X diff_ms=Y
// rows are the trees' nodes (the rows the viewer shows), load_ms the time to read both
// documents and diff_ms the comparison alone. With --load-only it stops after the load
// (for the memory of the two documents on their own). On failure it prints
// "FAILED <message>" and exits with 1.

#include "BenchRun.h"
#include "plist/PListDiff.h"
#include "plist/wynPList.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

quint64 CountRows(const TwynPListObject* root)
{
    quint64 rows = 0;
    ForEachNode(root, [&rows](const TwynPListObject*, int) { ++rows; });
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    const bool loadOnly = argc == 4 && std::strcmp(argv[1], "--load-only") == 0;
    if (argc != 3 && !loadOnly) {
        std::fprintf(stderr, "usage: diff-documents [--load-only] A B\n");
        return 2;
    }
    return RunMeasured([&] {
        TwynPList a, b;
        const auto loadStart = std::chrono::steady_clock::now();
        a.LoadFromFile(QFile::decodeName(argv[argc - 2]));
        b.LoadFromFile(QFile::decodeName(argv[argc - 1]));
        const double loadMs = MillisecondsSince(loadStart);
        if (!a.GetRoot() || !b.GetRoot())
            return Failed(QStringLiteral("nothing loaded"));
        if (loadOnly) {
            std::printf("load_ms=%.3f\n", loadMs);
            return 0;
        }

        TPListComparison comparison;
        const auto diffStart = std::chrono::steady_clock::now();
        ComparePLists(*a.GetRoot(), *b.GetRoot(), comparison);
        const double diffMs = MillisecondsSince(diffStart);

        std::printf("rows_a=%llu rows_b=%llu differences=%llu load_ms=%.3f diff_ms=%.3f\n",
                    static_cast<unsigned long long>(CountRows(a.GetRoot())),
                    static_cast<unsigned long long>(CountRows(b.GetRoot())),
                    static_cast<unsigned long long>(comparison.Differences), loadMs, diffMs);
        return 0;
    });
}
