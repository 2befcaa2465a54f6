#include "Streams.h"

#include "Exceptions.h"

#include <cstring>

TStream::~TStream() = default;

qint64 TStream::GetSize()
{
    const qint64 position = Seek(0, TSeekOrigin::soCurrent);
    const qint64 size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(qint64) { throw EStreamError(QStringLiteral("Stream size cannot be changed")); }

void TStream::ReadBuffer(void* buffer, qint64 count)
{
    if (count > 0 && Read(buffer, count) != count)
        throw EReadError();
}

void TStream::WriteBuffer(const void* buffer, qint64 count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError();
}

qint64 TCustomMemoryStream::Read(void* buffer, qint64 count)
{
    if (count <= 0 || FPosition >= FSize)
        return 0;
    const qint64 n = qMin(count, FSize - FPosition);
    std::memcpy(buffer, FMemory + FPosition, size_t(n));
    FPosition += n;
    return n;
}

qint64 TCustomMemoryStream::Seek(qint64 offset, TSeekOrigin origin)
{
    qint64 base = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = FPosition; break;
    case TSeekOrigin::soEnd: base = FSize; break;
    }
    FPosition = qMax<qint64>(0, base + offset);
    return FPosition;
}

void TCustomMemoryStream::SetPointer(const char* memory, qint64 size)
{
    FMemory = memory;
    FSize = size;
}

TMemoryStream::TMemoryStream(QByteArray bytes) : FBytes(std::move(bytes)) { Sync(); }

void TMemoryStream::Sync() { SetPointer(FBytes.constData(), FBytes.size()); }

qint64 TMemoryStream::Write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    const qint64 end = FPosition + count;
    if (end > FBytes.size())
        FBytes.resize(end);
    std::memcpy(FBytes.data() + FPosition, buffer, size_t(count));
    FPosition = end;
    Sync();
    return count;
}

void TMemoryStream::SetSize(qint64 newSize)
{
    FBytes.resize(qMax<qint64>(0, newSize));
    Sync();
    if (FPosition > FSize)
        FPosition = FSize;
}

void TMemoryStream::Clear()
{
    FBytes.clear();
    FPosition = 0;
    Sync();
}

void TMemoryStream::LoadFromStream(TStream& source)
{
    source.SetPosition(0);
    const qint64 size = source.GetSize();
    FBytes.resize(size);
    Sync();
    source.ReadBuffer(FBytes.data(), size);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const QString& fileName)
{
    TFileStream file(fileName, fmOpenRead | fmShareDenyNone);
    LoadFromStream(file);
}

TFileStream::TFileStream(const QString& fileName, quint32 mode) : FFileName(fileName), FFile(fileName)
{
    if (mode == fmCreate) {
        if (!FFile.open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw EFCreateError(fileName, FFile.errorString());
        return;
    }
    QIODevice::OpenMode qtMode = QIODevice::ReadOnly;
    switch (mode & 0x3) {
    case fmOpenWrite: qtMode = QIODevice::WriteOnly | QIODevice::ExistingOnly; break;
    case fmOpenReadWrite: qtMode = QIODevice::ReadWrite | QIODevice::ExistingOnly; break;
    default: break;
    }
    if (!FFile.open(qtMode))
        throw EFOpenError(fileName, FFile.errorString());
}

TFileStream::~TFileStream() = default;

qint64 TFileStream::Read(void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    const qint64 n = FFile.read(static_cast<char*>(buffer), count);
    return n < 0 ? 0 : n;
}

qint64 TFileStream::Write(const void* buffer, qint64 count)
{
    if (count <= 0)
        return 0;
    const qint64 n = FFile.write(static_cast<const char*>(buffer), count);
    return n < 0 ? 0 : n;
}

qint64 TFileStream::Seek(qint64 offset, TSeekOrigin origin)
{
    qint64 base = 0;
    switch (origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = FFile.pos(); break;
    case TSeekOrigin::soEnd: base = FFile.size(); break;
    }
    FFile.seek(qMax<qint64>(0, base + offset));
    return FFile.pos();
}

void TFileStream::SetSize(qint64 newSize)
{
    if (!FFile.resize(newSize))
        throw EStreamError(FFile.errorString());
}
