#pragma once
// Limits on the memory of a test's child process (a death test), so that a load that
// would not fit is seen to be refused.

#include <QtGlobal>

#include <cstdio>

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
