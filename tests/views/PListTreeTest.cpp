/*
 * Drives a TPListTree widget over small property lists that are built in memory, written to a
 * temporary file and read back, and checks what the tree shows, copies and reports. In the
 * fixture, Load keeps the document in Doc and the tree works on pointers to it and to Rules. Input
 * enters as direct calls or as key, mouse, wheel and help events sent straight to the widget;
 * results are read as row objects, cell texts, section sizes, grabbed pixels, clipboard text and
 * the calls TListener logs. Tests that switch the language set up the language table first and
 * take it down at their end. The colour tests need no tree: they hand palettes and colour codes to
 * free functions.
 */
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
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

namespace {

// Appends its Id and the object it is told to a log owned by the test. Several listeners can share
// one log, so the entries also show in which order the listeners were called. The tree is a
// fixture member and outlives a listener made in a test body, so each test removes its listeners
// before it ends.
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
    // References are object numbers in the order of Add, the root being 0. The dictionary lists
    // its keys first (1, 2, 3) and then their values (4, 5, 8), so "Items" is object 5, the array
    // of objects 6 and 7. Adding an object in between shifts every later number.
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
    // Only eight objects are stored: the root, three arrays that share the children 4 to 6, three
    // arrays that each name object 7 three times, and one integer. An object shows up once per
    // reference, which is how eight objects give 40 rows.
    b.Add(b.Array({1, 2, 3}));
    for (int i = 0; i < 3; ++i)
        b.Add(b.Array({4, 5, 6}));
    for (int i = 0; i < 3; ++i)
        b.Add(b.Array({7, 7, 7}));
    b.Add(BPlistBuilder::Int(1));
    return b.Build();
}

// gtest makes a new fixture for each test, so every test starts with an empty tree, no rules, an
// empty log and its own temporary directory. The clipboard and the language table are shared by
// the whole process and are not reset here.
class PListTreeTest : public ::testing::Test {
protected:
    // Goes through a file because the document is loaded by path. The file name is the same on
    // each call and Doc is replaced, so the reference returned holds only until the next Load.
    TwynPList& Load(const QByteArray& bytes)
    {
        const QString path = Dir.filePath(QStringLiteral("doc.bplist"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        Doc = std::make_unique<TwynPList>();
        // Only a wrong signature is tolerated, leaving a document whose root is null; any other
        // exception fails the calling test.
        try {
            Doc->LoadFromFile(path);
        } catch (const EPListWrongSignatureException&) {
            // a document without a root, as the source hands it on
        }
        return *Doc;
    }

    // Constructing the rule with &Rules enters it in that list, so the order of AddRule calls
    // gives the index GetRules takes and the order in which rules are tried. The fields are a flag
    // ("1" for a regular expression, "0" for plain text), the pattern, the text colour, the
    // background colour and the comment.
    void AddRule(const QString& line) { (new TPListRule(&Rules))->SetAsString(line); }

    // The tool tip the mouse resting on a cell brings up, as it reads on screen (empty for
    // none). The tree is shown with every column too narrow for its text.
    QString ToolTipOf(int row, int column)
    {
        // At 30 pixels per section the point 25 pixels in, used below, still lies inside the cell
        // asked for.
        for (int i = 0; i < 4; ++i)
            Tree.GetHeader()->resizeSection(i, 30);
        Tree.resize(400, 300);
        Tree.show();
        QToolTip::hideText();
        const QPoint at(Tree.GetHeader()->sectionViewportPosition(column) + 25, row * Tree.GetRowHeight() + 2);
        // The help event is sent directly, so there is no wait for the hover delay and no
        // dependence on where the real pointer is.
        QHelpEvent help(QEvent::ToolTip, at, Tree.viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(Tree.viewport(), &help);
        return QToolTip::isVisible() ? ShownAsText(QToolTip::text()) : QString();
    }

    // Sends just the press, straight to the tree, so neither a shown window nor the keyboard focus
    // is needed. The event carries no text: the tree has to go by the key code and the modifiers.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&Tree, &press);
    }

    QTemporaryDir Dir;
    std::unique_ptr<TwynPList> Doc;
    TPListRuleSource Rules;
    // Declared after Doc and Rules and therefore destroyed before them, so the pointers it was
    // given stay good for as long as it lives.
    TPListTree Tree;
    std::vector<std::pair<int, TwynPListObject*>> Log;
};

} // namespace

TEST_F(PListTreeTest, RebuildShowsEveryNodeInPreOrderExpanded)
{
    Tree.SetPList(&Load(SmallDocument()));
    const TwynPListObject* root = Doc->GetRoot();
    // Taken from the document itself, parents before children, so the rows are compared by node
    // and not just by text.
    const std::vector<const TwynPListObject*> expected = {
        root, root->GetItems(0), root->GetItems(1), root->GetItems(1)->GetItems(0), root->GetItems(1)->GetItems(1),
        root->GetItems(2)};
    ASSERT_EQ(Tree.GetRowCount(), int(expected.size()));
    for (int row = 0; row < Tree.GetRowCount(); ++row) {
        EXPECT_EQ(Tree.GetRowObject(row), expected[size_t(row)]) << row;
        // Rows without children, such as 1, 3 and 4, count as expanded too.
        EXPECT_TRUE(Tree.IsRowExpanded(row)) << row;
    }
    EXPECT_EQ(Tree.GetCellText(0, 0), QStringLiteral("Dictionary"));
    EXPECT_EQ(Tree.GetCellText(1, 1), QStringLiteral("Name"));
    EXPECT_EQ(Tree.GetCellText(1, 2), QStringLiteral("Alpha"));
    EXPECT_EQ(Tree.GetCellText(4, 2), QStringLiteral("20"));
    EXPECT_EQ(Tree.GetFocusedRow(), -1);

    // Column captions follow the language table.
    SetLangText(QStringLiteral("TableHeaderValue"), QStringLiteral("Wert"));
    // Changing the table alone does not involve the tree; this call has the language clients read
    // their texts again, and the caption is then read back through the header's model.
    ReloadLangClients();
    EXPECT_EQ(Tree.GetHeader()->model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Wert"));

    // A document without a root, or none, leaves the tree empty.
    Tree.SetPList(&Load("not a property list"));
    // Makes sure the next check is about a document that exists but has no root, a different case
    // from the null pointer further down.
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
    // An independent model of the view: the walk reads only the document and the collapsed set,
    // never the tree's own expansion state. The ASSERTs in it leave the lambda and not the test,
    // so the test body runs on after a failed check.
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
    // Looks the row up by its node each time, because every fold shifts the rows below it. The
    // tree and the collapsed set change together, which keeps the model in check valid. The node
    // must be on show: one inside a collapsed subtree ends in the failure at the bottom.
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
    // Before this, three inner arrays are folded and 31 rows are left (40 - 9). The array folded
    // here still shows three children and the three integers of the middle one, so six more rows
    // go and 25 remain.
    setExpanded(root->GetItems(2), false);
    check();
    // Brings back those six rows and not twelve: 31 rows again, with the first and third inner
    // arrays still folded.
    setExpanded(root->GetItems(2), true);
    check();
    setExpanded(root->GetItems(1)->GetItems(2), false);
    setExpanded(root->GetItems(0)->GetItems(1), true);
    check();

    // "*" expands everything below the focused row.
    Tree.SetFocusedCell(0, 0);
    // Three inner arrays are still folded at this point, 31 rows in all; opening them adds nine.
    // The collapsed set is not updated here, so check must not be called after this.
    Key(Qt::Key_Asterisk);
    EXPECT_EQ(Tree.GetRowCount(), 40);
}

TEST_F(PListTreeTest, KeyboardMovesExpandsAndCollapses)
{
    Tree.SetPList(&Load(SmallDocument()));
    Tree.resize(400, 300);
    // Starts in column 0, where Left and Right act on the branch first and move between columns
    // only when there is nothing to fold or unfold.
    Tree.SetFocusedCell(2, 0); // Items
    Key(Qt::Key_Left);         // collapses
    EXPECT_FALSE(Tree.IsRowExpanded(2));
    EXPECT_EQ(Tree.GetRowCount(), 4);
    Key(Qt::Key_Right); // expands
    EXPECT_EQ(Tree.GetRowCount(), 6);
    Key(Qt::Key_Right); // nothing left to expand: next column
    EXPECT_EQ(Tree.GetFocusedColumn(), 1);
    // Down keeps column 1, which is why the next two Lefts are needed: the first goes back to
    // column 0 and the second goes from the leaf to its parent.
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
    // One level is the root with Name, Items and Empty. Items comes up folded because "-" had
    // folded it along with the root.
    Key(Qt::Key_Plus);
    EXPECT_EQ(Tree.GetRowCount(), 4);
    EXPECT_FALSE(Tree.IsRowExpanded(2));
    Key(Qt::Key_Asterisk);
    EXPECT_EQ(Tree.GetRowCount(), 6);

    // Collapsing the row above the focus moves the focus onto it.
    Tree.SetFocusedCell(4, 2);
    TListener listener(Log, 1);
    Tree.AddClient(&listener);
    // Adding a listener while a cell is focused reports that cell at once; clearing the log leaves
    // only what the collapse causes.
    Log.clear();
    Tree.SetRowExpanded(2, false);
    EXPECT_EQ(Tree.GetFocusedRow(), 2);
    // Exactly one call: the listener hears the new focus directly, with no "none" reported in
    // between.
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].second, Doc->GetRoot()->GetItems(1));
    Tree.RemoveClient(&listener);
}

TEST_F(PListTreeTest, MouseFocusesTheCellAndTogglesBranches)
{
    Tree.SetPList(&Load(SmallDocument()));
    Tree.resize(500, 300);
    // Only the x of the point counts; y is set to the middle of the row, which is right as long as
    // the view is not scrolled down. No release follows, so whatever the tree does has to happen
    // on the press itself.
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
    // A row at depth d has its sign between d and d + 1 indentation steps, so the middle is at d *
    // indent + indent / 2. With a step of 20 pixels this row is clicked at x = 30.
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
    // The raw string leaves both backslashes to the regular expression, which reads them as one
    // literal path separator. Array elements have no name, so their paths end right after the
    // colon, as in "\Array:Items\Integer:", and "$" matches there.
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
        // Compared by address: the tree has to hand out the rule object of the list itself, the
        // index being the place in the AddRule order above.
        EXPECT_EQ(Tree.GetRowRule(c.Row), c.Rule < 0 ? nullptr : Rules.GetRules(c.Rule));
        EXPECT_EQ(Tree.GetCellText(c.Row, 3), c.Comment);
    }

    // Painted: the background fills every cell of the row, the Comment cell included;
    // a row without a rule keeps the view's own background.
    Tree.resize(600, 300);
    // Grabbing paints the viewport into an image without the tree being on screen. The pixels are
    // then addressed in viewport coordinates, which assumes a device pixel ratio of 1.
    const QImage image = Tree.viewport()->grab().toImage();
    // Three pixels in from the right edge of the Comment column, past its short text, and two
    // pixels below the top of the row: a spot where only the background is painted.
    const int commentX = Tree.GetHeader()->sectionViewportPosition(3) + Tree.GetHeader()->sectionSize(3) - 3;
    const auto pixelOf = [&](int row) { return image.pixelColor(commentX, row * Tree.GetRowHeight() + 2); };
    // Rule 1 has the background code 0000FF00 and rule 3 has 00FF0000. The lowest byte is red and
    // the third is blue, so the rows come out green and blue.
    EXPECT_EQ(pixelOf(2), QColor(0, 255, 0));
    EXPECT_EQ(pixelOf(3), QColor(0, 0, 255));
    EXPECT_EQ(pixelOf(1), Tree.palette().color(QPalette::Base));

    // Changing a rule rebuilds: the focus is gone and the listeners are told none.
    Tree.SetFocusedCell(2, 0);
    TListener listener(Log, 1);
    Tree.AddClient(&listener);
    Log.clear();
    // Nothing is called on the tree here: it has to notice the change through the rule list. The
    // log was cleared just before, so the single entry checked below comes from this rebuild.
    Rules.GetRules(1)->SetComment(QStringLiteral("changed"));
    EXPECT_EQ(Tree.GetFocusedRow(), -1);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0].second, nullptr);
    EXPECT_EQ(Tree.GetCellText(2, 3), QStringLiteral("changed"));
    Tree.RemoveClient(&listener);

    // Without rules no row has a rule or a comment.
    Tree.SetRuleSource(nullptr);
    // Taking the rules away leaves the document and its rows in place.
    EXPECT_EQ(Tree.GetRowCount(), 6);
    EXPECT_EQ(Tree.GetRowRule(2), nullptr);
    EXPECT_TRUE(Tree.GetCellText(2, 3).isEmpty());
}

TEST_F(PListTreeTest, ListenersHearTheFocusLastRegisteredFirst)
{
    Tree.SetPList(&Load(SmallDocument()));
    // The ids follow the order of registration, so calls in the reverse order show up as falling
    // ids in the log.
    TListener a(Log, 1), b(Log, 2), c(Log, 3);
    Tree.AddClient(&a);
    Tree.AddClient(&b);
    EXPECT_TRUE(Log.empty()); // nothing focused: nothing to tell

    TwynPListObject* name = Doc->GetRoot()->GetItems(0);
    Tree.SetFocusedCell(1, 0);
    Tree.SetFocusedCell(1, 2); // a column change repeats the object
    Tree.SetFocusedCell(1, 2); // no change, no call
    using TCalls = std::vector<std::pair<int, TwynPListObject*>>;
    // Two calls for the new row, listener 2 first, and two more for the change to column 2. The
    // third SetFocusedCell adds nothing.
    EXPECT_EQ(Log, (TCalls{{2, name}, {1, name}, {2, name}, {1, name}}));
    EXPECT_EQ(Tree.GetFocusedObject(), name);
    Log.clear();

    Tree.AddClient(&c); // told the focused value at once
    Tree.RemoveClient(&a); // told none before it leaves
    // Listener 3 hears only the current value on joining. Listener 1 is told null as it leaves, so
    // it is not left holding an object it will hear no more about; the others are not called for
    // either.
    EXPECT_EQ(Log, (TCalls{{3, name}, {1, nullptr}}));
    Log.clear();

    Tree.SetFocusedCell(-1, 0);
    EXPECT_EQ(Log, (TCalls{{3, nullptr}, {2, nullptr}}));
    Log.clear();

    Tree.SetFocusedCell(0, 0);
    Log.clear();
    // A refresh drops the focus even though the document stays the same, so the listeners are told
    // null, again the last registered first.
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
    // A known text goes in first, so a copy that does nothing cannot pass on what an earlier test
    // left there.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
    // Checks that Ctrl+C is the copy shortcut on this platform; elsewhere the test stops here and
    // does not blame the tree.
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
    // The value is written as a document of its own, without its key "Items" or anything from its
    // parents.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("[\n  10,\n  20\n]\n"));
    Tree.CopyValueAs(TPListFormat::Xml);
    // Only the end is compared, so the XML declaration and document type ahead of the plist
    // element are left open.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(
        QStringLiteral("<plist version=\"1.0\">\n<array>\n\t<integer>10</integer>\n\t<integer>20</integer>\n</array>\n</plist>\n")));

    // A value XML cannot hold: an error box names it, the clipboard keeps what it had.
    BPlistBuilder b;
    b.Add(b.Array({1}));
    // A lone zero byte is the null object of the binary format. It sits inside the array while the
    // array is what gets copied, so one bad value below the focused row has to stop the whole
    // copy.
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
    // The text has to be complete before the clipboard is touched; otherwise a failed copy would
    // wipe it or leave half a document there.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(PListTreeTest, FollowsSourceAndRuleListUntilTheyAreDestroyed)
{
    const QString path = Dir.filePath(QStringLiteral("doc.bplist"));
    {
        // The inner scope closes the file, and so writes it out, before the source reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SmallDocument());
    }
    // The source and the rules are held by pointer so that the test can destroy them ahead of the
    // tree, the reverse of the fixture's own order.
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
    // The tree must forget the list while the list is being destroyed; a pointer kept longer would
    // be used the next time a row looks for its rule.
    rules.reset();
    EXPECT_EQ(Tree.GetRuleSource(), nullptr);
    EXPECT_TRUE(Tree.GetCellText(1, 3).isEmpty());

    Log.clear();
    source.reset();
    EXPECT_EQ(Tree.GetSource(), nullptr);
    EXPECT_EQ(Tree.GetRowCount(), 0);
    // The number of calls is left open; what matters is that the last one says null, since the
    // nodes go away with the source.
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
    // 254 sets this apart from pure white, so a plain white in its place would be caught.
    palette.setColor(QPalette::HighlightedText, QColor(255, 255, 254));

    // Plain codes hold red in the lowest byte, then green, then blue: 0x00FF8000 is red 0, green
    // 0x80 = 128 and blue 255. The system colours resolve to whatever the palette set up above
    // holds for that role.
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
    // By the WCAG formula navy on this background has a contrast of only about 1.04:1, against the
    // 4.5:1 asked for below.
    const QColor onDark = LegibleTextColor(navy, QColor(30, 30, 30));
    EXPECT_GE(ContrastRatio(onDark, QColor(30, 30, 30)), 4.5);
    EXPECT_GT(onDark.blue(), onDark.red()); // still recognisably blue
    EXPECT_EQ(LegibleTextColor(navy, QColor(Qt::white)), navy);
    // The other direction: a pale colour on white has to become darker to be read.
    EXPECT_GE(ContrastRatio(LegibleTextColor(QColor(250, 250, 200), QColor(Qt::white)), QColor(Qt::white)), 4.5);
}

// Every colour of the default rules, on a dark palette: the background keeps its hue at a
// dark lightness, the text on it reads at 4.5:1 at least. A light palette keeps them.
TEST(PListTreeColors, DefaultRulesSuitADarkPalette)
{
    TPListRuleSource rules;
    // The directory macro must be a string literal, since it is joined to the file name at compile
    // time.
    rules.LoadFromFile(QStringLiteral(LODESTAR_SOURCE_DIR "/rules.txt"));
    // Without this an unread or empty rules file would let the loop below pass with nothing
    // tested.
    ASSERT_GT(rules.GetRuleCount(), 10);
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(35, 38, 41));
    dark.setColor(QPalette::Text, QColor(239, 240, 241));
    QPalette light;
    light.setColor(QPalette::Base, QColor(Qt::white));
    light.setColor(QPalette::Text, QColor(Qt::black));
    int marked = 0;
    for (int i = 0; i < rules.GetRuleCount(); ++i) {
        const TPListRule* rule = rules.GetRules(i);
        SCOPED_TRACE(rule->GetRule().toStdString());
        const TRuleRowColors onDark = RuleRowColors(rule->GetFontColor(), rule->GetBackColor(), dark);
        // An invalid colour means that the rule sets none and the view uses its own, so the
        // contrast is measured on the pair that ends up on screen.
        const QColor text = onDark.Text.isValid() ? onDark.Text : dark.color(QPalette::Text);
        const QColor back = onDark.Back.isValid() ? onDark.Back : dark.color(QPalette::Base);
        EXPECT_GE(ContrastRatio(text, back), 4.5);
        const QColor ruleBack = ColorFromCode(rule->GetBackColor(), light);
        // Rules without a background of their own have nothing to darken; their text has already
        // been checked above against the plain one.
        if (!ruleBack.isValid())
            continue;
        ++marked;
        EXPECT_TRUE(IsDarkColor(back));
        // Black has luminance 0, so the contrast with it is (L + 0.05) / 0.05 and grows with L
        // alone. The check thus pins the luminance of the background to kDarkRuleLuminance, and
        // the tolerance of 0.05 in the ratio is 0.0025 in luminance.
        EXPECT_NEAR(ContrastRatio(back, QColor(0, 0, 0)), (kDarkRuleLuminance + 0.05) / 0.05, 0.05);
        // Greys have no hue to compare. The hue runs from 0 to 1, so 0.01 allows a drift of 3.6
        // degrees.
        if (ruleBack.hslSaturation() > 0)
            EXPECT_NEAR(back.hslHueF(), ruleBack.hslHueF(), 0.01);
        const TRuleRowColors onLight = RuleRowColors(rule->GetFontColor(), rule->GetBackColor(), light);
        EXPECT_EQ(onLight.Back, ruleBack);
        EXPECT_EQ(onLight.Text, ColorFromCode(rule->GetFontColor(), light));
    }
    // Shows that the background checks really ran for several rules and were not all skipped.
    EXPECT_GT(marked, 3);

    // A system colour follows the palette itself and is left as it is.
    EXPECT_EQ(RuleRowColors(clDefault, clWindow, dark).Back, dark.color(QPalette::Base));
}

TEST_F(PListTreeTest, ToolTipsShowFileTextAsPlainText)
{
    BPlistBuilder b;
    b.Add(b.Array({1, 2, 3, 4, 5}));
    // kMarkupTexts has to hold five texts, all within Latin-1: the array above refers to objects 1
    // to 5, and the loop below asks for rows 1 to 5.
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
    // Runs through 32 Cyrillic capitals, none of which fit in a one-byte string, so this value
    // takes the UTF-16 way through the tree.
    for (int i = 0; i < 3000; ++i)
        wide += QChar(0x0410 + i % 32);
    QByteArray data;
    // 13 is odd, so the low byte of i * 13 takes all 256 values before it repeats, zero and bytes
    // above 127 included.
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
    // The cut comes after 1024 characters shown, not after a number of stored bytes: data takes
    // two hex digits per byte, so 512 bytes fill the same length. The whole texts end in something
    // different from their start or are simply longer, so a cut copy cannot pass for the whole.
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
        // Only what is displayed is cut; this call and the copy below must give the full text.
        EXPECT_EQ(Tree.GetCellText(c.Row, c.Column), c.Whole);
        Tree.SetFocusedCell(c.Row, c.Column);
        ASSERT_TRUE(Tree.CanCopyCell());
        Tree.CopyCell();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.Whole);
    }
}

TEST_F(PListTreeTest, RulesAndCopySeeUnpairedSurrogatesAsReplacementCharacters)
{
    // U+D800 without its partner has no UTF-8 form. Where the text is matched or leaves the
    // program, U+FFFD has to take its place.
    const QString key = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const QString replaced = QStringLiteral("a") + QChar(QChar::ReplacementCharacter) + QStringLiteral("b");
    // The rules are written with the replacement character, so they match only if the path is
    // converted in the same way. Plain text is rule 0 and the regular expression rule 1, which
    // covers both kinds of matching.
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
    // The path of row 2 ends in "Array:", the converted key and "!", which is the text of rule 0.
    // Row 1 is an Integer, so only rule 1 can fit it.
    EXPECT_EQ(Tree.GetRowRule(2), Rules.GetRules(0));

    Tree.SetFocusedCell(1, 1);
    Tree.CopyCell();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), replaced);
    EXPECT_EQ(Tree.GetCellText(1, 1), key) << "the cell keeps the text as read";
}

TEST_F(PListTreeTest, ARuleTooCostlyForAPathCountsAsNoMatchAndIsReportedOnce)
{
    // The message compared below comes from the language table, so the table must be filled and
    // the language fixed first.
    wynLangInitialize();
    PListLangInitialize();
    SetLanguage(1033);
    // Nested repeats backtrack exponentially on every key "aaa...a!N": the first rule ends
    // on PCRE2's limits there, and the plain rule after it takes those rows.
    AddRule(QStringLiteral(R"("1","(a+)+$","000000FF","20000000","costly")"));
    AddRule(QStringLiteral(R"("0","aaaa","000000FF","20000000","plain")"));
    const int keys = 40;
    BPlistBuilder b;
    // Object 0 is the dictionary, 1 to 40 are its keys, and object 41 is one integer that serves
    // as the value of all of them. A binary dictionary stores all key references before all value
    // references, hence two loops and not one loop over pairs.
    QByteArray dict = BPlistBuilder::Marker(0xD, keys);
    for (int i = 0; i < keys; ++i)
        dict += b.Ref(quint64(1 + i));
    for (int i = 0; i < keys; ++i)
        dict += b.Ref(quint64(1 + keys));
    b.Add(dict);
    // The "!" and the number keep "$" from matching after the run of a's. The nested repeats can
    // divide 40 letters among themselves in 2^39 ways, so the matcher gives up on its limits long
    // before it has tried them all. The number makes each key distinct.
    for (int i = 0; i < keys; ++i)
        b.Add(BPlistBuilder::Ascii(QByteArray(40, 'a') + '!' + QByteArray::number(i)));
    b.Add(BPlistBuilder::Int(1));
    {
        MessageBoxSpy spy;
        Tree.SetRuleSource(&Rules);
        Tree.SetPList(&Load(b.Build()));
        Tree.resize(600, 300);
        // Painting is what tests the rules here, without the tree being on screen. The calls after
        // it ask for every row, also those below the painted part.
        Tree.viewport()->grab();
        for (int row = 1; row <= keys; ++row)
            EXPECT_EQ(Tree.GetRowRule(row), Rules.GetRules(1)) << row;
        EXPECT_TRUE(Rules.GetRules(0)->IsTooCostly());
        EXPECT_TRUE(spy.Boxes.isEmpty()) << "not while painting";
        // The report waits in the event queue, since a message box must not open in the middle of
        // a paint. Forty rows ran into the limit, yet a single box comes up.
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

namespace {

// A dictionary whose value under "Long" is a text far wider than the view, and a row of
// arrays nested six deep below "Deep", an integer at the bottom:
//   0 Dictionary
//   1   AnsiString  Long   xxxx...
//   2   Array       Deep
//   3     Array ... 7 Array
//   8                 Integer 7
QByteArray WideAndDeepDocument()
{
    BPlistBuilder b;
    b.Add(b.Dict({1, 2}, {3, 4}));
    b.Add(BPlistBuilder::Ascii("Long"));
    b.Add(BPlistBuilder::Ascii("Deep"));
    b.Add(BPlistBuilder::Ascii(QByteArray(400, 'x')));
    // Each array refers to the object right after it: level 0 is object 4 and holds 5, and level 5
    // is object 9 and holds 10, the integer added after the loop.
    for (int level = 0; level < 6; ++level)
        b.Add(b.Array({5 + level}));
    b.Add(BPlistBuilder::Int(7));
    return b.Build();
}

} // namespace

TEST_F(PListTreeTest, ScrollsSidewaysOnlyToBringAColumnIntoView)
{
    QHeaderView* header = Tree.GetHeader();
    const int widths[] = {100, 100, 3000, 150};
    for (int i = 0; i < 4; ++i)
        header->resizeSection(i, widths[i]);
    Tree.resize(400, 300);
    Tree.show();
    Tree.SetPList(&Load(WideAndDeepDocument()));
    // Loading a document fits the Type column by itself, so the widths are set once more; the
    // positions expected below count on them.
    for (int i = 0; i < 4; ++i)
        header->resizeSection(i, widths[i]);
    QScrollBar* sideways = Tree.horizontalScrollBar();
    // The columns add up to 3350 pixels in a view of at most 400, so there is ample room for an
    // unwanted scroll to show.
    ASSERT_GT(sideways->maximum(), 2000);

    // A click on the long value, Right into it and a jump to another value stay put.
    const QPoint atValue(header->sectionViewportPosition(2) + 20, Tree.GetRowHeight() + 2);
    QMouseEvent press(QEvent::MouseButtonPress, atValue, Tree.viewport()->mapToGlobal(atValue), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Tree.viewport(), &press);
    EXPECT_EQ(Tree.GetFocusedColumn(), 2);
    EXPECT_EQ(sideways->value(), 0);
    Tree.SetFocusedCell(1, 1);
    Key(Qt::Key_Right);
    EXPECT_EQ(Tree.GetFocusedColumn(), 2);
    EXPECT_EQ(sideways->value(), 0);
    // Moves far down in rows but keeps column 2, so there is no reason to scroll sideways.
    Tree.JumpToTreeRow(8);
    EXPECT_EQ(sideways->value(), 0);

    // Right into a column out of view scrolls to its start, Left back into the Type
    // column to the left edge.
    Key(Qt::Key_Right);
    EXPECT_EQ(Tree.GetFocusedColumn(), 3);
    // Column 3 runs from 3200 to 3350. The smaller value scrolls just far enough to show its right
    // edge: in a viewport 390 wide that is min(3200, 2960) = 2960. The other value would count
    // only if the column were wider than the view.
    EXPECT_EQ(sideways->value(), std::min(header->sectionPosition(3), header->sectionPosition(3) + 150 - Tree.viewport()->width()));
    Key(Qt::Key_Left);
    EXPECT_EQ(sideways->value(), header->sectionPosition(3) + 150 - Tree.viewport()->width()) << "the Value column is in view";
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);
    EXPECT_EQ(Tree.GetFocusedColumn(), 0);
    EXPECT_EQ(sideways->value(), 0);

    // Shift with the wheel scrolls sideways; Home and a new document go back to the left.
    const QPoint middle(100, 100);
    // One notch of a plain vertical wheel. It is the Shift key that has to turn it sideways, so
    // the vertical bar must stay at 0.
    QWheelEvent wheel(middle, Tree.viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(Tree.viewport(), &wheel);
    EXPECT_GT(sideways->value(), 0);
    EXPECT_EQ(Tree.verticalScrollBar()->value(), 0);
    Key(Qt::Key_Home);
    EXPECT_EQ(sideways->value(), 0);
    // Moves the view away from the edge first, so that the 0 after loading is the tree's doing.
    sideways->setValue(500);
    Tree.SetPList(&Load(SmallDocument()));
    EXPECT_EQ(sideways->value(), 0);
}

TEST_F(PListTreeTest, TypeColumnFitsTheDeepestShownRowUnlessSizedByHand)
{
    QHeaderView* header = Tree.GetHeader();
    const int indent = Tree.style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, &Tree);
    const QFontMetrics metrics = Tree.fontMetrics();
    // What the deepest row needs: eight levels of branches and "Integer" unshortened.
    const int needed = 8 * indent + metrics.horizontalAdvance(QStringLiteral("Integer")) + 8;
    Tree.resize(1000, 300);
    Tree.SetPList(&Load(WideAndDeepDocument())); // not shown yet: fitted when shown
    Tree.show();
    const int fitted = header->sectionSize(0);
    // Eight steps for a row at depth 7: one for each ancestor and one for its own sign. The upper
    // bound of 20 pixels more keeps the column from passing merely by being wide.
    EXPECT_GE(fitted, needed);
    EXPECT_LE(fitted, needed + 20);
    EXPECT_EQ(Tree.GetCellText(8, 0), QStringLiteral("Integer"));

    // Folded rows do not count; a narrow view caps the column at 40 % of its width.
    Tree.SetRowExpanded(2, false);
    // The fit is asked for here by hand, over the rows still shown once the deep branch is folded.
    Tree.FitColumn(0);
    EXPECT_LT(header->sectionSize(0), fitted);
    Tree.resize(200, 300);
    Tree.SetPList(&Load(WideAndDeepDocument()));
    EXPECT_EQ(header->sectionSize(0), int(Tree.viewport()->width() * 0.4));

    // Dragging the divider keeps the width for the next documents.
    Tree.resize(1000, 300);
    // Events go to the header's viewport, where the header handles the mouse. A move names no
    // button of its own but must list the left one as held, or it would not count as a drag.
    const auto mouse = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
        const QPoint at(x, header->height() / 2);
        QMouseEvent event(type, at, header->viewport()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(header->viewport(), &event);
    };
    // The last pixel of section 0, within the header's grip for resizing it.
    const int divider = header->sectionSize(0) - 1;
    mouse(QEvent::MouseButtonPress, divider, Qt::LeftButton);
    mouse(QEvent::MouseMove, divider + 150, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, divider + 150, Qt::NoButton);
    const int byHand = header->sectionSize(0);
    EXPECT_GT(byHand, 200);
    EXPECT_TRUE(Tree.IsTypeColumnByHand());
    // This document would need far less room, so an automatic fit would show up as a narrower
    // column.
    Tree.SetPList(&Load(SmallDocument()));
    EXPECT_EQ(header->sectionSize(0), byHand);

    // A double click on it fits it, and fitting goes on with the next documents.
    mouse(QEvent::MouseButtonPress, byHand - 1, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, byHand - 1, Qt::NoButton);
    // Qt delivers a double click as press, release, double click, release: the second press is
    // replaced by the double click event, so the sequence is sent in that form.
    mouse(QEvent::MouseButtonDblClick, byHand - 1, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, byHand - 1, Qt::NoButton);
    EXPECT_FALSE(Tree.IsTypeColumnByHand());
    EXPECT_LT(header->sectionSize(0), byHand);
    Tree.SetPList(&Load(WideAndDeepDocument()));
    // The same document at the same view width must give the first width again, which shows that
    // nothing is left of the width set by hand.
    EXPECT_EQ(header->sectionSize(0), fitted);

    // Another column fits its shown texts, never narrower than its caption.
    Tree.FitColumn(2);
    EXPECT_GE(header->sectionSize(2), metrics.horizontalAdvance(QString(400, QLatin1Char('x'))));
    Tree.FitColumn(3); // no comments: the caption's width
    EXPECT_EQ(header->sectionSize(3), header->sectionSizeHint(3));
}

TEST_F(PListTreeTest, IndexesAndCountsFillEmptyCellsAsShownAndCopied)
{
    // The words in "3 keys" and "2 items" come from the language table.
    wynLangInitialize();
    PListLangInitialize();
    SetLanguage(1033);
    Tree.SetPList(&Load(SmallDocument()));
    // Containers show a count in the Value column, and array elements show their index, from 0, in
    // the Name column. The root belongs to no array, so its name stays empty and there is nothing
    // to copy from it.
    const struct {
        int Row, Column;
        QString Shown; // with indexes and counts; off, the cell is empty
    } cases[] = {
        {0, 2, QStringLiteral("3 keys")}, {2, 2, QStringLiteral("2 items")}, {3, 1, QStringLiteral("[0]")},
        {4, 1, QStringLiteral("[1]")},    {5, 2, QStringLiteral("0 keys")},  {0, 1, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Row * 10 + c.Column);
        EXPECT_EQ(Tree.GetCellText(c.Row, c.Column), c.Shown);
        Tree.SetFocusedCell(c.Row, c.Column);
        EXPECT_EQ(Tree.CanCopyCell(), !c.Shown.isEmpty());
        if (!c.Shown.isEmpty()) {
            Tree.CopyCell();
            EXPECT_EQ(QGuiApplication::clipboard()->text(), c.Shown);
        }
    }
    // Cells with texts of their own keep them; paths keep the document's texts.
    EXPECT_EQ(Tree.GetCellText(1, 1), QStringLiteral("Name"));
    EXPECT_EQ(Tree.GetCellText(3, 2), QStringLiteral("10"));
    // This cell shows "[1]", yet the path copied from the row ends in "Integer:" with no index in
    // it. Rules match on paths, so a display option must not change them.
    Tree.SetFocusedCell(4, 1);
    Tree.CopyPath();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Doc->GetRoot()->GetItems(1)->GetItems(1)->GetPath());
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("\\Array:Items\\Integer:")));

    // Painted in the placeholder colour, the other texts in the text colour.
    QPalette palette = Tree.palette();
    // Green for the placeholder and black for normal text, so that a pixel tells which of the two
    // painted it.
    palette.setColor(QPalette::PlaceholderText, QColor(0, 128, 0));
    palette.setColor(QPalette::Text, QColor(0, 0, 0));
    Tree.setPalette(palette);
    // With no cell focused, no row is painted in the highlight colours, which would upset the
    // search for green.
    Tree.SetFocusedCell(-1, 0);
    Tree.resize(600, 300);
    const QImage image = Tree.viewport()->grab().toImage();
    const auto hasGreen = [&](int row, int column) {
        const QRect cell(Tree.GetHeader()->sectionViewportPosition(column), row * Tree.GetRowHeight(),
                         Tree.GetHeader()->sectionSize(column), Tree.GetRowHeight());
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // The margin of 60 rules out greys but lets softened glyph edges through:
                // half-covered green on white is about (127, 191, 127), a lead of 64.
                if (pixel.green() > pixel.red() + 60 && pixel.green() > pixel.blue() + 60)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(hasGreen(2, 2));
    EXPECT_TRUE(hasGreen(3, 1));
    EXPECT_FALSE(hasGreen(3, 2));

    // Every element's index, asked for bottom up, top down and out of order.
    Tree.SetPList(&Load(NestedDocument()));
    // Counts along the owner's children until it meets the node. The node must have an owner, so
    // the rows asked for begin at 1 and leave out the root.
    const auto indexOf = [](const TwynPListObject* node) {
        int index = 0;
        while (node->GetOwner()->GetItems(index) != node)
            ++index;
        return index;
    };
    std::vector<int> order;
    for (int row = Tree.GetRowCount() - 1; row > 0; --row)
        order.push_back(row);
    for (int row = 1; row < Tree.GetRowCount(); ++row)
        order.push_back(row);
    // The third pass jumps about: 1 + (row * 17) % 39 gives 18, 35, 13 and so on. 17 and 39 share
    // no factor, so each row from 1 to 39 still comes up exactly once.
    for (int row = 1; row < Tree.GetRowCount(); ++row)
        order.push_back(1 + (row * 17) % (Tree.GetRowCount() - 1));
    for (const int row : order)
        ASSERT_EQ(Tree.GetCellText(row, 1), QStringLiteral("[%1]").arg(indexOf(Tree.GetRowObject(row)))) << row;
    // The cases above are written for this document, so it has to be back before they are used
    // again.
    Tree.SetPList(&Load(SmallDocument()));

    Tree.SetIndexesAndCounts(false);
    for (const auto& c : cases)
        EXPECT_TRUE(Tree.GetCellText(c.Row, c.Column).isEmpty()) << c.Row << " " << c.Column;
    Tree.SetFocusedCell(3, 1);
    EXPECT_FALSE(Tree.CanCopyCell());
    wynLangFinalize();
}

TEST_F(PListTreeTest, CountsTakeEachLanguagesPluralForm)
{
    wynLangInitialize();
    PListLangInitialize();
    // Arrays and dictionaries of these sizes, in one array.
    const int sizes[] = {0, 1, 2, 5, 11, 21, 22, 112};
    BPlistBuilder b;
    QByteArray top = BPlistBuilder::Marker(0xA, 2 * std::size(sizes));
    for (size_t i = 0; i < 2 * std::size(sizes); ++i)
        top += b.Ref(1 + i);
    b.Add(top);
    // The top array is object 0 and refers to objects 1 to 16, an array and a dictionary in turn
    // for each size. Object 17 is the integer that serves as every element and value, and the keys
    // start at 18.
    const int leaf = 1 + 2 * int(std::size(sizes));
    for (const int size : sizes) {
        QByteArray array = BPlistBuilder::Marker(0xA, quint64(size));
        QByteArray dict = BPlistBuilder::Marker(0xD, quint64(size));
        for (int i = 0; i < size; ++i)
            array += b.Ref(quint64(leaf));
        // Key references first, then the values. Each dictionary takes the first keys of the
        // common pool, so its keys are distinct though all the dictionaries share them.
        for (int i = 0; i < size; ++i)
            dict += b.Ref(quint64(leaf + 1 + i));
        for (int i = 0; i < size; ++i)
            dict += b.Ref(quint64(leaf));
        b.Add(array);
        b.Add(dict);
    }
    b.Add(BPlistBuilder::Int(0));
    // The pool has to be as large as the largest entry in sizes, 112 at present; a larger size
    // would refer to objects that do not exist.
    for (int i = 0; i < 112; ++i)
        b.Add(BPlistBuilder::Ascii("k" + QByteArray::number(i)));
    Tree.SetPList(&Load(b.Build()));

    // The sizes tell the plural rules apart. In the Russian texts 21 takes the form of 1 and 22
    // that of 2, while 11 and 112 take that of 5; the French ones use the singular for 0 as well;
    // the Japanese ones have a single form.
    const struct {
        qint32 LangId;
        QStringList Items, Keys; // for each size
    } cases[] = {
        {1033, {"0 items", "1 item", "2 items", "5 items", "11 items", "21 items", "22 items", "112 items"},
         {"0 keys", "1 key", "2 keys", "5 keys", "11 keys", "21 keys", "22 keys", "112 keys"}},
        {1036, {"0 élément", "1 élément", "2 éléments", "5 éléments", "11 éléments", "21 éléments", "22 éléments", "112 éléments"},
         {"0 clé", "1 clé", "2 clés", "5 clés", "11 clés", "21 clés", "22 clés", "112 clés"}},
        {1049, {"0 элементов", "1 элемент", "2 элемента", "5 элементов", "11 элементов", "21 элемент", "22 элемента", "112 элементов"},
         {"0 ключей", "1 ключ", "2 ключа", "5 ключей", "11 ключей", "21 ключ", "22 ключа", "112 ключей"}},
        {1041, {"0 個の項目", "1 個の項目", "2 個の項目", "5 個の項目", "11 個の項目", "21 個の項目", "22 個の項目", "112 個の項目"},
         {"0 個のキー", "1 個のキー", "2 個のキー", "5 個のキー", "11 個のキー", "21 個のキー", "22 個のキー", "112 個のキー"}},
        {1031, {"0 Elemente", "1 Element", "2 Elemente", "5 Elemente", "11 Elemente", "21 Elemente", "22 Elemente", "112 Elemente"},
         {"0 Schlüssel", "1 Schlüssel", "2 Schlüssel", "5 Schlüssel", "11 Schlüssel", "21 Schlüssel", "22 Schlüssel", "112 Schlüssel"}},
        {3082, {"0 elementos", "1 elemento", "2 elementos", "5 elementos", "11 elementos", "21 elementos", "22 elementos", "112 elementos"},
         {"0 claves", "1 clave", "2 claves", "5 claves", "11 claves", "21 claves", "22 claves", "112 claves"}},
    };
    // Everything folded: the rows shown are the top array and its children.
    Tree.SetFocusedCell(0, 0);
    Tree.CollapseAll();
    // Only the top level opens, so the array of size number i is in row 1 + 2i and the dictionary
    // in row 2 + 2i, whatever the sizes are.
    Tree.SetRowExpanded(0, true);
    ASSERT_EQ(Tree.GetRowCount(), 1 + 2 * int(std::size(sizes)));
    for (const auto& c : cases) {
        // The rows are not rebuilt between languages, so the counts have to be put into words anew
        // each time a cell is asked for.
        SetLanguage(c.LangId);
        for (size_t i = 0; i < std::size(sizes); ++i) {
            EXPECT_EQ(Tree.GetCellText(1 + 2 * int(i), 2), c.Items[qsizetype(i)]) << c.LangId;
            EXPECT_EQ(Tree.GetCellText(2 + 2 * int(i), 2), c.Keys[qsizetype(i)]) << c.LangId;
        }
    }
    wynLangFinalize();
}

TEST_F(PListTreeTest, ExpandAllAndCollapseAllTakeTheFocusedSubtreeOrTheDocument)
{
    Tree.SetPList(&Load(NestedDocument()));
    EXPECT_TRUE(Tree.CanExpandOrCollapseAll()); // nothing focused: the whole document
    Tree.CollapseAll();
    EXPECT_EQ(Tree.GetRowCount(), 1);
    Tree.SetRowExpanded(0, true);
    EXPECT_EQ(Tree.GetRowCount(), 4);
    // Opening the root again does not open its children: CollapseAll had folded those as well.
    EXPECT_FALSE(Tree.IsRowExpanded(1));

    Tree.SetFocusedCell(2, 0); // the second inner array
    Tree.ExpandAll();
    // The focused array brings in its three arrays and their nine integers, twelve rows, while its
    // neighbours stay folded.
    EXPECT_EQ(Tree.GetRowCount(), 4 + 12);
    EXPECT_FALSE(Tree.IsRowExpanded(1));
    Tree.SetFocusedCell(-1, 0);
    Tree.ExpandAll();
    EXPECT_EQ(Tree.GetRowCount(), 40);

    // From a row without children: the whole document, the focus going to the root.
    Tree.SetFocusedCell(3, 0);
    ASSERT_TRUE(Tree.CanExpandOrCollapseAll());
    Tree.CollapseAll();
    EXPECT_EQ(Tree.GetRowCount(), 1);
    EXPECT_EQ(Tree.GetFocusedRow(), 0);
    Tree.SetPList(&Load("not a property list"));
    // A document without a root offers nothing to fold, just like no document at all.
    EXPECT_FALSE(Tree.CanExpandOrCollapseAll());
    Tree.SetPList(nullptr);
    EXPECT_FALSE(Tree.CanExpandOrCollapseAll());
}
