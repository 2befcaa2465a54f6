#pragma once
// The single-byte "ANSI" code page of the program: Windows-1252. Its five undefined
// bytes (81, 8D, 8F, 90, 9D) map to the code points of the same value, so every byte
// round-trips.

#include <QByteArray>
#include <QString>

// The code point of one byte.
char16_t AnsiCharToUnicode(unsigned char byte);

QString AnsiToUnicode(const char* bytes, qsizetype size);
inline QString AnsiToUnicode(const QByteArray& bytes) { return AnsiToUnicode(bytes.constData(), bytes.size()); }

// Characters the code page cannot hold become '?'.
QByteArray UnicodeToAnsi(const QString& text);
