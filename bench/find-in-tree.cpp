// find-in-tree FILE PATTERN [--regex] [--paths] [--case]: loads a binary property list,
// lays out the tree's rows (every row, as the viewer does) and counts every row the find
// bar would match. Prints one line:
//   rows=N matches=M find_ms=X
// find_ms times preparing the pattern and the full count. On failure it prints
// "FAILED <message>" and exits with 1.

#include "platform/Exceptions.h"
#include "plist/wynPList.h"
#include "views/PListFind.h"
#include "views/PListTreeRows.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

int main(int argc, char** argv)
{
    TPListFindOptions options;
    QString fileName;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--regex") == 0)
            options.RegExp = true;
        else if (std::strcmp(argv[i], "--paths") == 0)
            options.Paths = true;
        else if (std::strcmp(argv[i], "--case") == 0)
            options.MatchCase = true;
        else if (positional == 0 && ++positional)
            fileName = QFile::decodeName(argv[i]);
        else if (positional == 1 && ++positional)
            options.Text = QString::fromLocal8Bit(argv[i]);
        else
            positional = 3;
    }
    if (positional != 2) {
        std::fprintf(stderr, "usage: find-in-tree FILE PATTERN [--regex] [--paths] [--case]\n");
        return 2;
    }
    try {
        TwynPList document;
        document.LoadFromFile(fileName);
        TPListTreeRows rows;
        rows.Build(document.GetRoot());

        const auto start = std::chrono::steady_clock::now();
        TPListFindPattern pattern;
        if (!pattern.SetOptions(options)) {
            std::printf("FAILED %s at offset %lld\n", pattern.GetError().toUtf8().constData(),
                        static_cast<long long>(pattern.GetErrorOffset()));
            return 1;
        }
        const quint32 matches = TPListFindScan::CountMatches(rows, pattern);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("rows=%u matches=%u find_ms=%.3f\n", rows.GetCount(), matches, ms);
        return 0;
    } catch (const Exception& e) {
        std::printf("FAILED %s\n", e.GetMessage().toUtf8().constData());
    } catch (const std::bad_alloc&) {
        std::printf("FAILED out of memory\n");
    }
    return 1;
}
