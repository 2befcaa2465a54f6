// Finding rows: the pattern (plain, case, regular expression, paths), the sliced count, and
// the find bar over a real tree (incremental search, wrap, options, a bad pattern, matches
// in collapsed subtrees and in embedded documents).

#include "views/PListFind.h"
#include "views/PListFindBar.h"
#include "views/PListTree.h"

#include "app/PListLang.h"
#include "platform/gui/ElidedLabel.h"
#include "platform/wynLang.h"
#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/KeyedArchive.h"

#include <QCheckBox>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace {

std::unique_ptr<TwynPList> LoadDocument(const QTemporaryDir& dir, const QByteArray& bytes)
{
    const QString path = dir.filePath(QStringLiteral("archive.bplist"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    auto document = std::make_unique<TwynPList>();
    document->LoadFromFile(path);
    return document;
}

TPListFindOptions Options(const QString& text, bool matchCase = false, bool regExp = false, bool paths = false)
{
    TPListFindOptions options;
    options.Text = text;
    options.MatchCase = matchCase;
    options.RegExp = regExp;
    options.Paths = paths;
    return options;
}

class FindPattern : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Doc = LoadDocument(Dir, KeyedArchive());
        Rows.Build(Doc->GetRoot());
        ASSERT_EQ(Rows.GetCount(), 21u);
    }
    QTemporaryDir Dir;
    std::unique_ptr<TwynPList> Doc;
    TPListTreeRows Rows;
};

} // namespace

TEST_F(FindPattern, CountsEveryRowTheOptionsMatch)
{
    const struct {
        TPListFindOptions Options;
        quint32 Matches;
    } cases[] = {
        {Options(QStringLiteral("root")), 2},          // names, the embedded document's too
        {Options(QStringLiteral("inner")), 2},         // a name and a value, any case
        {Options(QStringLiteral("inner"), false, false, true), 8}, // the data row and all below it
        {Options(QStringLiteral("$")), 10},
        {Options(QStringLiteral("ALPHA")), 1},
        {Options(QStringLiteral("ALPHA"), true), 0},
        {Options(QStringLiteral("Alpha"), true), 1},
        {Options(QStringLiteral("^alpha\\s"), false, true), 1},
        {Options(QStringLiteral("^alpha\\s"), true, true), 0},
        {Options(QStringLiteral("x*"), false, true), 1}, // empty matches do not count
        {Options(QStringLiteral("\\\\UID:root$"), false, true, true), 2},
        {Options(QString()), 0},
        {Options(QStringLiteral("no such text")), 0},
    };
    for (const auto& c : cases) {
        TPListFindPattern pattern;
        ASSERT_TRUE(pattern.SetOptions(c.Options)) << c.Options.Text.toStdString();
        EXPECT_EQ(TPListFindScan::CountMatches(Rows, pattern), c.Matches) << c.Options.Text.toStdString();
    }
}

TEST_F(FindPattern, ABadRegularExpressionGivesPcreMessageAndOffset)
{
    TPListFindPattern pattern;
    EXPECT_FALSE(pattern.SetOptions(Options(QStringLiteral("ab(c"), false, true)));
    EXPECT_TRUE(pattern.GetError().contains(QStringLiteral("parenthesis"))) << pattern.GetError().toStdString();
    EXPECT_EQ(pattern.GetErrorOffset(), 4);
    EXPECT_FALSE(pattern.CanMatch());
    EXPECT_EQ(TPListFindScan::CountMatches(Rows, pattern), 0u);
    // Offsets count characters, not UTF-8 bytes.
    EXPECT_FALSE(pattern.SetOptions(Options(QStringLiteral("äö[a"), false, true)));
    EXPECT_EQ(pattern.GetErrorOffset(), 4);
    // The same text as plain text is fine.
    EXPECT_TRUE(pattern.SetOptions(Options(QStringLiteral("ab(c"))));
}

TEST_F(FindPattern, ASlicedScanFromAnyRowFindsTheSameMatchesInRowOrder)
{
    TPListFindPattern pattern;
    ASSERT_TRUE(pattern.SetOptions(Options(QStringLiteral("$"))));
    const quint32 all = TPListFindScan::CountMatches(Rows, pattern);
    for (quint32 start : {0u, 6u, 20u}) {
        TPListFindScan scan;
        scan.Start(Rows, pattern, start);
        int slices = 0;
        while (!scan.Step(3))
            ++slices;
        EXPECT_GT(slices, 3);
        const std::vector<quint32>& matches = scan.GetMatches();
        ASSERT_EQ(matches.size(), all);
        EXPECT_TRUE(std::is_sorted(matches.begin(), matches.end()));
        // The first match found is the first at or after the start, wrapping.
        const auto first = std::lower_bound(matches.begin(), matches.end(), start);
        EXPECT_EQ(scan.GetFirstMatch(), first == matches.end() ? matches.front() : *first) << start;
        EXPECT_EQ(scan.IndexOf(matches[2]), 2);
        EXPECT_EQ(scan.IndexOf(3), -1);
    }
}

// Names and values are tested on their stored bytes where that is quicker; the answer must
// be the one the rendered texts give.
TEST(FindPatternTexts, MatchesAsTheRenderedTextsDo)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    BPlistBuilder b;
    b.Add(b.Array({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18}));
    b.Add(BPlistBuilder::Ascii("Plain ASCII text 42"));
    b.Add(BPlistBuilder::Ascii("Caf\xe9 \xc4pfel \x8a")); // Windows-1252
    b.Add(BPlistBuilder::Utf16(QStringLiteral("Grüße ÄÖÜ ſ K 12")));
    b.Add(BPlistBuilder::Int(-1234567));
    b.Add(BPlistBuilder::Int(4200000000LL));
    b.Add(BPlistBuilder::Real(0.5));
    b.Add(BPlistBuilder::Real(-1.25e20));
    b.Add(BPlistBuilder::Date(123456789.5));
    b.Add(BPlistBuilder::Bool(true));
    b.Add(BPlistBuilder::Data(QByteArray("\x01\xab", 2)));
    b.Add(BPlistBuilder::Uid("\x2a"));
    b.Add(b.Dict({13, 15}, {1, 2}));
    b.Add(BPlistBuilder::Ascii("Key\r\nline"));
    b.Add(BPlistBuilder::Real(0.0 / 0.0));
    b.Add(BPlistBuilder::Utf16(QStringLiteral("lone ") + QChar(0xD800)));
    // Dates without a calendar form show their bytes in hex: 7FF8000000000000 and so on.
    b.Add(BPlistBuilder::Date(std::numeric_limits<double>::quiet_NaN()));
    b.Add(BPlistBuilder::Date(-std::numeric_limits<double>::infinity()));
    b.Add(BPlistBuilder::Date(1e300));
    const std::unique_ptr<TwynPList> doc = LoadDocument(dir, b.Build());
    TPListTreeRows rows;
    rows.Build(doc->GetRoot());

    const char16_t* needles[] = {u"a", u"A", u"ascii", u"é", u"É", u"äpfel", u"Š", u"š", u"k", u"s", u"ß",
                                 u"-", u"12", u"4200", u"0.5", u"E", u"e2", u"2004", u":", u" ", u"true",
                                 u"AB", u"2A", u"NAN", u"nan", u"\n", u"line", u"7FF8", u"7ff8", u"FFF0", u"7E3"};
    for (const char16_t* needle : needles) {
        for (const bool matchCase : {false, true}) {
            TPListFindPattern pattern;
            ASSERT_TRUE(pattern.SetOptions(Options(QString::fromUtf16(needle), matchCase)));
            const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
            for (quint32 row = 0; row < rows.GetCount(); ++row) {
                const TwynPListObject* node = rows.GetObject(row);
                const QString text = QString::fromUtf16(needle);
                const bool expected = node->GetNameAsString().contains(text, cs) || node->GetDataAsString().contains(text, cs);
                EXPECT_EQ(pattern.MatchesNode(node), expected)
                    << QString::fromUtf16(needle).toStdString() << " case " << matchCase << " row " << row << " "
                    << node->GetDataAsString().toStdString();
            }
        }
    }

    // Regular expressions: reals and dates are left out only when a character every match
    // needs cannot occur in them.
    const char16_t* patterns[] = {u"w", u"E\\d", u"^-?\\d", u"N.N", u"2\\d{3}", u":", u"x|5", u"ä", u"[a-z]e",
                                  u"F8", u"F{3}0", u"^7E"};
    for (const char16_t* text : patterns) {
        for (const bool matchCase : {false, true}) {
            TPListFindPattern pattern;
            ASSERT_TRUE(pattern.SetOptions(Options(QString::fromUtf16(text), matchCase, true)));
            const auto reference = TRegExpPattern::Compile(QString::fromUtf16(text), !matchCase);
            for (quint32 row = 0; row < rows.GetCount(); ++row) {
                const TwynPListObject* node = rows.GetObject(row);
                const auto matches = [&reference](const QString& s) {
                    return !s.isEmpty() && reference->Matches(TRuleSubject(s).GetUtf8());
                };
                EXPECT_EQ(pattern.MatchesNode(node), matches(node->GetNameAsString()) || matches(node->GetDataAsString()))
                    << QString::fromUtf16(text).toStdString() << " case " << matchCase << " row " << row;
            }
        }
    }

    // Paths as the rules see them, and their subjects for regular expressions.
    TPListPathWalker walker(true);
    for (quint32 row = 0; row < rows.GetCount(); ++row) {
        const TwynPListObject* node = rows.GetObject(row);
        EXPECT_EQ(walker.PathOf(node), node->GetPath()) << row;
        EXPECT_EQ(walker.GetUtf8(), TRuleSubject(node->GetPath()).GetUtf8()) << row;
    }
    // Out of order too.
    EXPECT_EQ(walker.PathOf(rows.GetObject(3)), rows.GetObject(3)->GetPath());
    EXPECT_EQ(walker.GetUtf8(), TRuleSubject(rows.GetObject(3)->GetPath()).GetUtf8());
}

// --- the find bar over a tree --------------------------------------------------------------

namespace {

class FindBar : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        wynLangFinalize();
        wynLangInitialize();
        PListLangInitialize();
        SetLanguage(1033);
        Doc = LoadDocument(Dir, KeyedArchive());
        Tree.resize(400, 300);
        Tree.SetPList(Doc.get());
        Bar.SetTree(&Tree);
        Bar.ReloadLang(); // made before the table was laid down again
    }
    void TearDown() override { wynLangFinalize(); }

    void WaitForCount()
    {
        for (int i = 0; i < 1000 && Bar.IsCounting(); ++i)
            QCoreApplication::processEvents();
        ASSERT_FALSE(Bar.IsCounting());
    }
    QString Status() const { return Bar.GetStatusLabel()->text(); }
    quint32 Focused() const { return Tree.GetFocusedTreeRow(); }
    void FieldKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Bar.GetField(), Qt::Key(key), modifiers);
    }

    QTemporaryDir Dir;
    std::unique_ptr<TwynPList> Doc;
    TPListTree Tree;
    TPListFindBar Bar;
};

} // namespace

TEST_F(FindBar, TypingSearchesFromTheFocusedRowAndCountsEveryMatch)
{
    Tree.ShowTreeRow(5);
    Bar.OpenBar();
    EXPECT_TRUE(Bar.isVisible());
    EXPECT_EQ(Status(), QString());

    // "$" first matches at the focused row itself; "$o" narrows it to $objects.
    QTest::keyClicks(Bar.GetField(), QStringLiteral("$"));
    WaitForCount();
    EXPECT_EQ(Focused(), 5u);
    EXPECT_EQ(Status(), QStringLiteral("4 of 10"));
    QTest::keyClicks(Bar.GetField(), QStringLiteral("o"));
    WaitForCount();
    EXPECT_EQ(Focused(), 15u); // from row 5 on, the embedded $objects comes first
    EXPECT_EQ(Status(), QStringLiteral("2 of 2"));
    // Deleting a letter searches again from where the search began.
    FieldKey(Qt::Key_Backspace);
    WaitForCount();
    EXPECT_EQ(Focused(), 5u);

    QTest::keyClicks(Bar.GetField(), QStringLiteral("zz"));
    WaitForCount();
    EXPECT_EQ(Status(), QStringLiteral("No matches"));
    EXPECT_EQ(Focused(), 5u);
}

TEST_F(FindBar, EnterAndShiftEnterWrapAroundAndSaySo)
{
    Tree.ShowTreeRow(0);
    Bar.OpenBar();
    QTest::keyClicks(Bar.GetField(), QStringLiteral("root"));
    WaitForCount();
    EXPECT_EQ(Focused(), 3u);
    EXPECT_EQ(Status(), QStringLiteral("1 of 2"));
    FieldKey(Qt::Key_Return);
    EXPECT_EQ(Focused(), 14u);
    EXPECT_EQ(Status(), QStringLiteral("2 of 2"));
    FieldKey(Qt::Key_Return);
    EXPECT_EQ(Focused(), 3u);
    EXPECT_TRUE(Status().startsWith(QStringLiteral("1 of 2 "))) << Status().toStdString();
    EXPECT_TRUE(Status().contains(QStringLiteral("wrapped"))) << Status().toStdString();
    FieldKey(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), 14u);
    EXPECT_TRUE(Status().contains(QStringLiteral("wrapped")));
    EXPECT_TRUE(Bar.FindPrevious());
    EXPECT_EQ(Focused(), 3u);
    EXPECT_EQ(Status(), QStringLiteral("1 of 2"));

    // Finds go into the tree's history.
    Tree.GoBack();
    EXPECT_EQ(Focused(), 14u);

    // Escape closes the bar; the found row stays focused.
    FieldKey(Qt::Key_Escape);
    EXPECT_FALSE(Bar.isVisible());
    EXPECT_EQ(Focused(), 14u);
}

TEST_F(FindBar, OptionsAndABadPattern)
{
    Bar.resize(1000, Bar.sizeHint().height());
    Bar.OpenBar();
    QCoreApplication::processEvents();
    QTest::keyClicks(Bar.GetField(), QStringLiteral("ALPHA"));
    WaitForCount();
    EXPECT_EQ(Focused(), 18u);
    EXPECT_EQ(Status(), QStringLiteral("1 of 1"));
    Bar.GetMatchCaseBox()->setChecked(true);
    WaitForCount();
    EXPECT_EQ(Status(), QStringLiteral("No matches"));
    Bar.GetMatchCaseBox()->setChecked(false);

    // The options carry their mnemonics.
    EXPECT_TRUE(Bar.GetMatchCaseBox()->text().contains(QStringLiteral("&c")));
    EXPECT_TRUE(Bar.GetRegExpBox()->text().startsWith(QStringLiteral("&R")));
    EXPECT_TRUE(Bar.GetPathsBox()->text().startsWith(QStringLiteral("&P")));
    EXPECT_EQ(Bar.GetField()->accessibleName(), QStringLiteral("Find:"));

    Bar.GetRegExpBox()->setChecked(true);
    Bar.GetField()->setText(QStringLiteral("alpha ("));
    EXPECT_TRUE(Status().contains(QStringLiteral("missing closing parenthesis"))) << Status().toStdString();
    EXPECT_TRUE(Status().contains(QStringLiteral("at offset 7"))) << Status().toStdString();
    EXPECT_FALSE(Bar.CanFind());
    EXPECT_FALSE(Bar.FindNext());

    Bar.GetField()->setText(QStringLiteral("\\\\UID:root$"));
    Bar.GetPathsBox()->setChecked(true);
    WaitForCount();
    EXPECT_EQ(Status(), QStringLiteral("1 of 2"));
    EXPECT_EQ(Focused(), 3u);
}

TEST_F(FindBar, AMatchInACollapsedSubtreeOrAnEmbeddedDocumentIsShown)
{
    Tree.ShowTreeRow(0);
    Tree.SetRowExpanded(10, false); // the data value holding the embedded archive
    Tree.SetRowExpanded(4, false);  // $objects
    ASSERT_EQ(Tree.GetRowCount(), 5);
    Bar.OpenBar();
    QTest::keyClicks(Bar.GetField(), QStringLiteral("inner text"));
    WaitForCount();
    EXPECT_EQ(Focused(), 17u);
    EXPECT_GE(Tree.GetFocusedRow(), 0); // shown: its ancestors were expanded
    EXPECT_EQ(Tree.GetRowCount(), 21);
    EXPECT_EQ(Status(), QStringLiteral("1 of 1"));

    // A new document starts the count again over its rows.
    Tree.SetPList(nullptr);
    Tree.SetPList(Doc.get());
    QCoreApplication::processEvents();
    WaitForCount();
    EXPECT_EQ(Status(), QStringLiteral("Matches: 1"));
}

// A regular expression that backtracks at length ends on PCRE2's limits, wherever it is
// tested: the scan stops at that row and says which one, the bar says so and finds nothing.
TEST_F(FindBar, APatternTooCostlyForARowStopsTheSearchThere)
{
    // [ "ab", "aaa...!" x 300, "a" ]: rows 0 (the array), 1, 2 .. 301, 302.
    const int costly = 300;
    BPlistBuilder b(2);
    QByteArray array = BPlistBuilder::Marker(0xA, costly + 2) + b.Ref(1);
    for (int i = 0; i < costly; ++i)
        array += b.Ref(2);
    array += b.Ref(3);
    b.Add(array);
    b.Add(BPlistBuilder::Ascii("ab"));
    b.Add(BPlistBuilder::Ascii(QByteArray(40, 'a') + '!'));
    b.Add(BPlistBuilder::Ascii("a"));
    const std::unique_ptr<TwynPList> doc = LoadDocument(Dir, b.Build());
    TPListTreeRows rows;
    rows.Build(doc->GetRoot());
    ASSERT_EQ(rows.GetCount(), quint32(costly + 3));

    TPListFindPattern pattern;
    ASSERT_TRUE(pattern.SetOptions(Options(QStringLiteral("(a+)+$|^ab$"), false, true)));
    EXPECT_EQ(pattern.TestNode(rows.GetObject(2)), TRegExpMatch::TooCostly);
    EXPECT_FALSE(pattern.MatchesNode(rows.GetObject(2)));
    TPListFindScan scan;
    scan.Start(rows, pattern, 0);
    int steps = 0;
    while (!scan.Step(1))
        ++steps;
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(scan.GetTooCostlyRow(), 2u);
    EXPECT_EQ(scan.GetMatches(), std::vector<quint32>{1}); // "ab", found before it
    // From a later row the first costly one in scan order ends it.
    scan.Start(rows, pattern, 150);
    EXPECT_TRUE(scan.Step(1000));
    EXPECT_EQ(scan.GetTooCostlyRow(), 150u);
    EXPECT_TRUE(scan.GetMatches().empty());

    Tree.SetPList(doc.get());
    Tree.ShowTreeRow(0);
    Bar.OpenBar();
    Bar.GetRegExpBox()->setChecked(true);
    Bar.GetField()->setText(QStringLiteral("(a+)+$"));
    WaitForCount();
    EXPECT_EQ(Status(), QStringLiteral("Pattern too costly at row 3"));
    EXPECT_FALSE(Bar.CanFind());
    EXPECT_FALSE(Bar.FindNext());
    EXPECT_EQ(Focused(), 0u);
    // Another pattern searches afresh.
    Bar.GetField()->setText(QStringLiteral("^a$"));
    WaitForCount();
    EXPECT_EQ(Status(), QStringLiteral("1 of 1"));
    EXPECT_EQ(Focused(), quint32(costly + 2));
}

// The bar's size never follows its message: a long one (a PCRE2 error on a long pattern)
// is cut short in what is left beside the field, which keeps at least 25 characters.
TEST_F(FindBar, ALongMessageIsCutShortAndNeverWidensTheBar)
{
    Bar.resize(600, Bar.sizeHint().height());
    Bar.OpenBar();
    Bar.GetRegExpBox()->setChecked(true);
    Bar.GetField()->setText(QStringLiteral("alpha"));
    QCoreApplication::processEvents();
    const QSize hint = Bar.sizeHint();
    const QSize minimum = Bar.minimumSizeHint();
    EXPECT_LE(minimum.width(), 450);

    Bar.GetField()->setText(QString(150, QLatin1Char('(')) + QStringLiteral("alpha"));
    QCoreApplication::processEvents();
    const QString message = Status();
    ASSERT_TRUE(message.contains(QStringLiteral("missing closing parenthesis"))) << message.toStdString();
    EXPECT_EQ(Bar.sizeHint(), hint);
    EXPECT_EQ(Bar.minimumSizeHint(), minimum);
    EXPECT_EQ(Bar.width(), 600);
    const QString shown = Bar.GetStatusLabel()->GetShownText();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), message.size());

    // The field is never squeezed below 25 characters; the options give way first.
    const int chars25 = 25 * Bar.GetField()->fontMetrics().averageCharWidth();
    EXPECT_GE(Bar.GetField()->width(), chars25);
    Bar.resize(minimum.width() + 120, hint.height());
    QCoreApplication::processEvents();
    EXPECT_GE(Bar.GetField()->width(), chars25);
    // Short of room, the options show their mnemonic letters alone, named in full.
    EXPECT_EQ(Bar.GetMatchCaseBox()->text(), QStringLiteral("&C"));
    EXPECT_EQ(Bar.GetMatchCaseBox()->accessibleName(), QStringLiteral("Match case"));
    EXPECT_EQ(Bar.sizeHint(), hint);
    Bar.resize(hint.width() + 200, hint.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(Bar.GetMatchCaseBox()->text(), QStringLiteral("Mat&ch case"));
}

TEST_F(FindBar, OptionMnemonicsKeepTheFocusInTheField)
{
    Bar.OpenBar();
    Bar.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Bar));
    QTest::keyClicks(Bar.GetField(), QStringLiteral("al"));
    const std::pair<Qt::Key, QCheckBox*> options[] = {
        {Qt::Key_C, Bar.GetMatchCaseBox()}, {Qt::Key_R, Bar.GetRegExpBox()}, {Qt::Key_P, Bar.GetPathsBox()}};
    for (const auto& [key, box] : options) {
        QTest::keyClick(Bar.GetField(), key, Qt::AltModifier);
        EXPECT_TRUE(box->isChecked()) << box->text().toStdString();
        EXPECT_TRUE(Bar.GetField()->hasFocus()) << box->text().toStdString();
        QTest::keyClick(Bar.GetField(), key, Qt::AltModifier);
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    }
    // Typing goes on into the field.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pha"));
    EXPECT_EQ(Bar.GetField()->text(), QStringLiteral("alpha"));
}
