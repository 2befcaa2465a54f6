#pragma once
// Writes small binary property lists for tests: objects are given by their encodings
// (marker and what follows), so damaged files are as easy to write as good ones.

#include <QByteArray>
#include <QString>
#include <QVector>

#include "QtPrinters.h"

#include <initializer_list>

class BPlistBuilder {
public:
    explicit BPlistBuilder(int refSize = 1) : FRefSize(refSize) {}

    // Appends an object; returns its index.
    int Add(const QByteArray& encoding);

    // Encodings.
    static QByteArray Marker(quint8 high, quint64 count); // marker with a count, extended when >= 15
    static QByteArray Int(qint64 value);                 // the shortest of 1, 2, 4 or 8 bytes
    static QByteArray Real(double value);
    static QByteArray Date(double secondsSince2001);
    static QByteArray Bool(bool value) { return QByteArray(1, value ? '\x09' : '\x08'); }
    static QByteArray Ascii(const QByteArray& text) { return Marker(0x5, quint64(text.size())) + text; }
    static QByteArray Utf16(const QString& text);
    static QByteArray Data(const QByteArray& bytes) { return Marker(0x4, quint64(bytes.size())) + bytes; }
    static QByteArray Uid(const QByteArray& bytes) { return char(0x80 + bytes.size() - 1) + bytes; }
    QByteArray Array(std::initializer_list<int> refs) const;
    QByteArray Dict(std::initializer_list<int> keys, std::initializer_list<int> values) const;
    QByteArray Ref(quint64 index) const; // one object reference of the builder's size

    // The whole file; the top object is the given index (default: the first).
    QByteArray Build(quint64 top = 0) const;
    // The file in two parts, for files with a gap between them (a hole, say): the
    // signature with the objects, and the offset table with the trailer, for an offset
    // table that starts at tableOffset.
    QByteArray Objects() const;
    QByteArray OffsetTableAndTrailer(quint64 tableOffset, quint64 top = 0) const;

    // Trailer values to write instead of the computed ones (for damaged files).
    int OffsetSizeOverride = -1;
    qint64 ObjectCountOverride = -1;
    qint64 OffsetTableOffsetOverride = -1;

private:
    int FRefSize;
    QVector<QByteArray> FObjects;
};

// Big-endian bytes of a number.
QByteArray BigEndianBytes(quint64 value, int size);

// An array of ACount integers that all refer to one AValue: a document of many rows, made
// in little time and space.
QByteArray RepeatedIntArray(quint64 ACount, qint64 AValue);

// { Name = "Alpha" }: a small document with one named value.
QByteArray NameAlphaDocument();
