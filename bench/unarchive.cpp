// unarchive FILE: loads a keyed archive with our reader, then decodes its object graph
// (plist/PListUnarchive), for scripts/bench. Prints one line:
//   objects=N decode_ms=X
// N counts the decoded graph's nodes; decode_ms times the decoding alone (the load is
// bplist-load's figure). On failure it prints "FAILED <message>" and exits with 1.

#include "platform/Exceptions.h"
#include "plist/PListUnarchive.h"
#include "plist/wynPList.h"

#include <QFile>
#include <QString>

#include <chrono>
#include <cstdio>
#include <new>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: unarchive FILE\n");
        return 2;
    }
    try {
        TwynPList doc;
        doc.LoadFromFile(QFile::decodeName(argv[1]));
        if (!doc.GetRoot())
            throw EPListException(QStringLiteral("not a property list"));
        const auto start = std::chrono::steady_clock::now();
        const TUnarchivedGraph graph(*doc.GetRoot());
        const double decodeMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("objects=%u decode_ms=%.3f\n", graph.GetCount(), decodeMs);
        return 0;
    } catch (const Exception& e) {
        std::printf("FAILED %s\n", e.GetMessage().toUtf8().constData());
    } catch (const std::bad_alloc&) {
        std::printf("FAILED out of memory\n");
    } catch (const std::exception& e) {
        std::printf("FAILED %s\n", e.what());
    }
    return 1;
}
