#include "PListMemory.h"

#include "PListFormat.h"
#include "platform/Exceptions.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <new>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define LODESTAR_PLAIN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LODESTAR_PLAIN_ALLOCATOR 1
#endif
#endif

Q_CORE_EXPORT QString qt_error_string(int errorCode);

// ---------------------------------------------------------------------------------------
// Small-object pool

namespace {

// Nodes keep their marker in the top byte of the owner's address.
constexpr uintptr_t kFirstAddressBeyondNodes = uintptr_t(1) << 56;

void CheckAddressesFitNodes(const void* begin, size_t size)
{
    if (reinterpret_cast<uintptr_t>(begin) + size > kFirstAddressBeyondNodes)
        throw Exception(QStringLiteral("The system handed out memory at address %1, beyond the 56 bits that "
                                       "document nodes can point to")
                            .arg(reinterpret_cast<quintptr>(begin), 0, 16));
}

constexpr size_t kHugePageSize = size_t(2) << 20;

// Fresh memory of size bytes (a multiple of kHugePageSize) aligned to kHugePageSize, so
// that huge pages can back it.
void* MapHugePageAligned(size_t size)
{
    char* raw = static_cast<char*>(
        mmap(nullptr, size + kHugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    char* aligned =
        reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kHugePageSize - 1) & ~(kHugePageSize - 1));
    if (aligned > raw)
        munmap(raw, size_t(aligned - raw));
    if (char* tail = aligned + size; tail < raw + size + kHugePageSize)
        munmap(tail, size_t(raw + size + kHugePageSize - tail));
    return aligned;
}

} // namespace

#ifndef LODESTAR_PLAIN_ALLOCATOR
namespace {

class TSpinLock {
public:
    void lock()
    {
        while (FFlag.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { FFlag.clear(std::memory_order_release); }

private:
    std::atomic_flag FFlag = ATOMIC_FLAG_INIT;
};

// Objects of one size live in 2 MiB blocks aligned to their size, so the block of an
// object is found from its address. A block hands out never-used slots first, then
// freed ones.
constexpr size_t kBlockSize = size_t(2) << 20;
constexpr size_t kFirstBlockUse = size_t(256) << 10;

struct TBlock {
    TBlock* Next;
    TBlock* Prev;
    void* FreeList;
    char* Bump;
    char* End;
    size_t Live;
    bool InPartialList;
};

struct TSizePool {
    TSpinLock Lock;
    TBlock* Partial = nullptr; // blocks with room, the one in use first
    size_t Blocks = 0;
};

TSizePool gPools[kPoolMaxSize / 8 + 1];

void Unlink(TSizePool& pool, TBlock* block)
{
    if (block->Prev)
        block->Prev->Next = block->Next;
    else
        pool.Partial = block->Next;
    if (block->Next)
        block->Next->Prev = block->Prev;
    block->Next = block->Prev = nullptr;
    block->InPartialList = false;
}

void PushFront(TSizePool& pool, TBlock* block)
{
    block->Prev = nullptr;
    block->Next = pool.Partial;
    if (pool.Partial)
        pool.Partial->Prev = block;
    pool.Partial = block;
    block->InPartialList = true;
}

TBlock* NewBlock(TSizePool& pool, size_t slotSize)
{
    char* aligned = static_cast<char*>(MapHugePageAligned(kBlockSize));
    try {
        CheckAddressesFitNodes(aligned, kBlockSize);
    } catch (...) {
        munmap(aligned, kBlockSize);
        throw;
    }
    // A size's first block hands out only its first kFirstBlockUse bytes, in small pages, so
    // that a small document costs little memory. A document that needs more is large: the
    // kernel backs the blocks after that with huge pages, which are far cheaper to fault in
    // than 4 KiB ones (a huge page needs a block whose small pages were never touched).
    const size_t use = pool.Blocks == 0 ? kFirstBlockUse : kBlockSize;
    if (pool.Blocks >= 1)
        madvise(aligned, kBlockSize, MADV_HUGEPAGE);
    ++pool.Blocks;

    TBlock* block = reinterpret_cast<TBlock*>(aligned);
    const size_t header = (sizeof(TBlock) + slotSize - 1) / slotSize * slotSize;
    *block = TBlock{nullptr, nullptr, nullptr, aligned + header, aligned + use - slotSize + 1, 0, false};
    return block;
}

// Objects too large for a pool, such as the child lists of large containers, which double
// as they grow: from kLargeSize up on huge pages of their own, since fresh small pages cost
// a fault each.
constexpr size_t kLargeSize = size_t(1) << 20;

size_t LargeMappingSize(size_t size) { return (size + kHugePageSize - 1) & ~(kHugePageSize - 1); }

void* AllocateLarge(size_t size)
{
    if (size < kLargeSize)
        return ::operator new(size);
    void* p = MapHugePageAligned(LargeMappingSize(size));
    madvise(p, LargeMappingSize(size), MADV_HUGEPAGE);
    return p;
}

void FreeLarge(void* p, size_t size)
{
    if (size < kLargeSize)
        ::operator delete(p);
    else
        munmap(p, LargeMappingSize(size));
}

} // namespace
#endif

void* PoolAllocate(size_t size)
{
#ifdef LODESTAR_PLAIN_ALLOCATOR
    void* p = ::operator new(size);
    try {
        CheckAddressesFitNodes(p, size);
    } catch (...) {
        ::operator delete(p);
        throw;
    }
    return p;
#else
    const size_t slot = (size + 7) & ~size_t(7);
    if (slot > kPoolMaxSize)
        return AllocateLarge(size);
    TSizePool& pool = gPools[slot / 8];
    std::lock_guard<TSpinLock> guard(pool.Lock);
    TBlock* block = pool.Partial;
    if (!block) {
        block = NewBlock(pool, slot);
        PushFront(pool, block);
    }
    void* p;
    if (block->FreeList) {
        p = block->FreeList;
        block->FreeList = *static_cast<void**>(p);
    } else {
        p = block->Bump;
        block->Bump += slot;
    }
    ++block->Live;
    if (!block->FreeList && block->Bump >= block->End)
        Unlink(pool, block);
    return p;
#endif
}

void AdviseHugePages(void* p, size_t size)
{
#ifdef LODESTAR_PLAIN_ALLOCATOR
    (void)p;
    (void)size;
#else
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + kHugePageSize - 1) & ~(kHugePageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(kHugePageSize - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), size_t(end - begin), MADV_HUGEPAGE);
#endif
}

void PoolFree(void* p, size_t size)
{
#ifdef LODESTAR_PLAIN_ALLOCATOR
    ::operator delete(p);
    (void)size;
#else
    if (!p)
        return;
    const size_t slot = (size + 7) & ~size_t(7);
    if (slot > kPoolMaxSize) {
        FreeLarge(p, size);
        return;
    }
    TSizePool& pool = gPools[slot / 8];
    std::lock_guard<TSpinLock> guard(pool.Lock);
    TBlock* block = reinterpret_cast<TBlock*>(reinterpret_cast<uintptr_t>(p) & ~(kBlockSize - 1));
    *static_cast<void**>(p) = block->FreeList;
    block->FreeList = p;
    --block->Live;
    if (!block->InPartialList)
        PushFront(pool, block);
    // Keep one empty block per size for the next document; return the others.
    if (block->Live == 0 && (block->Next || block->Prev)) {
        Unlink(pool, block);
        --pool.Blocks;
        munmap(block, kBlockSize);
    }
#endif
}

// ---------------------------------------------------------------------------------------
// Memory left

namespace {

// The first line of a small system file, or "" when it cannot be read.
std::string ReadLine(const std::string& path)
{
    std::string line;
    if (FILE* file = std::fopen(path.c_str(), "re")) {
        char buffer[4096];
        if (std::fgets(buffer, sizeof buffer, file))
            line = buffer;
        std::fclose(file);
    }
    return line;
}

// The number after "label" on a line of a file such as /proc/meminfo ("MemAvailable:
// 1234 kB") or a control group's memory.stat ("inactive_file 1234").
bool FindNumber(const std::string& path, const char* label, quint64& value)
{
    bool found = false;
    if (FILE* file = std::fopen(path.c_str(), "re")) {
        char line[256];
        const size_t length = std::strlen(label);
        while (!found && std::fgets(line, sizeof line, file)) {
            unsigned long long number;
            if (std::strncmp(line, label, length) == 0 && std::sscanf(line + length, " %llu", &number) == 1) {
                value = number;
                found = true;
            }
        }
        std::fclose(file);
    }
    return found;
}

// What the process's control group still allows, counting reclaimable file pages as free;
// ~0 when it sets no limit or cannot be read.
quint64 ControlGroupHeadroom()
{
    std::string v2Path, v1Path;
    if (FILE* file = std::fopen("/proc/self/cgroup", "re")) {
        char line[4096];
        while (std::fgets(line, sizeof line, file)) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (text.rfind("0::", 0) == 0)
                v2Path = "/sys/fs/cgroup" + text.substr(3);
            else if (const size_t at = text.find(":memory:"); at != std::string::npos)
                v1Path = "/sys/fs/cgroup/memory" + text.substr(at + 8);
        }
        std::fclose(file);
    }
    const auto headroom = [](const std::string& dir, const char* limitFile, const char* usageFile,
                             const char* inactiveLabel) -> quint64 {
        const std::string limitText = ReadLine(dir + limitFile);
        const std::string usageText = ReadLine(dir + usageFile);
        if (limitText.empty() || usageText.empty() || limitText.rfind("max", 0) == 0)
            return ~quint64(0);
        const quint64 limit = std::strtoull(limitText.c_str(), nullptr, 10);
        quint64 usage = std::strtoull(usageText.c_str(), nullptr, 10);
        quint64 inactive = 0;
        if (FindNumber(dir + "/memory.stat", inactiveLabel, inactive))
            usage -= qMin(usage, inactive);
        return limit > usage ? limit - usage : 0;
    };
    quint64 result = ~quint64(0);
    if (!v2Path.empty())
        result = qMin(result, headroom(v2Path, "/memory.max", "/memory.current", "inactive_file"));
    if (!v1Path.empty())
        result = qMin(result, headroom(v1Path, "/memory.limit_in_bytes", "/memory.usage_in_bytes", "total_inactive_file"));
    return result;
}

} // namespace

quint64 AvailableMemory()
{
    quint64 available = ~quint64(0);
    quint64 kilobytes;
    if (FindNumber("/proc/meminfo", "MemAvailable:", kilobytes))
        available = kilobytes * 1024;

    // The process's own limits, against what it uses of them already.
    unsigned long long sizePages = 0, residentPages, sharedPages, textPages, libraryPages, dataPages = 0;
    const std::string statm = ReadLine("/proc/self/statm");
    std::sscanf(statm.c_str(), "%llu %llu %llu %llu %llu %llu", &sizePages, &residentPages, &sharedPages, &textPages,
                &libraryPages, &dataPages);
    const quint64 pageSize = quint64(sysconf(_SC_PAGESIZE));
    const auto limitHeadroom = [&](int resource, quint64 used) {
        struct rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            available = qMin<quint64>(available, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
    };
    limitHeadroom(RLIMIT_AS, sizePages * pageSize);
    limitHeadroom(RLIMIT_DATA, dataPages * pageSize);

    return qMin(available, ControlGroupHeadroom());
}

// ---------------------------------------------------------------------------------------
// Guard for mapped files: a page that vanished because the file shrank is replaced by a
// page of zeros instead of killing the process with SIGBUS.

namespace {

constexpr int kGuardSlots = 64;
std::atomic<uintptr_t> gGuardBegin[kGuardSlots];
std::atomic<uintptr_t> gGuardEnd[kGuardSlots];
struct sigaction gPreviousBusAction;

void OnBusError(int signal, siginfo_t* info, void* context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (int i = 0; i < kGuardSlots; ++i) {
        const uintptr_t begin = gGuardBegin[i].load(std::memory_order_acquire);
        if (begin && address >= begin && address < gGuardEnd[i].load(std::memory_order_acquire)) {
            const uintptr_t pageSize = uintptr_t(sysconf(_SC_PAGESIZE));
            void* page = reinterpret_cast<void*>(address & ~(pageSize - 1));
            if (mmap(page, pageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED)
                return;
        }
    }
    // Not ours: behave as if this handler had never been installed.
    if (gPreviousBusAction.sa_flags & SA_SIGINFO) {
        gPreviousBusAction.sa_sigaction(signal, info, context);
    } else if (gPreviousBusAction.sa_handler != SIG_DFL && gPreviousBusAction.sa_handler != SIG_IGN) {
        gPreviousBusAction.sa_handler(signal);
    } else {
        ::signal(SIGBUS, SIG_DFL); // the faulting access repeats and ends the process
    }
}

int RegisterGuard(const void* begin, size_t size)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &gPreviousBusAction);
    });
    for (int i = 0; i < kGuardSlots; ++i) {
        uintptr_t expected = 0;
        // Claim the slot with a marker, then publish the real range.
        if (gGuardBegin[i].compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            gGuardEnd[i].store(reinterpret_cast<uintptr_t>(begin) + size, std::memory_order_release);
            gGuardBegin[i].store(reinterpret_cast<uintptr_t>(begin), std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void UnregisterGuard(int slot)
{
    gGuardEnd[slot].store(0, std::memory_order_release);
    gGuardBegin[slot].store(0, std::memory_order_release);
}

// Files from this size on are mapped; smaller ones are read.
constexpr quint64 kMapThreshold = quint64(1) << 20;

} // namespace

// ---------------------------------------------------------------------------------------
// Arena

namespace {
constexpr size_t kMaxChunkSize = size_t(32) << 20;
} // namespace

TPListArena::~TPListArena()
{
    for (const TChunk& chunk : FChunks) {
        if (chunk.Size)
            munmap(chunk.Base, chunk.Size);
        else
            ::operator delete(chunk.Base);
    }
}

void TPListArena::ReserveChunk()
{
    // Room for one more before its memory is taken, so that adding it cannot fail; the
    // list grows by doubling, since sanitizer builds add one a piece.
    if (FChunks.size() == FChunks.capacity())
        FChunks.reserve(2 * FChunks.size() + 8);
}

char* TPListArena::Allocate(size_t size)
{
    size = (std::max<size_t>(size, 1) + 7) & ~size_t(7); // an empty piece has an address of its own too
#ifdef LODESTAR_PLAIN_ALLOCATOR
    // Sanitizer builds: one allocation a piece, so that every overrun is seen.
    ReserveChunk();
    void* piece = ::operator new(size);
    FChunks.push_back({piece, 0});
    return static_cast<char*>(piece);
#endif
    if (size_t(FEnd - FNext) >= size) {
        char* p = FNext;
        FNext += size;
        return p;
    }
    // A piece larger than a quarter of the largest chunk gets memory of its own; the rest
    // of the current chunk stays in use.
    const bool own = size > kMaxChunkSize / 4;
    while (FChunkSize < size)
        FChunkSize *= 2;
    const size_t want = own ? size : FChunkSize;
    ReserveChunk();
    TChunk chunk;
    if (want >= kHugePageSize) {
        chunk.Size = (want + kHugePageSize - 1) & ~(kHugePageSize - 1);
        chunk.Base = MapHugePageAligned(chunk.Size);
        madvise(chunk.Base, chunk.Size, MADV_HUGEPAGE);
    } else {
        chunk.Size = want;
        chunk.Base = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (chunk.Base == MAP_FAILED)
            throw std::bad_alloc();
    }
    FChunks.push_back(chunk);
    char* base = static_cast<char*>(chunk.Base);
    if (own)
        return base;
    FNext = base + size;
    FEnd = base + chunk.Size;
    FChunkSize = std::min(FChunkSize * 2, kMaxChunkSize);
    return base;
}

// ---------------------------------------------------------------------------------------
// Buffer

TPListBuffer::~TPListBuffer()
{
    if (FMapping) {
        if (FGuardSlot >= 0)
            UnregisterGuard(FGuardSlot);
        munmap(FMapping, FMappingSize);
    }
}

std::shared_ptr<TPListBuffer> TPListBuffer::Allocate(quint64 size)
{
    std::shared_ptr<TPListBuffer> buffer(new TPListBuffer);
    buffer->FOwned = QByteArray(qsizetype(size), Qt::Uninitialized);
    buffer->FData = buffer->FOwned.constData();
    buffer->FSize = size;
    return buffer;
}

std::shared_ptr<const TPListBuffer> TPListBuffer::FromBytes(const char* bytes, quint64 size)
{
    std::shared_ptr<TPListBuffer> buffer = Allocate(size);
    if (size)
        std::memcpy(buffer->MutableData(), bytes, size);
    return buffer;
}

void TPListBuffer::ReleasePages(quint64 from, quint64 to) const
{
    if (!FMapping)
        return;
    const quint64 page = quint64(sysconf(_SC_PAGESIZE));
    const quint64 first = (from + page - 1) / page * page;
    const quint64 last = std::min(to, quint64(FMappingSize)) / page * page;
    if (first < last)
        madvise(static_cast<char*>(FMapping) + first, size_t(last - first), MADV_DONTNEED);
}

void TPListBuffer::Prefetch(quint64 from, quint64 to) const
{
    if (!FMapping)
        return;
    const quint64 page = quint64(sysconf(_SC_PAGESIZE));
    const quint64 first = from / page * page;
    const quint64 last = std::min(to, quint64(FMappingSize));
    // Best effort: older kernels do not know the advice, and pages past a shrunken
    // file's end fail here rather than raising a signal.
    if (first < last)
        madvise(static_cast<char*>(FMapping) + first, size_t(last - first), MADV_POPULATE_READ);
}

std::shared_ptr<const TPListBuffer> TPListBuffer::View(const char* bytes, quint64 size)
{
    std::shared_ptr<TPListBuffer> buffer(new TPListBuffer);
    buffer->FData = bytes;
    buffer->FSize = size;
    return buffer;
}

namespace {

// Reads a regular file by the size it had when opened (it may shrink meanwhile).
std::shared_ptr<const TPListBuffer> ReadRegularFile(int fd, quint64 size)
{
    std::shared_ptr<TPListBuffer> buffer = TPListBuffer::Allocate(size);
    quint64 got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buffer->MutableData() + got, size_t(size - got));
        if (n > 0)
            got += quint64(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            throw EReadError();
    }
    return got == size ? buffer : TPListBuffer::FromBytes(buffer->Data(), got);
}

// Reads a pipe or device until it ends: blocking, so that a writer that is slow to start
// is waited for, but no further once its first bytes are no property list.
QByteArray ReadStream(int fd, const QString& fileName, quint64 maxBytes)
{
    QByteArray bytes;
    qsizetype got = 0;
    bool formatKnown = false;
    for (;;) {
        const qsizetype room = qsizetype(qMin<quint64>(64 * 1024, maxBytes + 1 - quint64(got)));
        if (bytes.size() < got + room)
            bytes.resize(qsizetype(qMin<quint64>(quint64(qMax(2 * bytes.size(), got + room)), maxBytes + 1)));
        const ssize_t n = ::read(fd, bytes.data() + got, size_t(room));
        if (n > 0) {
            got += n;
            if (quint64(got) > maxBytes)
                throw EFileStreamError(
                    QStringLiteral("\"%1\" holds more than %2 MiB, the most that is read from a pipe or device")
                        .arg(fileName)
                        .arg(maxBytes >> 20));
            if (!formatKnown) {
                const TPListFileFormat format = DetectPListFileFormat(QByteArrayView(bytes.constData(), got), true);
                if (format == TPListFileFormat::NotPList)
                    break;
                formatKnown = format != TPListFileFormat::Undecided;
            }
        } else if (n == 0) {
            break;
        } else if (errno == EAGAIN) {
            pollfd ready{fd, POLLIN, 0};
            ::poll(&ready, 1, -1);
        } else if (errno != EINTR) {
            throw EReadError();
        }
    }
    bytes.resize(got);
    return bytes;
}

} // namespace

std::shared_ptr<const TPListBuffer> TPListBuffer::FromFile(const QString& fileName, TOtherFiles otherFiles,
                                                           quint64 maxStreamBytes)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Non-blocking, so that opening a pipe without a writer cannot hang; reads block.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw EFOpenError(fileName, qt_error_string(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat info;
    if (fstat(fd, &info) != 0)
        throw EFOpenError(fileName, qt_error_string(errno));
    if (S_ISDIR(info.st_mode))
        throw EFOpenError(fileName, qt_error_string(EISDIR));
    if (!S_ISREG(info.st_mode) && otherFiles == TOtherFiles::Skip)
        return nullptr;
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
        throw EFOpenError(fileName, qt_error_string(errno));

    if (!S_ISREG(info.st_mode)) {
        std::shared_ptr<TPListBuffer> buffer(new TPListBuffer);
        buffer->FOwned = ReadStream(fd, fileName, maxStreamBytes);
        buffer->FData = buffer->FOwned.constData();
        buffer->FSize = quint64(buffer->FOwned.size());
        return buffer;
    }

    if (quint64(info.st_size) >= kMapThreshold) {
        const size_t size = size_t(info.st_size);
        void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapping != MAP_FAILED) {
            const int slot = RegisterGuard(mapping, size);
            if (slot >= 0) {
                std::shared_ptr<TPListBuffer> buffer(new TPListBuffer);
                buffer->FMapping = mapping;
                buffer->FMappingSize = size;
                buffer->FGuardSlot = slot;
                buffer->FData = static_cast<const char*>(mapping);
                buffer->FSize = size;
                return buffer;
            }
            munmap(mapping, size);
        }
    }
    return ReadRegularFile(fd, quint64(info.st_size));
}
