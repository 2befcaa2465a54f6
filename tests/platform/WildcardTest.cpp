#include "platform/Wildcard.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(Wildcard, MatchesUnderTheShellRules)
{
    const struct {
        const char16_t* name;
        const char16_t* mask;
        bool matches;
    } cases[] = {
        {u"readme.txt", u"*.txt", true},
        {u"README.TXT", u"*.txt", true},
        {u"readme.txt", u"*.TXT", true},
        {u"\u00C4pfel.txt", u"\u00E4PFEL.*", true},
        {u"a.txt.bak", u"*.txt", false},
        {u"abc", u"a?c", true},
        {u"ac", u"a?c", false},
        {u"abbc", u"a?c", false},
        {u"\U0001D4B3.txt", u"?.txt", true}, // one character outside the basic plane
        {u"abc", u"abc", true},              // no wildcard: the whole name
        {u"abcd", u"abc", false},
        {u"xabc", u"abc", false},
        {u"", u"*", true},
        {u"aXbYc", u"a*b*c", true},
        {u"acb", u"a*b*c", false},
        {u"abcabd", u"*abd", true}, // the star has to take more after a partial match
        {u"a*b", u"a*", true},      // a star in the name is an ordinary character
        {u"backup*x.plist", u"backup*.plist", true},
        {u"a*b", u"a*c", false},
        {u"a?c", u"a?c", true},
        {u"noext", u"*.*", true},
        {u"noext", u"*.", true},
        {u"a.txt", u"*.", false},
        {u"data", u"data.", true},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        const QString mask = QString::fromUtf16(c.mask);
        EXPECT_EQ(MatchesMask(name, mask), c.matches) << name.toStdString() << " / " << mask.toStdString();
    }
}

TEST(Wildcard, ManyStarsDoNotBacktrackExponentially)
{
    const QString name(5000, QLatin1Char('a'));
    EXPECT_FALSE(MatchesMask(name, QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*b")));
    EXPECT_TRUE(MatchesMask(name + 'b', QStringLiteral("*a*a*a*a*a*a*a*a*a*a*a*a*b")));
}

TEST(Wildcard, SplitsAndMatchesMaskLists)
{
    EXPECT_EQ(SplitMaskList(QStringLiteral(" *.txt ; *.plist ;;")), QStringList({"*.txt", "*.plist"}));
    for (const char* everything : {"", "*", " * ", ";;"})
        EXPECT_TRUE(SplitMaskList(QString::fromLatin1(everything)).isEmpty()) << everything;

    const QStringList masks = SplitMaskList(QStringLiteral("*.txt;*.plist"));
    EXPECT_TRUE(MatchesMaskList(QStringLiteral("a.PLIST"), masks));
    EXPECT_FALSE(MatchesMaskList(QStringLiteral("a.bin"), masks));
    EXPECT_TRUE(MatchesMaskList(QStringLiteral("a.bin"), {}));
}
