#pragma once
// Persistent objects and the byte-coded component stream they are saved in: a "TPF0"
// signature, the class and component names, then properties as a name followed by a
// tagged value, ended by a zero byte. Resource files wrap such a stream in a 16-bit
// resource header (type RCDATA, named by the upper-case class name).
//
// The reader raises an EStreamError (or EReadError at the end of the data) on anything
// it does not understand; it never allocates more than the stream still holds.

#include "Streams.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Base of objects that can copy themselves from another one. ASource may be nullptr;
// what a class makes of a source of another class is up to it.
class TPersistent {
public:
    virtual ~TPersistent() = default;
    virtual void Assign(const TPersistent* ASource) = 0;
};

enum TValueType : quint8 {
    vaNull = 0,
    vaList = 1,
    vaInt8 = 2,
    vaInt16 = 3,
    vaInt32 = 4,
    vaString = 6,
    vaFalse = 8,
    vaTrue = 9,
    vaLString = 12,
    vaWString = 18,
    vaUTF8String = 20,
};

// Picks the tag a string is written with: vaWString when its UTF-8 form needs at least
// two bytes per UTF-16 unit (the empty string included), else vaString / vaLString when
// it is all ASCII, else vaUTF8String.
TValueType StringValueType(const QString& value);

class TComponentWriter {
public:
    explicit TComponentWriter(TStream& AStream) : FStream(AStream) {}

    void WriteSignature();
    // A length byte and at most 255 bytes.
    void WriteStr(const QByteArray& value);
    void WritePropName(const QString& name) { WriteStr(name.toUtf8()); }
    void WriteInteger(qint32 value);
    void WriteBoolean(bool value);
    void WriteString(const QString& value);
    void WriteListBegin();
    void WriteListEnd();

private:
    void WriteByte(quint8 value) { FStream.WriteBuffer(&value, 1); }
    void WriteInt32(qint32 value);

    TStream& FStream;
};

class TComponentReader {
public:
    explicit TComponentReader(TStream& AStream) : FStream(AStream) {}

    void ReadSignature();
    QByteArray ReadStr();
    // The next value's tag, without consuming it.
    TValueType NextValue();
    TValueType ReadValue();
    qint32 ReadInteger();
    // An integer value brought into [AMin, AMax].
    qint32 ReadInteger(qint32 AMin, qint32 AMax);
    bool ReadBoolean();
    QString ReadString();
    void ReadListBegin();
    bool EndOfList() { return NextValue() == vaNull; }
    void ReadListEnd();

private:
    quint8 ReadByte();
    qint32 ReadInt32();
    // Checks that count bytes are left before anything that large is allocated.
    void Require(qint64 count);

    TStream& FStream;
};

// The 16-bit resource header around a component stream. WriteResourceHeader leaves the
// size open and returns where it lies; FixupResourceHeader fills it in once the stream
// has been written.
qint64 WriteResourceHeader(TStream& AStream, const QString& AResName);
void FixupResourceHeader(TStream& AStream, qint64 AFixupInfo);
// Skips the header, checking that it is an RCDATA resource with a numeric type.
void ReadResourceHeader(TStream& AStream);
