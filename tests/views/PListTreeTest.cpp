#include "views/PListTree.h"

#include "app/PListLang.h"
#include "platform/wynLang.h"
#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/MessageBoxSpy.h"
#include "support/ShownAsText.h"
#include "views/PListTreeColors.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolTip>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

struct TListener : IPListTreeClient {
    TListener(std::vector<std::pair<int, TwynPListObject*>>& log, int id) : Log(log), Id(id) {}
    void OnSelectPListObject(TwynPListObject* AObject) override { Log.push_back({Id, AObject}); }
    std::vector<std::pair<int, TwynPListObject*>>& Log;
    int Id;
};

// Rows in pre-order:
//   0 Dictionary              (root)
//   1   AnsiString  Name      "Alpha"
//   2   Array       Items
//   3     Integer             10
//   4     Integer             20
//   5   Dictionary  Empty
QByteArray SmallDocument()
{
    BPlistBuilder b;
    b.Add(b.Dict({1, 2, 3}, {4, 5, 8}));
    b.Add(BPlistBuilder::Ascii("Name"));
    b.Add(BPlistBuilder::Ascii("Items"));
    b.Add(BPlistBuilder::Ascii("Empty"));
    b.Add(BPlistBuilder::Ascii("Alpha"));
    b.Add(b.Array({6, 7}));
    b.Add(BPlistBuilder::Int(10));
    b.Add(BPlistBuilder::Int(20));
    b.Add(b.Dict({}, {}));
    return b.Build();
}

// Arrays nested three deep, three entries each: 1 + 3 + 9 + 27 rows.
QByteArray NestedDocument()
{
    BPlistBuilder b;
    b.Add(b.Array({1, 2, 3}));
    for (int i = 0; i < 3; ++i)
        b.Add(b.Array({4, 5, 6}));
    for (int i = 0; i < 3; ++i)
        b.Add(b.Array({7, 7, 7}));
    b.Add(BPlistBuilder::Int(1));
    return b.Build();
}

class PListTreeTest : public ::testing::Test {
protected:
    TwynPList& Load(const QByteArray& bytes)
    {
        const QString path = Dir.filePath(QStringLiteral("doc.bplist"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        Doc = std::make_unique<TwynPList>();
        try {
            Doc->LoadFromFile(path);
        } catch (const EPListWrongSignatureException&) {
            // a document without a root, as the source hands it on
        }
        return *Doc;
    }

    void AddRule(const QString& line) { (new TPListRule(&Rules))->SetAsString(line); }

    // The tool tip the mouse resting on a cell brings up, as it reads on screen (empty for
    // none). The tree is shown with every column too narrow for its text.
    QString ToolTipOf(int row, int column)
    {
        for (int i = 0; i < 4; ++i)
            Tree.GetHeader()->resizeSection(i, 30);
        Tree.resize(400, 300);
        Tree.show();
        QToolTip::hideText();
        const QPoint at(Tree.GetHeader()->sectionViewportPosition(column) + 25, row * Tree.GetRowHeight() + 2);
        QHelpEvent help(QEvent::ToolTip, at, Tree.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(Tree.viewport(), &help);
        return QToolTip::isVisible() ? ShownAsText(QToolTip::text()) : QString();
    }

    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&Tree, &press);
    }

    QTemporaryDir Dir;
    std::unique_ptr<TwynPList> Doc;
    TPListRuleSource Rules;
    TPListTree Tree;
    std::vector<std::pair<int, TwynPListObject*>> Log;
};

} // namespace

TEST_F(PListTreeTest, RebuildShowsEveryNodeInPreOrderExpanded)
{
    Tree.SetPList(&Load(SmallDocument()));
    const TwynPListObject* root = Doc->GetRoot();
    const std::vector<const TwynPListObject*> expected = {
        root, root->GetItems(0), root->GetItems(1), root->GetItems(1)->GetItems(0), root->GetItems(1)->GetItems(1),
        root->GetItems(2)};
    ASSERT_EQ(Tree.GetRowCount(), int(expected.size()));
    for (int row = 0; row < Tree.GetRowCount(); ++row) {
        EXPECT_EQ(Tree.GetRowObject(row), expected[size_t(row)]) << row;
        EXPECT_TRUE(Tree.IsRowExpanded(row)) << row;
    }
    EXPECT_EQ(Tree.GetCellText(0, 0), QStringLiteral("Dictionary"));
    EXPECT_EQ(Tree.GetCellText(1, 1), QStringLiteral("Name"));
    EXPECT_EQ(Tree.GetCellText(1, 2), QStringLiteral("Alpha"));
    EXPECT_EQ(Tree.GetCellText(4, 2), QStringLiteral("20"));
    EXPECT_EQ(Tree.GetFocusedRow(), -1);

    // Column captions follow the language table.
    SetLangText(QStringLiteral("TableHeaderValue"), QStringLiteral("Wert"));
    ReloadLangClients();
    EXPECT_EQ(Tree.GetHeader()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Wert"));

    // A document without a root, or none, leaves the tree empty.
    Tree.SetPList(&Load("not a property list"));
    ASSERT_EQ(Doc->GetRoot(), nullptr);
    EXPECT_EQ(Tree.GetRowCount(), 0);
    Tree.SetPList(nullptr);
    EXPECT_EQ(Tree.GetRowCount(), 0);
}

TEST_F(PListTreeTest, CollapsingHidesSubtreesAndKeepsTheRestInOrder)
{
    Tree.SetPList(&Load(NestedDocument()));
    ASSERT_EQ(Tree.GetRowCount(), 40);

    // The rows shown must equal a walk of the document that skips collapsed subtrees.
    std::set<const TwynPListObject*> collapsed;
    const auto check = [&] {
        std::vector<const TwynPListObject*> shown;
        std::function<void(const TwynPListObject*)> walk = [&](const TwynPListObject* node) {
            shown.push_back(node);
            if (!collapsed.count(node))
                for (int i = 0; i < node->GetCount(); ++i)
                    walk(node->GetItems(i));
        };
        walk(Doc->GetRoot());
        ASSERT_EQ(Tree.GetRowCount(), int(shown.size()));
        for (int row = 0; row < Tree.GetRowCount(); ++row)
            ASSERT_EQ(Tree.GetRowObject(row), shown[size_t(row)]) << row;
    };
    const auto setExpanded = [&](const TwynPListObject* node, bool expanded) {
        for (int row = 0; row < Tree.GetRowCount(); ++row) {
            if (Tree.GetRowObject(row) == node) {
                Tree.SetRowExpanded(row, expanded);
                if (expanded)
                    collapsed.erase(node);
                else
                    collapsed.insert(node);
                return;
            }
        }
        FAIL() << "row not shown";
    };
    const TwynPListObject* root = Doc->GetRoot();
    // Inner rows first, then their parent, then the parent again: the inner ones stay collapsed.
    setExpanded(root->GetItems(0)->GetItems(1), false);
    check();
    setExpanded(root->GetItems(2)->GetItems(0), false);
    setExpanded(root->GetItems(2)->GetItems(2), false);
    check();
    setExpanded(root->GetItems(2), false);
    check();
    setExpanded(root->GetItems(2), true);
    check();
    setExpanded(root->GetItems(1)->GetItems(2), false);
    setExpanded(root->GetItems(0)->GetItems(1), true);
    check();

    // "*" expands everything below the focused row.
    Tree.SetFocusedCell(0, 0);
    Key(Qt::Key_Asterisk);
    EXPECT_EQ(Tree.GetRowCount(), 40);
}

TEST_F(PListTreeTest, KeyboardMovesExpandsAndCollapses)
{
    Tree.SetPList(&Load(SmallDocument()));
    Tree.resize(400, 300);
    Tree.SetFocusedCell(2, 0); // Items
    Key(Qt::Key_Left);         // collapses
    EXPECT_FALSE(Tree.IsRowExpanded(2));
    EXPECT_EQ(Tree.GetRowCount(), 4);
    Key(Qt::Key_Right); // expands
    EXPECT_EQ(Tree.GetRowCount(), 6);
    Key(Qt::Key_Right); // nothing left to expand: next column
    EXPECT_EQ(Tree.GetFocusedColumn(), 1);
    Key(Qt::Key_Down);
    EXPECT_EQ(Tree.GetFocusedRow(), 3);
    Key(Qt::Key_Left); // a leaf: previous column, then the parent
    Key(Qt::Key_Left);
    EXPECT_EQ(Tree.GetFocusedRow(), 2);
    EXPECT_EQ(Tree.GetFocusedColumn(), 0);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Tree.GetFocusedRow(), 5);
    Key(Qt::Key_Home);
    EXPECT_EQ(Tree.GetFocusedRow(), 0);
    // "-" folds the row and everything below it, "+" unfolds one level, "*" all of them.
    Key(Qt::Key_Minus);
    EXPECT_EQ(Tree.GetRowCount(), 1);
    Key(Qt::Key_Plus);
    EXPECT_EQ(Tree.GetRowCount(), 4);
    EXPECT_FALSE(Tree.IsRowExpanded(2));
    Key(Qt::Key_Asterisk);
    EXPECT_EQ(Tree.GetRowCount(), 6);

    // Collapsing the row above the focus moves the focus onto it.
    Tree.SetFocusedCell(4, 2);
    TListener listener(Log, 1);
    Tree.AddClient(&listener);
    Log.clear();
    Tree.SetRowExpanded(2, false);
    EXPECT_EQ(Tree.GetFocusedRow(), 2);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].second, Doc->GetRoot()->GetItems(1));
    Tree.RemoveClient(&listener);
}

TEST_F(PListTreeTest, MouseFocusesTheCellAndTogglesBranches)
{
    Tree.SetPList(&Load(SmallDocument()));
    Tree.resize(500, 300);
    const auto click = [&](int row, QPoint at, QEvent::Type type = QEvent::MouseButtonPress) {
        const QPoint pos(at.x(), row * Tree.GetRowHeight() + Tree.GetRowHeight() / 2);
        QMouseEvent event(type, pos, Tree.viewport()->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(Tree.viewport(), &event);
    };
    QHeaderView* header = Tree.GetHeader();
    click(3, QPoint(header->sectionPosition(2) + 5, 0));
    EXPECT_EQ(Tree.GetFocusedRow(), 3);
    EXPECT_EQ(Tree.GetFocusedColumn(), 2);

    // The Items row (depth 1) has its sign in the second indentation step of column 0.
    const int indent = Tree.style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, &Tree);
    click(2, QPoint(indent + indent / 2, 0));
    EXPECT_FALSE(Tree.IsRowExpanded(2));
    EXPECT_EQ(Tree.GetRowCount(), 4);
    EXPECT_EQ(Tree.GetFocusedRow(), 2); // the focused row was inside
    click(2, QPoint(indent + indent / 2, 0));
    EXPECT_EQ(Tree.GetRowCount(), 6);

    // A double click on a row with children toggles it too.
    click(0, QPoint(header->sectionPosition(1) + 5, 0), QEvent::MouseButtonDblClick);
    EXPECT_EQ(Tree.GetRowCount(), 1);
}

TEST_F(PListTreeTest, FirstMatchingRuleGivesColoursAndComment)
{
    AddRule(QStringLiteral(R"("0","nothing matches this","000000FF","20000000","never")"));
    AddRule(QStringLiteral(R"("1","Items$","000000FF","0000FF00","the items")"));
    AddRule(QStringLiteral(R"("1","Array:Items$","00FF0000","20000000","later rule")"));
    AddRule(QStringLiteral(R"("1","\\Integer:$","20000000","00FF0000","a number")"));
    Tree.SetRuleSource(&Rules);
    Tree.SetPList(&Load(SmallDocument()));

    const struct {
        int Row;
        int Rule; // -1: none
        QString Comment;
    } cases[] = {
        {0, -1, QString()},
        {1, -1, QString()},
        {2, 1, QStringLiteral("the items")}, // also matches rule 2
        {3, 3, QStringLiteral("a number")},
        {4, 3, QStringLiteral("a number")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        EXPECT_EQ(Tree.GetRowRule(c.Row), c.Rule < 0 ? nullptr : Rules.GetRules(c.Rule));
        EXPECT_EQ(Tree.GetCellText(c.Row, 3), c.Comment);
    }

    // Painted: the background fills every cell of the row, the Comment cell included;
    // a row without a rule keeps the view's own background.
    Tree.resize(600, 300);
    const QImage image = Tree.viewport()->grab().toImage();
    const int commentX = Tree.GetHeader()->sectionViewportPosition(3) + Tree.GetHeader()->sectionSize(3) - 3;
    const auto pixelOf = [&](int row) { return image.pixelColor(commentX, row * Tree.GetRowHeight() + 2); };
    EXPECT_EQ(pixelOf(2), QColor(0, 255, 0));
    EXPECT_EQ(pixelOf(3), QColor(0, 0, 255));
    EXPECT_EQ(pixelOf(1), Tree.palette().color(QPalette::Base));

    // Changing a rule rebuilds: the focus is gone and the listeners are told none.
    Tree.SetFocusedCell(2, 0);
    TListener listener(Log, 1);
    Tree.AddClient(&listener);
    Log.clear();
    Rules.GetRules(1)->SetComment(QStringLiteral("changed"));
    EXPECT_EQ(Tree.GetFocusedRow(), -1);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].second, nullptr);
    EXPECT_EQ(Tree.GetCellText(2, 3), QStringLiteral("changed"));
    Tree.RemoveClient(&listener);

    // Without rules no row has a rule or a comment.
    Tree.SetRuleSource(nullptr);
    EXPECT_EQ(Tree.GetRowCount(), 6);
    EXPECT_EQ(Tree.GetRowRule(2), nullptr);
    EXPECT_TRUE(Tree.GetCellText(2, 3).isEmpty());
}

TEST_F(PListTreeTest, ListenersHearTheFocusLastRegisteredFirst)
{
    Tree.SetPList(&Load(SmallDocument()));
    TListener a(Log, 1), b(Log, 2), c(Log, 3);
    Tree.AddClient(&a);
    Tree.AddClient(&b);
    EXPECT_TRUE(Log.empty()); // nothing focused: nothing to tell

    TwynPListObject* name = Doc->GetRoot()->GetItems(0);
    Tree.SetFocusedCell(1, 0);
    Tree.SetFocusedCell(1, 2); // a column change repeats the object
    Tree.SetFocusedCell(1, 2); // no change, no call
    using TCalls = std::vector<std::pair<int, TwynPListObject*>>;
    EXPECT_EQ(Log, (TCalls{{2, name}, {1, name}, {2, name}, {1, name}}));
    EXPECT_EQ(Tree.GetFocusedObject(), name);
    Log.clear();

    Tree.AddClient(&c); // told the focused value at once
    Tree.RemoveClient(&a); // told none before it leaves
    EXPECT_EQ(Log, (TCalls{{3, name}, {1, nullptr}}));
    Log.clear();

    Tree.SetFocusedCell(-1, 0);
    EXPECT_EQ(Log, (TCalls{{3, nullptr}, {2, nullptr}}));
    Log.clear();

    Tree.SetFocusedCell(0, 0);
    Log.clear();
    Tree.Refresh();
    EXPECT_EQ(Log, (TCalls{{3, nullptr}, {2, nullptr}}));
    Tree.RemoveClient(&b);
    Tree.RemoveClient(&c);
}

TEST_F(PListTreeTest, CopyPutsTheFocusedCellOnTheClipboard)
{
    Tree.SetPList(&Load(SmallDocument()));
    EXPECT_FALSE(Tree.CanCopyCell()); // nothing focused
    Tree.SetFocusedCell(1, 3);
    EXPECT_FALSE(Tree.CanCopyCell()); // empty Comment cell

    Tree.SetFocusedCell(1, 2);
    ASSERT_TRUE(Tree.CanCopyCell());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    ASSERT_TRUE(copy.matches(QKeySequence::Copy));
    QCoreApplication::sendEvent(&Tree, &copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Alpha"));
}

TEST_F(PListTreeTest, CopyAsXmlOrJsonTakesTheFocusedValueAndItsSubtree)
{
    Tree.SetPList(&Load(SmallDocument()));
    EXPECT_FALSE(Tree.CanCopyValue());
    Tree.SetFocusedCell(2, 0); // Items
    ASSERT_TRUE(Tree.CanCopyValue());
    Tree.CopyValueAs(TPListFormat::Json);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[\n  10,\n  20\n]\n"));
    Tree.CopyValueAs(TPListFormat::Xml);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(
        QStringLiteral("<plist version=\"1.0\">\n<array>\n\t<integer>10</integer>\n\t<integer>20</integer>\n</array>\n</plist>\n")));

    // A value XML cannot hold: an error box names it, the clipboard keeps what it had.
    BPlistBuilder b;
    b.Add(b.Array({1}));
    b.Add(QByteArray(1, '\0'));
    Tree.SetPList(&Load(b.Build()));
    Tree.SetFocusedCell(0, 0);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    {
        MessageBoxSpy spy;
        Tree.CopyValueAs(TPListFormat::Xml);
        ASSERT_EQ(spy.Boxes.size(), 1);
        EXPECT_EQ(spy.Boxes[0].Type, TMsgDlgType::mtError);
        EXPECT_TRUE(spy.Boxes[0].Text.startsWith(QStringLiteral("A null value at "))) << spy.Boxes[0].Text.toStdString();
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(PListTreeTest, FollowsSourceAndRuleListUntilTheyAreDestroyed)
{
    const QString path = Dir.filePath(QStringLiteral("doc.bplist"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SmallDocument());
    }
    auto source = std::make_unique<TPListSource>();
    source->SetPListFileName(path);
    auto rules = std::make_unique<TPListRuleSource>();
    (new TPListRule(rules.get()))->SetAsString(QStringLiteral(R"("0","Name","000000FF","20000000","a name")"));

    Tree.SetRuleSource(rules.get());
    Tree.SetSource(source.get());
    EXPECT_EQ(Tree.GetRowCount(), 6);
    EXPECT_EQ(Tree.GetCellText(1, 3), QStringLiteral("a name"));

    Tree.SetFocusedCell(1, 0);
    TListener listener(Log, 1);
    Tree.AddClient(&listener);
    rules.reset();
    EXPECT_EQ(Tree.GetRuleSource(), nullptr);
    EXPECT_TRUE(Tree.GetCellText(1, 3).isEmpty());

    Log.clear();
    source.reset();
    EXPECT_EQ(Tree.GetSource(), nullptr);
    EXPECT_EQ(Tree.GetRowCount(), 0);
    ASSERT_FALSE(Log.empty());
    EXPECT_EQ(Log.back().second, nullptr);
    Tree.RemoveClient(&listener);
}

TEST(PListTreeColors, CodesMapToColoursAndStayLegible)
{
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    palette.setColor(QPalette::Highlight, QColor(40, 90, 160));
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 254));

    const struct {
        TColor Code;
        QColor Expected; // invalid: the view keeps its own colour
    } cases[] = {
        {clDefault, QColor()},
        {0x000000FF, QColor(255, 0, 0)},
        {0x00FF8000, QColor(0, 128, 255)},
        {clWindow, QColor(30, 30, 30)},
        {clWindowText, QColor(230, 230, 230)},
        {clHighlight, QColor(40, 90, 160)},
        {clHighlightText, QColor(255, 255, 254)},
        {0xFF000019, QColor()}, // a system colour number Windows never used
        {0x12345678, QColor()}, // not one of the three forms
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Code);
        EXPECT_EQ(ColorFromCode(c.Code, palette), c.Expected);
    }

    // Navy text is unreadable on a dark background and is lightened; on white it stays.
    const QColor navy(0, 0, 128);
    const QColor onDark = LegibleTextColor(navy, QColor(30, 30, 30));
    EXPECT_GE(ContrastRatio(onDark, QColor(30, 30, 30)), 4.5);
    EXPECT_GT(onDark.blue(), onDark.red()); // still recognisably blue
    EXPECT_EQ(LegibleTextColor(navy, QColor(Qt::white)), navy);
    EXPECT_GE(ContrastRatio(LegibleTextColor(QColor(250, 250, 200), QColor(Qt::white)), QColor(Qt::white)), 4.5);
}

TEST_F(PListTreeTest, ToolTipsShowFileTextAsPlainText)
{
    BPlistBuilder b;
    b.Add(b.Array({1, 2, 3, 4, 5}));
    for (const QString& text : kMarkupTexts)
        b.Add(BPlistBuilder::Ascii(text.toLatin1()));
    Tree.SetPList(&Load(b.Build()));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ToolTipOf(1 + i, 2), kMarkupTexts[i]);
}

TEST_F(PListTreeTest, CellsShowTheStartOfLongTextsAndCopyTheWhole)
{
    const QString key = QString(3000, QLatin1Char('k')) + QStringLiteral("<end of key>");
    const QString ascii = QString(3000, QLatin1Char('a')) + QStringLiteral("<end>");
    QString wide;
    for (int i = 0; i < 3000; ++i)
        wide += QChar(0x0410 + i % 32);
    QByteArray data;
    for (int i = 0; i < 3000; ++i)
        data += char(i * 13);
    BPlistBuilder b(2);
    b.Add(b.Dict({1, 2, 3, 4}, {5, 6, 7, 8}));
    b.Add(BPlistBuilder::Ascii(key.toLatin1()));
    b.Add(BPlistBuilder::Ascii("ascii"));
    b.Add(BPlistBuilder::Ascii("wide"));
    b.Add(BPlistBuilder::Ascii("data"));
    b.Add(BPlistBuilder::Int(1));
    b.Add(BPlistBuilder::Ascii(ascii.toLatin1()));
    b.Add(BPlistBuilder::Utf16(wide));
    b.Add(BPlistBuilder::Data(data));
    Tree.SetPList(&Load(b.Build()));

    const QString ellipsis(QChar(0x2026));
    const struct {
        int Row, Column;
        QString Whole, Shown;
    } cases[] = {
        {1, 1, key, key.left(1024) + ellipsis},
        {2, 2, ascii, ascii.left(1024) + ellipsis},
        {3, 2, wide, wide.left(1024) + ellipsis},
        {4, 2, QString::fromLatin1(data.toHex().toUpper()), QString::fromLatin1(data.left(512).toHex().toUpper()) + ellipsis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row);
        EXPECT_EQ(ToolTipOf(c.Row, c.Column), c.Shown);
        EXPECT_EQ(Tree.GetCellText(c.Row, c.Column), c.Whole);
        Tree.SetFocusedCell(c.Row, c.Column);
        ASSERT_TRUE(Tree.CanCopyCell());
        Tree.CopyCell();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.Whole);
    }
}

TEST_F(PListTreeTest, RulesAndCopySeeUnpairedSurrogatesAsReplacementCharacters)
{
    const QString key = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const QString replaced = QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b");
    AddRule(QStringLiteral(R"("0","Array:%1!","000000FF","20000000","plain")").arg(replaced));
    AddRule(QStringLiteral(R"("1","Integer:%1$","000000FF","20000000","expression")").arg(replaced));
    BPlistBuilder b;
    b.Add(b.Dict({1, 2}, {3, 4}));
    b.Add(BPlistBuilder::Utf16(key));
    b.Add(BPlistBuilder::Utf16(key + QStringLiteral("!")));
    b.Add(BPlistBuilder::Int(1));
    b.Add(b.Array({}));
    Tree.SetRuleSource(&Rules);
    Tree.SetPList(&Load(b.Build()));
    ASSERT_EQ(Tree.GetRowCount(), 3);
    // Rows: 1 is the Integer at key, 2 the Array at key + "!".
    EXPECT_EQ(Tree.GetRowRule(1), Rules.GetRules(1));
    EXPECT_EQ(Tree.GetRowRule(2), Rules.GetRules(0));

    Tree.SetFocusedCell(1, 1);
    Tree.CopyCell();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), replaced);
    EXPECT_EQ(Tree.GetCellText(1, 1), key) << "the cell keeps the text as read";
}

TEST_F(PListTreeTest, ARuleTooCostlyForAPathCountsAsNoMatchAndIsReportedOnce)
{
    wynLangInitialize();
    PListLangInitialize();
    SetLanguage(1033);
    // Nested repeats backtrack exponentially on every key "aaa...a!N": the first rule ends
    // on PCRE2's limits there, and the plain rule after it takes those rows.
    AddRule(QStringLiteral(R"("1","(a+)+$","000000FF","20000000","costly")"));
    AddRule(QStringLiteral(R"("0","aaaa","000000FF","20000000","plain")"));
    const int keys = 40;
    BPlistBuilder b;
    QByteArray dict = BPlistBuilder::Marker(0xD, keys);
    for (int i = 0; i < keys; ++i)
        dict += b.Ref(quint64(1 + i));
    for (int i = 0; i < keys; ++i)
        dict += b.Ref(quint64(1 + keys));
    b.Add(dict);
    for (int i = 0; i < keys; ++i)
        b.Add(BPlistBuilder::Ascii(QByteArray(40, 'a') + '!' + QByteArray::number(i)));
    b.Add(BPlistBuilder::Int(1));
    {
        MessageBoxSpy spy;
        Tree.SetRuleSource(&Rules);
        Tree.SetPList(&Load(b.Build()));
        Tree.resize(600, 300);
        Tree.viewport()->grab();
        for (int row = 1; row <= keys; ++row)
            EXPECT_EQ(Tree.GetRowRule(row), Rules.GetRules(1)) << row;
        EXPECT_TRUE(Rules.GetRules(0)->IsTooCostly());
        EXPECT_TRUE(spy.Boxes.isEmpty()) << "not while painting";
        QCoreApplication::processEvents();
        ASSERT_EQ(spy.Boxes.size(), 1);
        EXPECT_EQ(spy.Boxes[0].Type, TMsgDlgType::mtError);
        EXPECT_TRUE(spy.Boxes[0].Text.contains(QStringLiteral("\"(a+)+$\" is too costly"))) << spy.Boxes[0].Text.toStdString();
        // Painted again: the rule is still too costly and not reported again.
        Tree.viewport()->grab();
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.Boxes.size(), 1);
    }
    wynLangFinalize();
}
