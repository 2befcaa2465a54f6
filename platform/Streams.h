#pragma once
// Byte streams: an abstract seekable stream with read-exactly helpers, a memory
// stream (owned, growable), a read-only view over borrowed memory and a file stream.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream();

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual qint64 Read(void* buffer, qint64 count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual qint64 Write(const void* buffer, qint64 count) = 0;
    // Moves the position and returns the new one. Positions past the end are allowed.
    virtual qint64 Seek(qint64 offset, TSeekOrigin origin) = 0;
    virtual qint64 GetSize();
    virtual void SetSize(qint64 newSize);

    qint64 GetPosition() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(qint64 position) { Seek(position, TSeekOrigin::soBeginning); }

    // Read or write exactly count bytes, or raise EReadError / EWriteError.
    void ReadBuffer(void* buffer, qint64 count);
    void WriteBuffer(const void* buffer, qint64 count);
};

// A stream over a contiguous block of memory; Memory() gives direct access.
class TCustomMemoryStream : public TStream {
public:
    qint64 Read(void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 GetSize() override { return FSize; }

    const char* Memory() const { return FMemory; }

protected:
    void SetPointer(const char* memory, qint64 size);

    const char* FMemory = nullptr;
    qint64 FSize = 0;
    qint64 FPosition = 0;
};

// A growable stream that owns its bytes.
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(QByteArray bytes);

    qint64 Write(const void* buffer, qint64 count) override;
    void SetSize(qint64 newSize) override;
    void Clear();
    void LoadFromStream(TStream& source);
    void LoadFromFile(const QString& fileName);

    const QByteArray& Bytes() const { return FBytes; }

private:
    void Sync();
    QByteArray FBytes;
};

// A read-only stream over memory owned by someone else, who keeps it alive and unchanged.
class TReadOnlyMemoryStream : public TCustomMemoryStream {
public:
    TReadOnlyMemoryStream(const char* memory, qint64 size) { SetPointer(memory, size); }
    qint64 Write(const void*, qint64) override { return 0; }
};

enum TFileMode : quint32 {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// A stream over a file. Opening failures raise EFOpenError / EFCreateError with the
// system's reason. Sharing flags are accepted for the callers' sake; this platform
// never locks files.
class TFileStream : public TStream {
public:
    TFileStream(const QString& fileName, quint32 mode);
    ~TFileStream() override;

    qint64 Read(void* buffer, qint64 count) override;
    qint64 Write(const void* buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 GetSize() override { return FFile.size(); }
    void SetSize(qint64 newSize) override;

    const QString& GetFileName() const { return FFileName; }
    QFile& File() { return FFile; }

private:
    QString FFileName;
    QFile FFile;
};
