// The tree and the hex viewer as assistive technology reads them, through QAccessible.
// The platform's accessibility is switched on (as Qt's own tests do) so that events reach
// the update handler installed here.

#include "platform/gui/HexViewerAccessible.h"
#include "platform/gui/JvwynHexViewer.h"
#include "platform/gui/MessageBar.h"
#include "views/PListTree.h"
#include "views/PListTreeAccessible.h"

#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/EnglishTextsTest.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <memory>
#include <vector>

namespace {

// Events received while a test runs: type and the interface they name.
struct TEventLog {
    // The handler fills this with copies, so an entry stays readable after its event and the
    // interface it named are gone.
    struct TEntry {
        QAccessible::Event Type;
        int Child;
        QString Name;
        // Stays -1 for events other than TableModelChanged, so it can't be mistaken for a real
        // change type.
        int ModelChange = -1;
    };
    std::vector<TEntry> Entries;

    // Qt takes a plain function as update handler, with no room for a context, so the running
    // test's log is reached through this static. It is returned by reference so that SetUp can set
    // it and TearDown can clear it.
    static TEventLog*& Current()
    {
        static TEventLog* current = nullptr;
        return current;
    }
    static void Handler(QAccessibleEvent* AEvent)
    {
        TEventLog* log = Current();
        // Null before SetUp and after TearDown. Events raised while the fixture is built or
        // destroyed are dropped here.
        if (!log)
            return;
        TEntry entry{AEvent->type(), AEvent->child(), QString()};
        // The name is read now because the cell may be deleted before the test looks at the log,
        // as happens when the document changes or a row collapses.
        if (QAccessibleInterface* iface = AEvent->accessibleInterface())
            entry.Name = iface->text(QAccessible::Name);
        // The cast below holds for this event type alone, so the type must be tested first.
        if (AEvent->type() == QAccessible::TableModelChanged)
            entry.ModelChange = static_cast<QAccessibleTableModelChangeEvent*>(AEvent)->modelChangeType();
        log->Entries.push_back(entry);
    }
    int Count(QAccessible::Event AType) const
    {
        int n = 0;
        for (const TEntry& entry : Entries)
            n += entry.Type == AType;
        return n;
    }
    // Searches backwards for the newest entry of the type, null if there is none. The pointer
    // leads into Entries: a later event or a clear() can invalidate it, so fetch it again after
    // each action.
    const TEntry* Last(QAccessible::Event AType) const
    {
        for (auto it = Entries.rbegin(); it != Entries.rend(); ++it) {
            if (it->Type == AType)
                return &*it;
        }
        return nullptr;
    }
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
    // References are object numbers, counted in the order of the Add calls: keys 1 to 3, then
    // "Alpha" 4, the array 5, its integers 6 and 7, the empty dictionary 8. Moving an Add call
    // changes what these numbers point to. They aren't row numbers, since a key gets no row of its
    // own.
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

// An array of ACount integers 0 .. ACount - 1 (two-byte references).
QByteArray LongArray(int ACount)
{
    // One-byte references end at object 255, too few for the thousands of elements the huge tree
    // test asks for.
    BPlistBuilder b(2);
    QByteArray refs;
    // Object 0 is the array itself, so its elements are objects 1 to ACount. In the tree, row r
    // likewise shows the value r - 1.
    for (int i = 1; i <= ACount; ++i)
        refs += b.Ref(quint64(i));
    b.Add(BPlistBuilder::Marker(0xA, quint64(ACount)) + refs);
    for (int i = 0; i < ACount; ++i)
        b.Add(BPlistBuilder::Int(i));
    return b.Build();
}

// Gives each test an empty tree, an event log and a folder for its documents. The platform switch
// and the update handler are global, so they are set once for the suite and undone in reverse
// order.
class AccessibilityTest : public EnglishTextsTest {
protected:
    static void SetUpTestSuite()
    {
        // This static function hides the base's, and GoogleTest calls just the one it finds in the
        // fixture, so the base's setup has to be called by hand.
        EnglishTextsTest::SetUpTestSuite();
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
        QAccessible::installUpdateHandler(&TEventLog::Handler);
    }
    static void TearDownTestSuite()
    {
        // The handler goes first, so that nothing raised while accessibility is switched off
        // reaches it.
        QAccessible::installUpdateHandler(nullptr);
        QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
        EnglishTextsTest::TearDownTestSuite();
    }
    void SetUp() override { TEventLog::Current() = &Events; }
    void TearDown() override { TEventLog::Current() = nullptr; }

    // Goes through a real file because the document is loaded by path. The returned document
    // belongs to the fixture and stays valid until the test ends, even after another Load: the
    // vector may move its pointers, but not the documents they own.
    TwynPList* Load(const QByteArray& ABytes)
    {
        const QString path = Dir.filePath(QStringLiteral("doc.bplist"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(ABytes);
        // Flushes the buffered bytes; without it the loader could find a short or empty file.
        file.close();
        Docs.push_back(std::make_unique<TwynPList>());
        Docs.back()->LoadFromFile(path);
        return Docs.back().get();
    }

    // Qt creates the interface on the first query and keeps it for later ones. It belongs to Qt,
    // so tests must not delete it.
    QAccessibleInterface* TreeInterface() { return QAccessible::queryAccessibleInterface(&Tree); }
    QAccessibleTableInterface* Table() { return TreeInterface()->tableInterface(); }
    // The row must be on show and the column in range: cellAt gives null otherwise, and this
    // doesn't check.
    QString CellText(int ARow, int AColumn) { return Table()->cellAt(ARow, AColumn)->text(QAccessible::Name); }

    void ShowFocused(QWidget& AWidget)
    {
        AWidget.resize(500, 300);
        AWidget.show();
        // A widget has the keyboard focus only while its window is active, so the window is shown
        // and activated before setFocus.
        QApplication::setActiveWindow(&AWidget);
        AWidget.setFocus(Qt::OtherFocusReason);
        // A failure here leaves this helper but not the calling test, which runs on with the
        // failure recorded.
        ASSERT_TRUE(AWidget.hasFocus());
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // tree goes before the log, the documents and the folder.
    QTemporaryDir Dir;
    std::vector<std::unique_ptr<TwynPList>> Docs; // outlive the tree
    TEventLog Events;
    TPListTree Tree;
};

} // namespace

TEST_F(AccessibilityTest, TreeIsATreeTableOfTheRowsShown)
{
    Tree.SetPList(Load(SmallDocument()));
    QAccessibleInterface* tree = TreeInterface();
    ASSERT_NE(dynamic_cast<TPListTreeAccessible*>(tree), nullptr);
    EXPECT_EQ(tree->role(), QAccessible::Tree);
    EXPECT_EQ(tree->text(QAccessible::Name), QStringLiteral("Property list"));
    QAccessibleTableInterface* table = tree->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 6);
    EXPECT_EQ(table->columnCount(), 4);
    EXPECT_EQ(tree->childCount(), (6 + 1) * 4);

    // The header cells come first and carry the captions.
    const QStringList captions = {"Type", "Name", "Value", "Comment"};
    for (int column = 0; column < 4; ++column) {
        QAccessibleInterface* header = tree->child(column);
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
        EXPECT_EQ(header->text(QAccessible::Name), captions[column]);
        EXPECT_EQ(table->columnDescription(column), captions[column]);
        EXPECT_EQ(tree->indexOfChild(header), column);
    }

    // Then the cells, row by row; each is the same object however it is reached.
    const struct {
        int Row, Column;
        const char* Text;
    } cells[] = {{0, 0, "Dictionary"}, {1, 1, "Name"}, {1, 2, "Alpha"}, {2, 0, "Array"}, {4, 2, "20"},
                 {5, 1, "Empty"},      {5, 3, ""},
                 // what the cells show for an index and a size
                 {2, 2, "2 items"},    {3, 1, "[0]"}};
    for (const auto& expected : cells) {
        QAccessibleInterface* cell = table->cellAt(expected.Row, expected.Column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->role(), QAccessible::TreeItem);
        EXPECT_EQ(cell->text(QAccessible::Name), QString::fromUtf8(expected.Text));
        EXPECT_EQ(cell->parent(), tree);
        const int index = 4 + expected.Row * 4 + expected.Column;
        EXPECT_EQ(tree->indexOfChild(cell), index);
        EXPECT_EQ(tree->child(index), cell);
        QAccessibleTableCellInterface* position = cell->tableCellInterface();
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(position->rowIndex(), expected.Row);
        EXPECT_EQ(position->columnIndex(), expected.Column);
        EXPECT_EQ(position->columnHeaderCells().value(0), tree->child(expected.Column));
        EXPECT_EQ(position->table(), tree);
    }
    EXPECT_EQ(table->cellAt(6, 0), nullptr);
    EXPECT_EQ(table->cellAt(0, 4), nullptr);
    EXPECT_EQ(tree->child(tree->childCount()), nullptr);

    // A row's level and whether it can be expanded.
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Description), QStringLiteral("Level 1"));
    EXPECT_EQ(table->cellAt(3, 0)->text(QAccessible::Description), QStringLiteral("Level 3"));
    const QAccessible::State root = table->cellAt(0, 2)->state();
    EXPECT_TRUE(root.expandable && root.expanded && !root.collapsed);
    const QAccessible::State leaf = table->cellAt(1, 0)->state();
    EXPECT_FALSE(leaf.expandable || leaf.expanded || leaf.collapsed);
    EXPECT_FALSE(table->cellAt(5, 0)->state().expandable); // an empty dictionary

    // Another document: the old cells are gone, the new rows are read.
    const QAccessible::Id oldCell = QAccessible::uniqueId(table->cellAt(1, 2));
    Tree.SetPList(Load(LongArray(3)));
    EXPECT_EQ(QAccessible::accessibleInterface(oldCell), nullptr);
    EXPECT_EQ(table->rowCount(), 4);
    EXPECT_EQ(CellText(3, 2), QStringLiteral("2"));
    const TEventLog::TEntry* reset = Events.Last(QAccessible::TableModelChanged);
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->ModelChange, QAccessibleTableModelChangeEvent::ModelReset);

    Tree.SetPList(nullptr);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(tree->childCount(), 4);
}

TEST_F(AccessibilityTest, CellsFollowTheirRowsWhenOthersCollapse)
{
    Tree.SetPList(Load(SmallDocument()));
    QAccessibleTableInterface* table = Table();
    // These two cells are fetched before the collapse and used after it, so they must be the same
    // objects and report the new state. The third will be deleted, so just its id is kept.
    QAccessibleInterface* items = table->cellAt(2, 0);
    QAccessibleInterface* empty = table->cellAt(5, 1);
    const QAccessible::Id hidden = QAccessible::uniqueId(table->cellAt(3, 2));

    // Hides rows 3 and 4, which leaves four rows and moves "Empty" from row 5 to row 3.
    Tree.SetRowExpanded(2, false);
    EXPECT_EQ(table->rowCount(), 4);
    const QAccessible::State state = items->state();
    EXPECT_TRUE(state.expandable && state.collapsed && !state.expanded);
    // The cell of a row below moved up with its row; a cell under the collapsed row is gone.
    EXPECT_EQ(table->cellAt(3, 1), empty);
    EXPECT_EQ(empty->tableCellInterface()->rowIndex(), 3);
    EXPECT_EQ(QAccessible::accessibleInterface(hidden), nullptr);

    // Expanding through the cell's action brings the rows back.
    QAccessibleActionInterface* actions = items->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(table->rowCount(), 6);
    EXPECT_EQ(CellText(3, 2), QStringLiteral("10"));
    // A row without children offers no toggle.
    EXPECT_FALSE(table->cellAt(1, 0)->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
}

TEST_F(AccessibilityTest, FocusedCellIsAnnouncedAndSelected)
{
    Tree.SetPList(Load(SmallDocument()));
    QAccessibleInterface* tree = TreeInterface();
    QAccessibleTableInterface* table = Table();

    // Without the keyboard focus the tree keeps quiet.
    Tree.SetFocusedCell(1, 1);
    EXPECT_EQ(Events.Count(QAccessible::Focus), 0);
    // The focused cell is tracked all the same, so a client that asks gets it even though no event
    // was sent.
    EXPECT_EQ(tree->focusChild(), table->cellAt(1, 1));

    ShowFocused(Tree);
    // Showing and focusing the tree may log focus events of their own; they are cleared so that
    // the next one found comes from the move below.
    Events.Entries.clear();
    Tree.SetFocusedCell(1, 2);
    const TEventLog::TEntry* focus = Events.Last(QAccessible::Focus);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->Child, 4 + 1 * 4 + 2);
    EXPECT_EQ(focus->Name, QStringLiteral("Alpha"));

    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // sendEvent delivers the key before it returns, so the event is already logged. The column is
    // kept: from row 1 to row 2 the child goes from 10 to 14.
    QCoreApplication::sendEvent(&Tree, &down);
    focus = Events.Last(QAccessible::Focus);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->Child, 4 + 2 * 4 + 2);

    // The focused row is the selection; the focused cell is focused.
    QAccessibleInterface* cell = table->cellAt(2, 2);
    EXPECT_EQ(tree->focusChild(), cell);
    EXPECT_TRUE(cell->state().focused && cell->state().selected);
    EXPECT_TRUE(table->cellAt(2, 0)->state().selected);
    EXPECT_FALSE(table->cellAt(2, 0)->state().focused);
    EXPECT_FALSE(table->cellAt(1, 2)->state().selected);
    EXPECT_EQ(table->selectedRows(), QList<int>{2});
    EXPECT_EQ(table->selectedCellCount(), 4);

    // Selecting a row, or focusing a cell, from outside moves the focus.
    EXPECT_TRUE(table->selectRow(4));
    EXPECT_EQ(Tree.GetFocusedRow(), 4);
    table->cellAt(5, 1)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    EXPECT_EQ(Tree.GetFocusedRow(), 5);
    EXPECT_EQ(Tree.GetFocusedColumn(), 1);
    EXPECT_EQ(Events.Last(QAccessible::Focus)->Name, QStringLiteral("Empty"));

    // A cell on screen is found at its place.
    QAccessibleInterface* name = table->cellAt(1, 1);
    // rect() and childAt() both use screen coordinates, so the centre of a cell must lead back to
    // that cell.
    EXPECT_EQ(tree->childAt(name->rect().center().x(), name->rect().center().y()), name);
    QAccessibleInterface* header = tree->child(2);
    EXPECT_EQ(tree->childAt(header->rect().center().x(), header->rect().center().y()), header);

    // Gaining the focus announces the focused cell after the tree itself.
    Tree.clearFocus();
    Events.Entries.clear();
    Tree.setFocus(Qt::TabFocusReason);
    // One event is for the tree and one for the cell, and the second may come from the event loop,
    // hence the wait of up to two seconds. The cell is still row 5, column 1, child 25.
    EXPECT_TRUE(QTest::qWaitFor([this] { return Events.Count(QAccessible::Focus) >= 2; }, 2000));
    EXPECT_EQ(Events.Last(QAccessible::Focus)->Child, 4 + 5 * 4 + 1);
}

TEST_F(AccessibilityTest, HugeTreeMakesOnlyTheCellsAskedFor)
{
    constexpr int kRows = 6000;
    Tree.SetPList(Load(LongArray(kRows)));
    auto* tree = dynamic_cast<TPListTreeAccessible*>(TreeInterface());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->rowCount(), kRows + 1);
    // Loading the document and counting its rows must not create a cell; the first is made when
    // child() asks for it.
    EXPECT_EQ(tree->CachedCellCount(), 0);
    EXPECT_EQ(tree->child(4 + kRows * 4 + 2)->text(QAccessible::Name), QString::number(kRows - 1));
    EXPECT_EQ(tree->CachedCellCount(), 1);

    // A client walking every child never holds more than a bounded number of cells, and
    // the focused row's cells survive the walk.
    Tree.SetFocusedCell(7, 2);
    QAccessibleInterface* focused = tree->focusChild();
    int walked = 0;
    for (int i = 0; i < tree->childCount(); ++i)
        walked += tree->child(i) != nullptr;
    EXPECT_EQ(walked, (kRows + 2) * 4);
    EXPECT_LE(tree->CachedCellCount(), 4096);
    EXPECT_EQ(tree->focusChild(), focused);
}

TEST_F(AccessibilityTest, HexViewerIsReadOnlyTextOfItsLines)
{
    TJvwynHexViewer viewer;
    viewer.resize(700, 200);
    QAccessibleInterface* hex = QAccessible::queryAccessibleInterface(&viewer);
    ASSERT_NE(dynamic_cast<THexViewerAccessible*>(hex), nullptr);
    EXPECT_EQ(hex->role(), QAccessible::EditableText);
    EXPECT_TRUE(hex->state().readOnly);
    EXPECT_EQ(hex->text(QAccessible::Name), QStringLiteral("Bytes of the focused value"));
    QAccessibleTextInterface* text = hex->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), 0);

    const QByteArray bytes = QByteArray("ABCDEFGHIJKLMNOP") + QByteArray("\x01\xE9", 2);
    viewer.ShowStream(bytes);
    // Offset, a blank, each byte's digits and a blank (blanks past the end), the characters.
    const QString first = QStringLiteral("00000000 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 ABCDEFGHIJKLMNOP");
    const QString second = QStringLiteral("00000010 01 E9").leftJustified(57, QLatin1Char(' ')) + QStringLiteral("..");
    ASSERT_EQ(first.size(), 73);
    EXPECT_EQ(text->characterCount(), 74 + second.size());
    EXPECT_EQ(text->text(0, text->characterCount()), first + QLatin1Char('\n') + second);
    EXPECT_EQ(text->text(9, 11), QStringLiteral("41"));
    EXPECT_EQ(text->text(70, 84), QStringLiteral("NOP\n00000010 0"));

    // Line by line, as a reader walks it.
    int start = -1, end = -1;
    EXPECT_EQ(text->textAtOffset(80, QAccessible::LineBoundary, &start, &end), second);
    EXPECT_EQ(start, 74);
    EXPECT_EQ(end, 74 + second.size());
    EXPECT_EQ(text->textAtOffset(text->characterCount(), QAccessible::LineBoundary, &start, &end), second);
    EXPECT_EQ(text->textBeforeOffset(80, QAccessible::LineBoundary, &start, &end), first + QLatin1Char('\n'));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(text->textAfterOffset(3, QAccessible::LineBoundary, &start, &end), second);
    EXPECT_EQ(text->textAfterOffset(80, QAccessible::LineBoundary, &start, &end), QString());
    EXPECT_EQ(text->textAtOffset(1, QAccessible::WordBoundary, &start, &end), QStringLiteral("00000000"));

    // Characters lie where they are drawn.
    viewer.show();
    for (const int offset : {0, 12, 60, 74 + 57})
        EXPECT_EQ(text->offsetAtPoint(text->characterRect(offset).center()), offset) << offset;
}

TEST_F(AccessibilityTest, HexViewerTextOfAHugePayloadIsBounded)
{
    TJvwynHexViewer viewer;
    viewer.resize(700, 200);
    viewer.show();
    const QByteArray bytes(1 << 20, '\x7F'); // 65536 lines
    viewer.ShowStream(bytes);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&viewer)->textInterface();
    // The text covers a window of lines rather than all 65536, or a client asking for everything
    // would get almost five million characters. One is taken off because the last line has no
    // break.
    EXPECT_EQ(text->characterCount(), kHexAccessibleLines * 74 - 1);
    EXPECT_TRUE(text->text(0, 8) == QStringLiteral("00000000"));

    // Scrolled far down (the bar counts lines), the text starts at the top line in view.
    viewer.verticalScrollBar()->setValue(50000);
    // Each line holds 16 bytes: 50000 * 16 = 800000, which is C3500 in hexadecimal.
    EXPECT_EQ(text->text(0, 8), QStringLiteral("000C3500")); // line 50000
    viewer.verticalScrollBar()->setValue(viewer.verticalScrollBar()->maximum());
    int start = -1, end = -1;
    // At the very bottom the text must still reach the last line, 65535 * 16 = FFFF0.
    EXPECT_EQ(text->textAtOffset(text->characterCount(), QAccessible::LineBoundary, &start, &end).left(8),
              QStringLiteral("000FFFF0"));
}

// The selected bytes are the text's selection, in the half they were selected in, and a
// selection made through the interface selects the bytes it covers.
TEST_F(AccessibilityTest, HexViewerSelectionIsTheTextSelection)
{
    TJvwynHexViewer viewer;
    viewer.resize(700, 200);
    viewer.show();
    const QByteArray bytes = QByteArray("ABCDEFGHIJKLMNOP") + QByteArray("QRST");
    viewer.ShowStream(bytes);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&viewer)->textInterface();
    EXPECT_EQ(text->selectionCount(), 0);

    int start = -1, end = -1;
    viewer.SetSelection(14, 17); // "OPQR", over two lines
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end).left(5), QStringLiteral("4F 50"));
    EXPECT_EQ(text->text(start, end).right(5), QStringLiteral("51 52"));
    EXPECT_EQ(text->cursorPosition(), 74 + 9 + 3);
    viewer.SetSelection(17, 14, true);
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), QStringLiteral("OP\n00000010 51 52 53 54").leftJustified(74 + 57 - 71, QLatin1Char(' ')) + QStringLiteral("QR"));
    EXPECT_EQ(text->cursorPosition(), 57 + 14);

    // From the interface: the characters "C" to "E", then the digits of "Q" and "R".
    text->setSelection(0, 57 + 2, 57 + 5);
    EXPECT_EQ(viewer.GetSelStart(), 2);
    EXPECT_EQ(viewer.GetSelLength(), 3);
    EXPECT_TRUE(viewer.IsCaretInChars());
    text->setSelection(0, 74 + 9, 74 + 14);
    EXPECT_EQ(viewer.SelectionAsText(), QStringLiteral("QR"));
    EXPECT_FALSE(viewer.IsCaretInChars());
    text->removeSelection(0);
    EXPECT_EQ(viewer.GetSelLength(), 0);
    EXPECT_EQ(text->selectionCount(), 0);
}

TEST_F(AccessibilityTest, HexViewerTextShowsTheDrawnOffsetsAndScrollsByLines)
{
    TJvwynHexViewer viewer;
    viewer.resize(700, 200);
    viewer.show();
    const QByteArray bytes(1 << 20, '\x7F'); // 65536 lines
    viewer.ShowStream(bytes);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&viewer)->textInterface();

    // With file offsets the viewer draws each line's place in the file: so does the text.
    viewer.SetOffsetBase(0x12340);
    // The base is added to each line's own offset, so the second line, at character 74, reads
    // 12340 + 10 in hexadecimal.
    EXPECT_EQ(text->text(0, 8), QStringLiteral("00012340"));
    EXPECT_EQ(text->text(74, 82), QStringLiteral("00012350"));
    viewer.SetOffsetBase(0);
    EXPECT_EQ(text->text(74, 82), QStringLiteral("00000010"));

    // A line already in view stays where it is; another comes to the top.
    QScrollBar* bar = viewer.verticalScrollBar();
    ASSERT_GT(bar->pageStep(), 5);
    ASSERT_LT(bar->pageStep(), 300);
    text->scrollToSubstring(5 * 74, 5 * 74 + 8);
    EXPECT_EQ(bar->value(), 0);
    text->scrollToSubstring(300 * 74, 300 * 74 + 8);
    EXPECT_EQ(bar->value(), 300);
    EXPECT_EQ(text->text(0, 8), QStringLiteral("000012C0")); // the text follows the top line
    text->scrollToSubstring(2 * 74, 2 * 74 + 8);
    EXPECT_EQ(bar->value(), 300);
}

TEST_F(AccessibilityTest, TheMessageBarIsAnAlertNamedByItsMessage)
{
    QWidget window;
    auto* bar = new TMessageBar(&window);
    ShowFocused(window);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::AlertMessage);

    bar->ShowMessage(TMessageBar::TKind::Error, QStringLiteral("a.plist cannot be read: Stream read error"));
    const TEventLog::TEntry* alert = Events.Last(QAccessible::Alert);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->Name, QStringLiteral("a.plist cannot be read: Stream read error"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Error"));
    EXPECT_TRUE(window.hasFocus()); // the message never takes the focus

    // The same message again is not announced twice; another one is.
    bar->ShowMessage(TMessageBar::TKind::Error, QStringLiteral("a.plist cannot be read: Stream read error"));
    EXPECT_EQ(Events.Count(QAccessible::Alert), 1);
    bar->ShowMessage(TMessageBar::TKind::Information, QStringLiteral("b.txt is not a property list"));
    EXPECT_EQ(Events.Count(QAccessible::Alert), 2);
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("Information"));
    EXPECT_EQ(bar->GetCloseButton()->accessibleName(), QStringLiteral("Close"));
}
