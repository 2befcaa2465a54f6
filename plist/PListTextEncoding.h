#pragma once
// The Unicode encodings a text property list may be written in, and text in UTF-16 or
// UTF-32 made UTF-8 for a reader that reads UTF-8, remembering where each of its characters
// stands in the file so that a value's bytes are still shown as the file holds them.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

class TPListBuffer;

enum class TPListTextEncoding : quint8 { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

struct TPListByteOrderMark {
    TPListTextEncoding Encoding = TPListTextEncoding::Utf8;
    qsizetype Size = 0; // 0: none
    // bytes are what a pipe has given so far, the start of a mark that more bytes could
    // make another one.
    bool Undecided = false;
};

// The byte-order mark bytes begin with: UTF-8, UTF-16 or UTF-32 in either byte order
// (FF FE 00 00 is UTF-32's, not UTF-16's followed by U+0000). Without one, UTF-8.
TPListByteOrderMark ByteOrderMarkOf(QByteArrayView bytes, bool moreMayFollow = false);

// The bytes of one character (code unit) of an encoding: 1, 2 or 4.
int CodeUnitBytes(TPListTextEncoding encoding);

// The characters of text in encoding as ASCII, every other character as 0x80 and a code
// unit cut off at the end left out: enough for a format's detector to look at first bytes.
QByteArray AsciiOf(QByteArrayView text, TPListTextEncoding encoding);

// Text in UTF-16 or UTF-32 as UTF-8. Made up to its first invalid code unit or its first
// U+0000 (which no property list holds: a zero there ends the text, so a sparse file is not
// made UTF-8 whole); Failure then says what was wrong, and the UTF-8 ends where it was met.
class TPListUtf8Text {
public:
    // The text from start to the end of buffer, whose pages are read in and given back as it
    // is made (a large file is not held twice). Raises std::bad_alloc when the memory left
    // could not hold the UTF-8 text.
    TPListUtf8Text(const TPListBuffer& buffer, quint64 start, TPListTextEncoding encoding);

    const char* Data() const { return FUtf8.constData(); }
    quint64 Size() const { return quint64(FUtf8.size()); }
    // Empty when the whole text was made UTF-8; else "invalid UTF-16 (unit DC00)" and the like.
    const QString& Failure() const { return FFailure; }
    // Where the character that begins at utf8Offset (or the end) stands in the text given.
    quint64 SourceOffset(quint64 utf8Offset) const;

private:
    static constexpr quint64 kBlock = 64;
    QByteArray FUtf8;
    TPListTextEncoding FEncoding;
    // For every kBlock bytes of FUtf8: where its first character that begins within or after
    // them stands in the source.
    std::vector<quint64> FBlockSource;
    QString FFailure;
};
