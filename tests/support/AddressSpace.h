#pragma once
// Limits on the memory of a test's child process (a death test), so that a load that
// would not fit is seen to be refused.

#include "platform/Streams.h"
#include "plist/wynPList.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

// Sets the process's address-space limit to what it uses now plus headroom.
inline void LimitAddressSpace(quint64 headroom)
{
    unsigned long long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = rlim_t(pages * quint64(sysconf(_SC_PAGESIZE)) + headroom);
    setrlimit(RLIMIT_AS, &limit);
}

// For a death test: loads ABytes in a process limited to AHeadroom more memory than it
// uses now, then ends it: with 0 when the document loads, with 3 and the reader's message
// on stderr when it is refused.
[[noreturn]] inline void LoadUnderMemoryLimit(const QByteArray& ABytes, quint64 AHeadroom)
{
    LimitAddressSpace(AHeadroom);
    TwynPList doc;
    TMemoryStream stream(ABytes);
    try {
        doc.LoadFromStream(stream);
    } catch (const EPListException& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::_Exit(3);
    }
    std::_Exit(0);
}
