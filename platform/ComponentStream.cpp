#include "ComponentStream.h"

#include "AnsiCodePage.h"
#include "Exceptions.h"

#include <QtEndian>

#include <cstring>

namespace {
const char kSignature[4] = {'T', 'P', 'F', '0'};
const quint16 kRcData = 10;
const quint16 kResourceFlags = 0x1030;

EStreamError InvalidStreamFormat() { return EStreamError(QStringLiteral("Invalid stream format")); }
EStreamError InvalidPropertyValue() { return EStreamError(QStringLiteral("Invalid property value")); }

bool IsAscii(const QByteArray& bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}
} // namespace

TValueType StringValueType(const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    if (utf8.size() >= 2 * value.size())
        return vaWString;
    if (IsAscii(utf8))
        return utf8.size() <= 255 ? vaString : vaLString;
    return vaUTF8String;
}

// --- writer ------------------------------------------------------------------------------

void TComponentWriter::WriteSignature() { FStream.WriteBuffer(kSignature, sizeof kSignature); }

void TComponentWriter::WriteStr(const QByteArray& value)
{
    const qsizetype length = qMin<qsizetype>(value.size(), 255);
    WriteByte(quint8(length));
    FStream.WriteBuffer(value.constData(), length);
}

void TComponentWriter::WriteInt32(qint32 value)
{
    const qint32 le = qToLittleEndian(value);
    FStream.WriteBuffer(&le, 4);
}

void TComponentWriter::WriteInteger(qint32 value)
{
    if (value >= -128 && value <= 127) {
        WriteByte(vaInt8);
        WriteByte(quint8(qint8(value)));
    } else if (value >= -32768 && value <= 32767) {
        WriteByte(vaInt16);
        const qint16 le = qToLittleEndian(qint16(value));
        FStream.WriteBuffer(&le, 2);
    } else {
        WriteByte(vaInt32);
        WriteInt32(value);
    }
}

void TComponentWriter::WriteBoolean(bool value) { WriteByte(value ? vaTrue : vaFalse); }

void TComponentWriter::WriteString(const QString& value)
{
    const TValueType type = StringValueType(value);
    WriteByte(type);
    switch (type) {
    case vaWString: {
        WriteInt32(qint32(value.size()));
        QByteArray units(value.size() * 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < value.size(); ++i)
            qToLittleEndian(value.at(i).unicode(), units.data() + 2 * i);
        FStream.WriteBuffer(units.constData(), units.size());
        break;
    }
    case vaString: {
        const QByteArray bytes = value.toUtf8();
        WriteByte(quint8(bytes.size()));
        FStream.WriteBuffer(bytes.constData(), bytes.size());
        break;
    }
    default: {
        const QByteArray bytes = value.toUtf8();
        WriteInt32(qint32(bytes.size()));
        FStream.WriteBuffer(bytes.constData(), bytes.size());
        break;
    }
    }
}

void TComponentWriter::WriteListBegin() { WriteByte(vaList); }

void TComponentWriter::WriteListEnd() { WriteByte(vaNull); }

// --- reader ------------------------------------------------------------------------------

quint8 TComponentReader::ReadByte()
{
    quint8 value = 0;
    FStream.ReadBuffer(&value, 1);
    return value;
}

qint32 TComponentReader::ReadInt32()
{
    qint32 value = 0;
    FStream.ReadBuffer(&value, 4);
    return qFromLittleEndian(value);
}

void TComponentReader::Require(qint64 count)
{
    if (count < 0 || count > FStream.GetSize() - FStream.GetPosition())
        throw EReadError();
}

void TComponentReader::ReadSignature()
{
    char signature[4];
    FStream.ReadBuffer(signature, sizeof signature);
    if (memcmp(signature, kSignature, sizeof signature) != 0)
        throw InvalidStreamFormat();
}

QByteArray TComponentReader::ReadStr()
{
    const quint8 length = ReadByte();
    QByteArray value(length, Qt::Uninitialized);
    FStream.ReadBuffer(value.data(), length);
    return value;
}

TValueType TComponentReader::NextValue()
{
    const TValueType type = ReadValue();
    FStream.Seek(-1, TSeekOrigin::soCurrent);
    return type;
}

TValueType TComponentReader::ReadValue() { return TValueType(ReadByte()); }

qint32 TComponentReader::ReadInteger()
{
    switch (ReadValue()) {
    case vaInt8: return qint8(ReadByte());
    case vaInt16: {
        qint16 value = 0;
        FStream.ReadBuffer(&value, 2);
        return qFromLittleEndian(value);
    }
    case vaInt32: return ReadInt32();
    default: throw InvalidPropertyValue();
    }
}

qint32 TComponentReader::ReadInteger(qint32 AMin, qint32 AMax)
{
    return qBound(AMin, ReadInteger(), AMax);
}

bool TComponentReader::ReadBoolean()
{
    switch (ReadValue()) {
    case vaFalse: return false;
    case vaTrue: return true;
    default: throw InvalidPropertyValue();
    }
}

QString TComponentReader::ReadString()
{
    const TValueType type = ReadValue();
    switch (type) {
    case vaString:
    case vaLString: {
        const qint64 length = type == vaString ? ReadByte() : ReadInt32();
        Require(length);
        QByteArray bytes(length, Qt::Uninitialized);
        FStream.ReadBuffer(bytes.data(), length);
        return AnsiToUnicode(bytes);
    }
    case vaWString: {
        const qint64 count = ReadInt32();
        Require(count * 2);
        QByteArray bytes(count * 2, Qt::Uninitialized);
        FStream.ReadBuffer(bytes.data(), bytes.size());
        QString value(count, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i)
            value[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
        return value;
    }
    case vaUTF8String: {
        const qint64 length = ReadInt32();
        Require(length);
        QByteArray bytes(length, Qt::Uninitialized);
        FStream.ReadBuffer(bytes.data(), length);
        return QString::fromUtf8(bytes);
    }
    default: throw InvalidPropertyValue();
    }
}

void TComponentReader::ReadListBegin()
{
    if (ReadValue() != vaList)
        throw InvalidPropertyValue();
}

void TComponentReader::ReadListEnd()
{
    if (ReadValue() != vaNull)
        throw InvalidPropertyValue();
}

// --- resource header ---------------------------------------------------------------------

qint64 WriteResourceHeader(TStream& AStream, const QString& AResName)
{
    QByteArray header;
    header.append(char(0xFF));
    header.append(char(kRcData & 0xFF)).append(char(kRcData >> 8));
    header.append(AResName.toUpper().toLatin1()).append('\0');
    header.append(char(kResourceFlags & 0xFF)).append(char(kResourceFlags >> 8));
    AStream.WriteBuffer(header.constData(), header.size());
    const qint64 fixupInfo = AStream.GetPosition();
    const qint32 size = 0;
    AStream.WriteBuffer(&size, 4);
    return fixupInfo;
}

void FixupResourceHeader(TStream& AStream, qint64 AFixupInfo)
{
    const qint64 end = AStream.GetPosition();
    const qint32 size = qToLittleEndian(qint32(end - AFixupInfo - 4));
    AStream.SetPosition(AFixupInfo);
    AStream.WriteBuffer(&size, 4);
    AStream.SetPosition(end);
}

void ReadResourceHeader(TStream& AStream)
{
    quint8 head[3];
    AStream.ReadBuffer(head, sizeof head);
    if (head[0] != 0xFF || head[1] != (kRcData & 0xFF) || head[2] != (kRcData >> 8))
        throw InvalidStreamFormat();
    char c = 0;
    do
        AStream.ReadBuffer(&c, 1);
    while (c != '\0');
    quint8 flagsAndSize[6];
    AStream.ReadBuffer(flagsAndSize, sizeof flagsAndSize);
}
