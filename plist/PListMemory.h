#pragma once
// Memory behind the document tree: a small-object pool for nodes and payloads, and the
// buffer that holds a loaded file's bytes.

#include <QString>

#include <cstddef>
#include <memory>

// Fixed-size objects of up to kPoolMaxSize bytes, without the per-object header and
// rounding of the general allocator. Blocks that become empty go back to the system.
// Thread-safe. Sanitizer builds use the general allocator so that they see every object.
constexpr size_t kPoolMaxSize = 128;
void* PoolAllocate(size_t size);
void PoolFree(void* p, size_t size);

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

    // Takes a copy of the bytes.
    static std::shared_ptr<const TPListBuffer> FromBytes(const char* bytes, quint64 size);
    // An empty buffer of the given size to be filled by the caller.
    static std::shared_ptr<TPListBuffer> Allocate(quint64 size);
    char* MutableData() { return FOwned.get(); }
    // Maps or reads the file. Raises EFOpenError (with the system's reason) when it cannot
    // be opened, EReadError when it cannot be read.
    static std::shared_ptr<const TPListBuffer> FromFile(const QString& fileName);

private:
    TPListBuffer() = default;
    const char* FData = nullptr;
    quint64 FSize = 0;
    std::unique_ptr<char[]> FOwned;
    void* FMapping = nullptr;
    size_t FMappingSize = 0;
    int FGuardSlot = -1;
};
