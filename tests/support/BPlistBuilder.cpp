#include "BPlistBuilder.h"

#include <cstring>

QByteArray BigEndianBytes(quint64 value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xFF);
    return bytes;
}

int BPlistBuilder::Add(const QByteArray& encoding)
{
    FObjects.append(encoding);
    return int(FObjects.size() - 1);
}

QByteArray BPlistBuilder::Marker(quint8 high, quint64 count)
{
    if (count < 15)
        return QByteArray(1, char((high << 4) | count));
    QByteArray bytes(1, char((high << 4) | 0x0F));
    if (count <= 0xFF)
        return bytes + char(0x10) + BigEndianBytes(count, 1);
    if (count <= 0xFFFF)
        return bytes + char(0x11) + BigEndianBytes(count, 2);
    if (count <= 0xFFFFFFFFu)
        return bytes + char(0x12) + BigEndianBytes(count, 4);
    return bytes + char(0x13) + BigEndianBytes(count, 8);
}

QByteArray BPlistBuilder::Int(qint64 value)
{
    if (value >= 0 && value <= 0xFF)
        return char(0x10) + BigEndianBytes(quint64(value), 1);
    if (value >= 0 && value <= 0xFFFF)
        return char(0x11) + BigEndianBytes(quint64(value), 2);
    if (value >= 0 && value <= 0xFFFFFFFFLL)
        return char(0x12) + BigEndianBytes(quint64(value), 4);
    return char(0x13) + BigEndianBytes(quint64(value), 8);
}

QByteArray BPlistBuilder::Real(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    return char(0x23) + BigEndianBytes(bits, 8);
}

QByteArray BPlistBuilder::Date(double secondsSince2001)
{
    quint64 bits;
    std::memcpy(&bits, &secondsSince2001, 8);
    return char(0x33) + BigEndianBytes(bits, 8);
}

QByteArray BPlistBuilder::Utf16(const QString& text)
{
    QByteArray bytes = Marker(0x6, quint64(text.size()));
    for (QChar c : text)
        bytes += BigEndianBytes(c.unicode(), 2);
    return bytes;
}

QByteArray BPlistBuilder::Ref(quint64 index) const { return BigEndianBytes(index, FRefSize); }

QByteArray BPlistBuilder::Array(std::initializer_list<int> refs) const
{
    QByteArray bytes = Marker(0xA, refs.size());
    for (int ref : refs)
        bytes += Ref(quint64(ref));
    return bytes;
}

QByteArray BPlistBuilder::Dict(std::initializer_list<int> keys, std::initializer_list<int> values) const
{
    QByteArray bytes = Marker(0xD, keys.size());
    for (int key : keys)
        bytes += Ref(quint64(key));
    for (int value : values)
        bytes += Ref(quint64(value));
    return bytes;
}

QByteArray BPlistBuilder::Objects() const
{
    QByteArray file("bplist00");
    for (const QByteArray& object : FObjects)
        file += object;
    return file;
}

QByteArray BPlistBuilder::OffsetTableAndTrailer(quint64 tableOffset, quint64 top) const
{
    int offsetSize = 1;
    while (offsetSize < 8 && tableOffset >> (8 * offsetSize))
        ++offsetSize;
    if (OffsetSizeOverride >= 0)
        offsetSize = OffsetSizeOverride;
    QByteArray tail;
    quint64 offset = 8;
    for (const QByteArray& object : FObjects) {
        tail += BigEndianBytes(offset, qMin(offsetSize, 8));
        offset += quint64(object.size());
    }
    tail += QByteArray(6, '\0');
    tail += char(offsetSize);
    tail += char(FRefSize);
    tail += BigEndianBytes(ObjectCountOverride >= 0 ? quint64(ObjectCountOverride) : quint64(FObjects.size()), 8);
    tail += BigEndianBytes(top, 8);
    tail += BigEndianBytes(OffsetTableOffsetOverride >= 0 ? quint64(OffsetTableOffsetOverride) : tableOffset, 8);
    return tail;
}

QByteArray BPlistBuilder::Build(quint64 top) const
{
    const QByteArray objects = Objects();
    return objects + OffsetTableAndTrailer(quint64(objects.size()), top);
}

QByteArray NameAlphaDocument()
{
    BPlistBuilder b;
    b.Add(b.Dict({1}, {2}));
    b.Add(BPlistBuilder::Ascii("Name"));
    b.Add(BPlistBuilder::Ascii("Alpha"));
    return b.Build();
}

QByteArray RepeatedIntArray(quint64 ACount, qint64 AValue)
{
    BPlistBuilder b;
    QByteArray array = BPlistBuilder::Marker(0xA, ACount);
    const QByteArray ref = b.Ref(1);
    for (quint64 i = 0; i < ACount; ++i)
        array += ref;
    b.Add(array);
    b.Add(BPlistBuilder::Int(AValue));
    return b.Build();
}
