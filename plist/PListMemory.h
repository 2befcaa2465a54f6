#pragma once
// Memory behind the document tree: a small-object pool for nodes and payloads, and the
// buffer that holds a loaded file's bytes.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

// Fixed-size objects of up to kPoolMaxSize bytes, without the per-object header and
// rounding of the general allocator. Blocks that become empty go back to the system.
// Larger objects come from the general allocator, from 1 MiB up from huge pages of their
// own; PoolFree must be given the size they were allocated with.
// Thread-safe. Sanitizer builds use the general allocator so that they see every object.
// Nodes keep their marker in the top byte of a pointer to another node, so every address
// handed out must leave that byte free: memory that does not is refused with an Exception
// (checked once per block, or per object with the general allocator).
constexpr size_t kPoolMaxSize = 128;
void* PoolAllocate(size_t size);
void PoolFree(void* p, size_t size);

// For containers of the comparison's size: arrays of a megabyte and more sit on huge pages.
template <class T>
struct TPoolAllocator {
    using value_type = T;
    TPoolAllocator() = default;
    template <class U>
    TPoolAllocator(const TPoolAllocator<U>&)
    {
    }
    T* allocate(size_t n) { return static_cast<T*>(PoolAllocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { PoolFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const TPoolAllocator<U>&) const
    {
        return true;
    }
    template <class U>
    bool operator!=(const TPoolAllocator<U>&) const
    {
        return false;
    }
};

// Asks for huge pages behind the whole huge pages within [p, p + size), memory from the
// general allocator that is about to be filled: they are far cheaper to fault in.
void AdviseHugePages(void* p, size_t size);

// The memory this process can still take, in bytes: what the system reports as available,
// within the process's address-space and data limits and its control group's limit.
quint64 AvailableMemory();

// Memory handed out in pieces and given back all at once, when the arena goes. Large
// arenas sit on huge pages, which are far cheaper to fault in. Not thread-safe.
class TPListArena {
public:
    TPListArena() = default;
    ~TPListArena();
    TPListArena(const TPListArena&) = delete;
    TPListArena& operator=(const TPListArena&) = delete;

    // Room for size bytes, aligned to 8; never null.
    char* Allocate(size_t size);

private:
    struct TChunk {
        void* Base;
        size_t Size; // 0: a piece from the general allocator (sanitizer builds)
    };
    void ReserveChunk();
    std::vector<TChunk> FChunks;
    char* FNext = nullptr;
    char* FEnd = nullptr;
    size_t FChunkSize = size_t(64) << 10; // doubles with every chunk, up to kMaxChunkSize
};

// The bytes of a loaded file or stream, read-only, shared by every payload that points
// into them. A large file is mapped rather than copied: pages that are never looked at
// (long data values) cost no memory. Should the file shrink while it is mapped, the
// vanished pages read as zeros instead of ending the process.
class TPListBuffer {
public:
    ~TPListBuffer();
    TPListBuffer(const TPListBuffer&) = delete;
    TPListBuffer& operator=(const TPListBuffer&) = delete;

    const char* Data() const { return FData; }
    quint64 Size() const { return FSize; }
    // A mapped file gives the whole pages within [from, to) back to the system; they are
    // read again from the file when next looked at (a buffer read into memory keeps them).
    void ReleasePages(quint64 from, quint64 to) const;
    // Reads the pages within [from, to) of a mapped file in ahead, in one go rather than
    // one fault at a time.
    void Prefetch(quint64 from, quint64 to) const;
    // Room for values decoded from the bytes while a document is read (an XML property
    // list's), which lives as long as the buffer. Only the reader may call this.
    char* AllocateDecoded(size_t size) const { return FDecoded.Allocate(size); }

    // Takes a copy of the bytes.
    static std::shared_ptr<const TPListBuffer> FromBytes(const char* bytes, quint64 size);
    // Refers to bytes owned elsewhere, which must outlive the buffer.
    static std::shared_ptr<const TPListBuffer> View(const char* bytes, quint64 size);
    // An empty buffer of the given size to be filled by the caller.
    static std::shared_ptr<TPListBuffer> Allocate(quint64 size);
    char* MutableData() { return FOwned.data(); }

    // The most that is read from a pipe or a device: they are held in memory whole.
    static constexpr quint64 kMaxStreamBytes = quint64(256) << 20;
    // What FromFile does with a file that is no regular file (a pipe, a device, a socket).
    enum class TOtherFiles : quint8 {
        Read, // reads it as a stream
        Skip, // reads nothing and returns none
    };
    // Maps or reads a regular file. Opening never waits for a pipe's writer, and what the
    // name stands for is judged on the opened file. Anything else (a pipe, a device) is read
    // unless otherFiles skips it (FromFile then returns none), until it ends, waiting for a
    // writer that is slow, but no further once its first bytes are no property list
    // (DetectPListFileFormat; the buffer then holds just those), and at most maxStreamBytes:
    // beyond that it raises EFileStreamError. A pipe without a writer reads as empty rather
    // than waiting for one. Raises EFOpenError (with the system's reason) when the file
    // cannot be opened, EReadError when it cannot be read.
    static std::shared_ptr<const TPListBuffer> FromFile(const QString& fileName,
                                                        TOtherFiles otherFiles = TOtherFiles::Read,
                                                        quint64 maxStreamBytes = kMaxStreamBytes);

private:
    TPListBuffer() = default;
    const char* FData = nullptr;
    quint64 FSize = 0;
    QByteArray FOwned;
    void* FMapping = nullptr;
    size_t FMappingSize = 0;
    int FGuardSlot = -1;
    mutable TPListArena FDecoded;
};
