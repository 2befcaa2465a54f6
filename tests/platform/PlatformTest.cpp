/*
 * Exercises small platform helpers, each on its own: conversion between bytes and Unicode, memory
 * and file streams, exception texts, and the shortening and repair of text for display. Most cases
 * sit at a boundary, such as bytes without a character, a read past the end, or a cut inside a
 * surrogate pair. The failures are checked by their exception type and message, since callers show
 * these messages to the user.
 */
#include "platform/AnsiCodePage.h"
#include "platform/Exceptions.h"
#include "platform/ShownText.h"
#include "platform/Streams.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(AnsiCodePage, MapsTheWindows1252Page)
{
    // Windows-1252 assigns no character to 0x81, 0x8D, 0x8F, 0x90 and 0x9D; they map to the code
    // of the same number, so these bytes survive a round trip. 0x80 and 0x9F do have characters,
    // with codes outside the byte range.
    const struct {
        unsigned char byte;
        char16_t code;
    } cases[] = {{0x41, u'A'}, {0x80, 0x20AC}, {0x81, 0x81}, {0x8D, 0x8D}, {0x8F, 0x8F},
                 {0x90, 0x90}, {0x9D, 0x9D}, {0x9F, 0x0178}, {0xA0, 0xA0}, {0xE9, 0xE9}, {0xFF, 0xFF}};
    for (const auto& c : cases) {
        const char byte = char(c.byte);
        EXPECT_EQ(AnsiToUnicode(&byte, 1), QString(QChar(c.code))) << int(c.byte);
        EXPECT_EQ(UnicodeToAnsi(QString(QChar(c.code))), QByteArray(1, byte)) << int(c.byte);
    }
    // A character that the page lacks becomes a question mark and does not fail.
    EXPECT_EQ(UnicodeToAnsi(QStringLiteral("\u65E5")), QByteArray("?"));
}

TEST(Streams, ReadBufferFailsWhenTheStreamEndsEarly)
{
    TMemoryStream stream(QByteArray("abc"));
    char buffer[4] = {};
    stream.ReadBuffer(buffer, 2);
    EXPECT_EQ(QByteArray(buffer, 2), QByteArray("ab"));
    try {
        // One byte is left and two are asked for: a short read must throw, not return a partly
        // filled buffer.
        stream.ReadBuffer(buffer, 2);
        FAIL() << "no exception";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.GetMessage(), QStringLiteral("Stream read error"));
    }
}

TEST(Streams, FileStreamReportsOpenFailuresWithTheFileName)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.bin"));
    try {
        TFileStream stream(missing, fmOpenRead | fmShareDenyNone);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        // Only the start is compared, as the reason that follows can vary with the system.
        EXPECT_TRUE(e.GetMessage().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(missing)))
            << e.GetMessage().toStdString();
    }

    const QString path = dir.filePath(QStringLiteral("out.bin"));
    {
        // The inner block closes the file before it is loaded again.
        TFileStream out(path, fmCreate);
        out.WriteBuffer("hello", 5);
    }
    TMemoryStream in;
    in.LoadFromFile(path);
    EXPECT_EQ(in.Bytes(), QByteArray("hello"));
}

TEST(Exceptions, StandardMessages)
{
    EXPECT_EQ(EListError(7).GetMessage(), QStringLiteral("List index out of bounds (7)"));
    EXPECT_EQ(EListError(-1).GetMessage(), QStringLiteral("List index out of bounds (-1)"));
    EXPECT_STREQ(EReadError().what(), "Stream read error");
}

TEST(ShownText, BoundsTextsWithoutSplittingPairsAndReplacesLoneSurrogates)
{
    const QChar ellipsis(0x2026), high(0xD83D), low(0xDE00), fffd(QChar::ReplacementCharacter);
    // The lengths count UTF-16 units. A head of 4 would end between the two halves of the pair, so
    // the cut moves back to 3 and drops the pair whole. With both ends kept, 4 units at the tail
    // would start with a low half, so only "def" stays. A limit of 2 per end leaves 4 units whole.
    const QString pairAtCut = QStringLiteral("abc") + high + low + QStringLiteral("def");
    const struct {
        const char* What;
        QString Got, Expected;
    } cases[] = {
        {"short: whole", HeadText(QStringLiteral("abcd"), 4), QStringLiteral("abcd")},
        {"long: head", HeadText(QStringLiteral("abcdef"), 4), QStringLiteral("abcd") + ellipsis},
        {"a pair at the cut stays whole", HeadText(pairAtCut, 4), QStringLiteral("abc") + ellipsis},
        {"ends: whole", HeadAndTailText(QStringLiteral("abcd"), 2), QStringLiteral("abcd")},
        {"ends: head and tail", HeadAndTailText(QStringLiteral("abcdefg"), 2), QStringLiteral("ab") + ellipsis + QStringLiteral("fg")},
        {"ends: pairs at both cuts", HeadAndTailText(QStringLiteral("abc") + high + low + QStringLiteral("xyz") + high + low + QStringLiteral("def"), 4),
         QStringLiteral("abc") + ellipsis + QStringLiteral("def")},
        {"a pair is kept", ReplaceUnpairedSurrogates(QString(high) + low), QString(high) + low},
        {"lone high, lone low, high at the end",
         ReplaceUnpairedSurrogates(QStringLiteral("a") + high + QStringLiteral("b") + low + high),
         QStringLiteral("a") + fffd + QStringLiteral("b") + fffd + fffd},
        {"reversed pair", ReplaceUnpairedSurrogates(QString(low) + high), QString(fffd) + fffd},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.Got, c.Expected) << c.What;
}
