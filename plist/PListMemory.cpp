#include "PListMemory.h"

#include "platform/Exceptions.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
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
    char* raw = static_cast<char*>(
        mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + kBlockSize - 1) & ~(kBlockSize - 1));
    if (aligned > raw)
        munmap(raw, size_t(aligned - raw));
    if (char* tail = aligned + kBlockSize; tail < raw + 2 * kBlockSize)
        munmap(tail, size_t(raw + 2 * kBlockSize - tail));
    // A document that fills more than one block is large: let the kernel back the rest
    // with huge pages, which are far cheaper to fault in than 4 KiB ones.
    if (pool.Blocks >= 1)
        madvise(aligned, kBlockSize, MADV_HUGEPAGE);
    ++pool.Blocks;

    TBlock* block = reinterpret_cast<TBlock*>(aligned);
    const size_t header = (sizeof(TBlock) + slotSize - 1) / slotSize * slotSize;
    *block = TBlock{nullptr, nullptr, nullptr, aligned + header, aligned + kBlockSize - slotSize + 1, 0, false};
    return block;
}

} // namespace
#endif

void* PoolAllocate(size_t size)
{
#ifdef LODESTAR_PLAIN_ALLOCATOR
    return ::operator new(size);
#else
    const size_t slot = (size + 7) & ~size_t(7);
    if (slot > kPoolMaxSize)
        return ::operator new(size);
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
        ::operator delete(p);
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
    buffer->FOwned.reset(new char[size ? size : 1]);
    buffer->FData = buffer->FOwned.get();
    buffer->FSize = size;
    return buffer;
}

std::shared_ptr<const TPListBuffer> TPListBuffer::FromBytes(const char* bytes, quint64 size)
{
    std::shared_ptr<TPListBuffer> buffer = Allocate(size);
    if (size)
        std::memcpy(buffer->FOwned.get(), bytes, size);
    return buffer;
}

std::shared_ptr<const TPListBuffer> TPListBuffer::FromFile(const QString& fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    // Non-blocking, so that opening a pipe without a writer cannot hang.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

    if (S_ISREG(info.st_mode) && quint64(info.st_size) >= kMapThreshold) {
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

    // Read it: a regular file by its size (it may shrink meanwhile), anything else until
    // it ends.
    std::shared_ptr<TPListBuffer> buffer;
    quint64 capacity = 0;
    if (S_ISREG(info.st_mode)) {
        capacity = quint64(info.st_size);
        buffer = Allocate(capacity);
    }
    std::string stream;
    quint64 got = 0;
    char chunk[64 * 1024];
    for (;;) {
        char* target = buffer ? buffer->FOwned.get() + got : chunk;
        const size_t room = buffer ? size_t(capacity - got) : sizeof chunk;
        if (buffer && room == 0)
            break;
        const ssize_t n = ::read(fd, target, room);
        if (n > 0) {
            got += quint64(n);
            if (!buffer)
                stream.append(chunk, size_t(n));
        } else if (n == 0 || errno == EAGAIN) {
            break;
        } else if (errno != EINTR) {
            throw EReadError();
        }
    }
    if (!buffer)
        return FromBytes(stream.data(), stream.size());
    buffer->FSize = got;
    return buffer;
}
