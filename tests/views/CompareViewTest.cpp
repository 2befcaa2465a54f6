// Two documents side by side: aligned rows with gaps, the marks and what a screen reader
// hears of them, going from difference to difference, folding what holds none, the two
// sides in step (columns fitted, folding all at once), a file changed on disk, and the
// comparison on a worker.

#include "views/PListCompareView.h"

#include "platform/gui/JvwynProgressDialog.h"
#include "plist/wynPList.h"
#include "support/ArchiveBuilder.h"
#include "support/BPlistBuilder.h"
#include "support/EnglishTextsTest.h"
#include "support/MessageBoxSpy.h"
#include "support/TestFiles.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QPushButton>

#include <vector>

namespace {

constexpr int kPatienceMs = 5000;

QByteArray Xml(const QByteArray& ABody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + ABody + "</plist>\n";
}

// Aligned, the two documents give these rows (A | B):
//   0  Dictionary            | Dictionary
//   1    Name   Lodestar     |   Name  Lodestar
//   2 ~  Count  42           |   Count 43
//   3    List                |   List
//   4      a                 |     a
//   5 +    (gap)             |     new
//   6      b                 |     b
//   7      c                 |     c
//   8 −  Old                 |   (gap)
//   9      x 1               |   (gap)
//  10    Same                |   Same
//  11      k true            |     k true
//  12 +  (gap)               |   Added z
const QByteArray kDocumentA = Xml("<dict><key>Name</key><string>Lodestar</string><key>Count</key><integer>42</integer>"
                                  "<key>List</key><array><string>a</string><string>b</string><string>c</string></array>"
                                  "<key>Old</key><dict><key>x</key><integer>1</integer></dict>"
                                  "<key>Same</key><dict><key>k</key><true/></dict></dict>");
const QByteArray kDocumentB = Xml("<dict><key>Count</key><integer>43</integer><key>Name</key><string>Lodestar</string>"
                                  "<key>List</key><array><string>a</string><string>new</string><string>b</string>"
                                  "<string>c</string></array><key>Same</key><dict><key>k</key><true/></dict>"
                                  "<key>Added</key><string>z</string></dict>");

// A keyed archive whose root is a Thing named AName.
QByteArray ThingArchive(const QByteArray& AName)
{
    ArchiveBuilder a;
    a.Top("root", ArchiveValue::Ref(a.Instance(a.Class("Thing"), {{"name", ArchiveValue::Text(AName)}})));
    return a.Build();
}

// A listener of one side: the node it was last told.
struct TRecorder : IPListTreeClient {
    void OnSelectPListObject(TwynPListObject* AObject) override { Object = AObject; }
    TwynPListObject* Object = nullptr;
};

class CompareViewTest : public EnglishTextsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        PathA = Dir.filePath(QStringLiteral("a.plist"));
        PathB = Dir.filePath(QStringLiteral("b.plist"));
        WriteFile(PathA, kDocumentA);
        WriteFile(PathB, kDocumentB);
        View.resize(900, 400);
        View.show();
        QApplication::setActiveWindow(&View);
    }
    void TearDown() override { View.End(); }

    void Start()
    {
        SourceA.SetPListFileName(PathA);
        ASSERT_TRUE(View.Start(&SourceA, PathB));
    }
    TPListCompareSide* Side(int ASide) const { return View.GetSide(ASide); }
    QString Text(int ASide, quint32 ARow, int AColumn) const { return Side(ASide)->GetCellText(ARow, AColumn); }
    QString BarText(const char* AName) const { return View.findChild<QLabel*>(QLatin1String(AName))->text(); }
    void Press(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
    {
        Side(0)->setFocus();
        QTest::keyClick(Side(0), Qt::Key(AKey), AModifiers);
    }

    QTemporaryDir Dir;
    QString PathA;
    QString PathB;
    TPListSource SourceA;
    TPListCompareView View;
};

} // namespace

TEST_F(CompareViewTest, RowsAreAlignedWithGapsAndMarks)
{
    Start();
    ASSERT_EQ(View.GetRows().GetCount(), 13u);
    const struct {
        quint32 Row;
        const char* Mark;
        const char* NameA;
        const char* ValueA;
        const char* NameB;
        const char* ValueB;
    } rows[] = {
        {1, "", "Name", "Lodestar", "Name", "Lodestar"},
        {2, "~", "Count", "42", "Count", "43"},
        {3, "", "List", "3 items", "List", "4 items"},
        {4, "", "[0]", "a", "[0]", "a"}, // each side's own index
        {5, "+", "", "", "[1]", "new"},
        {6, "", "[1]", "b", "[2]", "b"},
        {8, "\u2212", "Old", "1 key", "", ""},
        {9, "", "x", "1", "", ""},       // inside the removed dictionary: shown on its side only
        {11, "", "k", "True", "k", "True"},
        {12, "+", "", "", "Added", "z"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Row);
        EXPECT_EQ(Text(0, row.Row, 0), QString::fromUtf8(row.Mark));
        EXPECT_EQ(Text(1, row.Row, 0), QString::fromUtf8(row.Mark));
        EXPECT_EQ(Text(0, row.Row, 2), QLatin1String(row.NameA));
        EXPECT_EQ(Text(0, row.Row, 3), QLatin1String(row.ValueA));
        EXPECT_EQ(Text(1, row.Row, 2), QLatin1String(row.NameB));
        EXPECT_EQ(Text(1, row.Row, 3), QLatin1String(row.ValueB));
    }
    // A gap has no node and no type.
    EXPECT_EQ(View.GetRows().GetRow(5).A, nullptr);
    EXPECT_EQ(Text(0, 5, 1), QString());
    EXPECT_EQ(Text(1, 8, 1), QString());
    EXPECT_EQ(BarText("CompareCount"), QStringLiteral("4 differences"));
    View.SetIndexesAndCounts(false);
    EXPECT_EQ(Text(1, 6, 2), QString());
    EXPECT_EQ(Text(1, 3, 3), QString());
}

TEST_F(CompareViewTest, F7AndShiftF7GoFromDifferenceToDifference)
{
    Start();
    TRecorder left;
    TRecorder right;
    TRecorder active; // as the status bar: the active side's node, or the other's on a gap
    Side(0)->AddClient(&left);
    Side(1)->AddClient(&right);
    View.AddActiveClient(&active);
    // The first difference is focused from the start.
    EXPECT_EQ(View.GetFocusedRow(), 2u);
    EXPECT_EQ(BarText("ComparePosition"), QStringLiteral("1 of 4"));
    ASSERT_NE(left.Object, nullptr);
    EXPECT_EQ(left.Object->GetDataAsString(), QStringLiteral("42"));
    EXPECT_EQ(right.Object->GetDataAsString(), QStringLiteral("43"));

    // A folded difference is unfolded to be shown; each side is told its own node.
    View.SetRowExpanded(3, false);
    Press(Qt::Key_F7);
    EXPECT_EQ(View.GetFocusedRow(), 5u);
    EXPECT_TRUE(View.GetRows().GetShape().IsExpanded(3));
    EXPECT_EQ(BarText("ComparePosition"), QStringLiteral("2 of 4"));
    EXPECT_EQ(left.Object, nullptr);
    EXPECT_EQ(right.Object->GetDataAsString(), QStringLiteral("new"));
    EXPECT_EQ(active.Object, right.Object);

    Press(Qt::Key_F7);
    Press(Qt::Key_F7);
    EXPECT_EQ(View.GetFocusedRow(), 12u);
    EXPECT_EQ(BarText("ComparePosition"), QStringLiteral("4 of 4"));
    Press(Qt::Key_F7); // past the last: stays
    EXPECT_EQ(View.GetFocusedRow(), 12u);
    Press(Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(View.GetFocusedRow(), 8u);
    // A row that is no difference has no number.
    Press(Qt::Key_Down);
    EXPECT_EQ(BarText("ComparePosition"), QString());
    Press(Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(View.GetFocusedRow(), 8u);

    // Ctrl+C copies the focused cell of the side that has the keys.
    View.SetFocusedCell(2, 3);
    QTest::keyClick(Side(1), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("43"));

    Side(0)->RemoveClient(&left);
    Side(1)->RemoveClient(&right);
    View.RemoveActiveClient(&active);
    EXPECT_EQ(active.Object, nullptr);
}

TEST_F(CompareViewTest, OnlyDifferencesFoldsWhatHoldsNone)
{
    Start();
    const int all = View.GetRowCount();
    View.findChild<QCheckBox*>(QStringLiteral("CompareOnlyDifferences"))->setChecked(true);
    const TPListTreeRows& shape = View.GetRows().GetShape();
    EXPECT_FALSE(shape.IsExpanded(10)); // Same holds nothing that differs
    EXPECT_TRUE(shape.IsExpanded(0));
    EXPECT_TRUE(shape.IsExpanded(3));  // List holds an insertion
    EXPECT_TRUE(shape.IsExpanded(8));  // Old is a difference itself
    EXPECT_EQ(View.GetRowCount(), all - 1);

    // F7 still reaches every difference, and switching it off unfolds everything again.
    Press(Qt::Key_F7);
    EXPECT_EQ(View.GetFocusedRow(), 5u);
    View.SetOnlyDifferences(false);
    EXPECT_EQ(View.GetRowCount(), all);
}

TEST_F(CompareViewTest, BothSidesScrollAndSizeTheirColumnsInStep)
{
    // Many rows: an array of 300 strings with one changed.
    QByteArray a = "<array>";
    QByteArray b = "<array>";
    for (int i = 0; i < 300; ++i) {
        a += "<string>" + QByteArray::number(i) + "</string>";
        b += "<string>" + QByteArray::number(i == 150 ? -1 : i) + "</string>";
    }
    WriteFile(PathA, Xml(a + "</array>"));
    WriteFile(PathB, Xml(b + "</array>"));
    Start();
    // The difference is centred on both sides.
    const int top = Side(0)->verticalScrollBar()->value();
    EXPECT_NEAR(top, 151 - Side(0)->RowsPerPage() / 2, 1);
    EXPECT_EQ(Side(1)->verticalScrollBar()->value(), top);

    Side(1)->verticalScrollBar()->setValue(20);
    EXPECT_EQ(Side(0)->verticalScrollBar()->value(), 20);
    Side(0)->GetHeader()->resizeSection(3, 700);
    EXPECT_EQ(Side(1)->GetHeader()->sectionSize(3), 700);
    Side(0)->horizontalScrollBar()->setValue(50);
    EXPECT_EQ(Side(1)->horizontalScrollBar()->value(), 50);

    // Folding on one side folds the other.
    Side(1)->setFocus();
    View.SetFocusedCell(0, 1);
    QTest::keyClick(Side(1), Qt::Key_Left);
    EXPECT_EQ(View.GetRowCount(), 1);
}

TEST_F(CompareViewTest, ColumnsFitTheDeepestRowOfEitherSideUnlessSizedByHandAndADividerDoubleClickFits)
{
    // Many rows first, so that what matters lies below the rows at the top; then a long
    // name and a deep integer that only the right side has.
    QByteArray many = "<key>Many</key><array>";
    for (int i = 0; i < 1100; ++i)
        many += "<string>" + QByteArray::number(i) + "</string>";
    many += "</array>";
    const QByteArray longName(60, 'N');
    QByteArray deep = "<integer>7</integer>";
    for (int level = 0; level < 6; ++level)
        deep = "<array>" + deep + "</array>";
    WriteFile(PathA, Xml("<dict>" + many + "</dict>"));
    WriteFile(PathB, Xml("<dict>" + many + "<key>" + longName + "</key><string>v</string><key>Deep</key>" + deep
                         + "</dict>"));
    Start();
    QHeaderView* left = Side(0)->GetHeader();
    QHeaderView* right = Side(1)->GetHeader();
    const int indent = Side(0)->style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, Side(0));
    const QFontMetrics metrics = Side(0)->fontMetrics();
    // Eight levels of branches and "Integer" unshortened, wider than 40 % of one side.
    const int needed = 8 * indent + metrics.horizontalAdvance(QStringLiteral("Integer")) + 8;
    ASSERT_GT(needed, int(Side(0)->viewport()->width() * 0.4));
    EXPECT_GE(left->sectionSize(1), needed);
    EXPECT_LE(left->sectionSize(1), needed + 20);
    EXPECT_EQ(right->sectionSize(1), left->sectionSize(1));
    EXPECT_LT(left->sectionSize(2), metrics.horizontalAdvance(QString::fromLatin1(longName)));

    // A double click on the Name divider, on either side, fits both to the rows in view.
    const auto mouse = [](QHeaderView* AHeader, QEvent::Type AType, int AX, Qt::MouseButtons AButtons) {
        const QPoint at(AX, AHeader->height() / 2);
        QMouseEvent event(AType, at, AHeader->viewport()->mapToGlobal(at),
                          AType == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, AButtons, Qt::NoModifier);
        QCoreApplication::sendEvent(AHeader->viewport(), &event);
    };
    const int divider = right->sectionViewportPosition(2) + right->sectionSize(2) - 1;
    mouse(right, QEvent::MouseButtonPress, divider, Qt::LeftButton);
    mouse(right, QEvent::MouseButtonRelease, divider, Qt::NoButton);
    mouse(right, QEvent::MouseButtonDblClick, divider, Qt::LeftButton);
    mouse(right, QEvent::MouseButtonRelease, divider, Qt::NoButton);
    EXPECT_GE(right->sectionSize(2), metrics.horizontalAdvance(QString::fromLatin1(longName)) + 8);
    EXPECT_EQ(left->sectionSize(2), right->sectionSize(2));

    // Fitted again, Type leaves out folded rows and is not held to a share of the view.
    Side(0)->FitColumn(1);
    EXPECT_EQ(left->sectionSize(1), right->sectionSize(1));
    const int fitted = left->sectionSize(1);
    View.ShowRow(View.GetRows().GetCount() - 7); // the outermost array under Deep
    View.SetRowExpanded(View.GetFocusedVisible(), false);
    Side(1)->FitColumn(1);
    EXPECT_LT(right->sectionSize(1), fitted);
    EXPECT_EQ(left->sectionSize(1), right->sectionSize(1));

    // Dragged by hand, the Type column keeps its width for the next comparison, until a
    // double click on its divider fits it again.
    const int typeDivider = left->sectionViewportPosition(1) + left->sectionSize(1) - 1;
    mouse(left, QEvent::MouseButtonPress, typeDivider, Qt::LeftButton);
    mouse(left, QEvent::MouseMove, typeDivider + 150, Qt::LeftButton);
    mouse(left, QEvent::MouseButtonRelease, typeDivider + 150, Qt::NoButton);
    const int byHand = left->sectionSize(1);
    EXPECT_GT(byHand, fitted);
    View.End();
    Start();
    EXPECT_EQ(left->sectionSize(1), byHand);
    EXPECT_EQ(right->sectionSize(1), byHand);
    const int byHandDivider = right->sectionViewportPosition(1) + byHand - 1;
    mouse(right, QEvent::MouseButtonPress, byHandDivider, Qt::LeftButton);
    mouse(right, QEvent::MouseButtonRelease, byHandDivider, Qt::NoButton);
    mouse(right, QEvent::MouseButtonDblClick, byHandDivider, Qt::LeftButton);
    mouse(right, QEvent::MouseButtonRelease, byHandDivider, Qt::NoButton);
    EXPECT_EQ(left->sectionSize(1), fitted);
    View.End();
    Start();
    EXPECT_EQ(left->sectionSize(1), fitted);
}

TEST_F(CompareViewTest, ExpandAllAndCollapseAllFoldBothSidesFromTheFocusedRowOrTheTop)
{
    Start();
    ASSERT_EQ(View.GetRowCount(), 13);
    EXPECT_TRUE(View.CanExpandOrCollapseAll());

    // A container focused: its subtree only, and the focus stays on it.
    View.SetFocusedCell(3, 2); // List
    View.CollapseAll();
    EXPECT_EQ(View.GetRowCount(), 9);
    EXPECT_EQ(View.GetFocusedRow(), 3u);
    View.ExpandAll();
    EXPECT_EQ(View.GetRowCount(), 13);

    // A value focused: the whole comparison, the focus going to the row that hides it; "*"
    // and "-" on either side do the same.
    View.SetFocusedCell(11, 2); // k under Same
    Side(1)->setFocus();
    QTest::keyClick(Side(1), Qt::Key_Minus);
    EXPECT_EQ(View.GetRowCount(), 1);
    EXPECT_EQ(View.GetFocusedRow(), 0u);
    Press(Qt::Key_Asterisk);
    EXPECT_EQ(View.GetRowCount(), 13);

    View.End();
    EXPECT_FALSE(View.CanExpandOrCollapseAll());
}

TEST_F(CompareViewTest, ScreenReadersHearTheMarks)
{
    Start();
    QAccessibleInterface* left = QAccessible::queryAccessibleInterface(Side(0));
    QAccessibleInterface* right = QAccessible::queryAccessibleInterface(Side(1));
    ASSERT_NE(left->tableInterface(), nullptr);
    EXPECT_EQ(left->text(QAccessible::Name), QStringLiteral("First document"));
    EXPECT_EQ(right->text(QAccessible::Name), QStringLiteral("Second document"));
    EXPECT_EQ(View.findChild<QWidget*>(QStringLiteral("CompareBar"))->accessibleName(), QStringLiteral("Comparison"));
    EXPECT_EQ(left->tableInterface()->rowCount(), 13);
    const struct {
        int Row;
        const char* Left;
        const char* Right;
    } states[] = {{1, "", ""},
                  {2, "Changed", "Changed"},
                  {5, "Not in this document", "Added"},
                  {8, "Removed", "Not in this document"},
                  {9, "Removed", "Not in this document"}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.Row);
        for (int column = 0; column < TPListCompareSide::kColumnCount; ++column) {
            EXPECT_EQ(left->tableInterface()->cellAt(state.Row, column)->text(QAccessible::Description),
                      QLatin1String(state.Left));
            EXPECT_EQ(right->tableInterface()->cellAt(state.Row, column)->text(QAccessible::Description),
                      QLatin1String(state.Right));
        }
    }
    QAccessibleInterface* margin = left->tableInterface()->cellAt(8, 0);
    EXPECT_EQ(margin->text(QAccessible::Name), QStringLiteral("\u2212"));
    EXPECT_EQ(left->indexOfChild(margin), 8 * TPListCompareSide::kColumnCount);
    EXPECT_TRUE(left->tableInterface()->cellAt(2, 1)->state().selected);
}

TEST_F(CompareViewTest, AFileChangedOnDiskIsComparedAgainKeepingTheFocusedRow)
{
    Start();
    View.SetFocusedCell(7, 3); // List's "c"
    QSignalSpy ended(&View, &TPListCompareView::Ended);
    // B gains an entry above the focused row and loses the change.
    WriteFile(PathB, Xml("<dict><key>First</key><string>1</string><key>Name</key><string>Lodestar</string>"
                         "<key>Count</key><integer>42</integer><key>List</key><array><string>a</string>"
                         "<string>b</string><string>c</string></array>"
                         "<key>Same</key><dict><key>k</key><true/></dict></dict>"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return BarText("CompareCount") == QStringLiteral("2 differences"); },
                                kPatienceMs));
    const TPListCompareRow& focused = View.GetRows().GetRow(View.GetFocusedRow());
    ASSERT_NE(focused.B, nullptr);
    EXPECT_EQ(focused.B->GetDataAsString(), QStringLiteral("c"));
    EXPECT_EQ(View.GetFocusedColumn(), 3);
    EXPECT_TRUE(View.IsComparing());

    // The second file gone: the comparison ends.
    ASSERT_TRUE(QFile::remove(PathB));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, kPatienceMs));
    EXPECT_FALSE(View.IsComparing());
    EXPECT_EQ(View.GetRows().GetCount(), 0u);
}

TEST_F(CompareViewTest, BothSidesShowAnArchiveAsItsObjectsWhenTheLeftOneDoes)
{
    WriteFile(PathA, ThingArchive("Alpha"));
    WriteFile(PathB, ThingArchive("Beta"));
    Start();
    EXPECT_NE(Text(0, 1, 1), QStringLiteral("Thing"));
    SourceA.SetArchiveAsObjects(true);
    ASSERT_TRUE(View.IsComparing());
    EXPECT_TRUE(View.GetSourceB()->GetArchiveAsObjects());
    EXPECT_EQ(Text(0, 1, 1), QStringLiteral("Thing"));
    EXPECT_EQ(Text(1, 1, 1), QStringLiteral("Thing"));
    ASSERT_EQ(View.GetDifferenceCount(), 1u);
    const quint32 changed = View.GetRows().GetDifferenceRows().front();
    EXPECT_EQ(Text(0, changed, 3), QStringLiteral("Alpha"));
    EXPECT_EQ(Text(1, changed, 3), QStringLiteral("Beta"));
}

TEST_F(CompareViewTest, ALargeComparisonRunsOnAWorkerWithTheSameRows)
{
    Start();
    std::vector<TPListCompareRow> onTheSpot;
    for (quint32 row = 0; row < View.GetRows().GetCount(); ++row)
        onTheSpot.push_back(View.GetRows().GetRow(row));
    View.End();

    const quint64 syncNodes = TPListCompareView::SyncNodes;
    TPListCompareView::SyncNodes = 0;
    const bool started = View.Start(&SourceA, PathB);
    TPListCompareView::SyncNodes = syncNodes;
    ASSERT_TRUE(started);
    ASSERT_EQ(View.GetRows().GetCount(), onTheSpot.size());
    for (quint32 row = 0; row < View.GetRows().GetCount(); ++row) {
        const TPListCompareRow& aligned = View.GetRows().GetRow(row);
        EXPECT_EQ(aligned.Op, onTheSpot[row].Op) << row;
        EXPECT_EQ(aligned.Depth, onTheSpot[row].Depth) << row;
        EXPECT_EQ(aligned.A, onTheSpot[row].A) << row; // A is the same document
    }
    EXPECT_FALSE(SourceA.IsLent());
    EXPECT_FALSE(View.GetSourceB()->IsLent());
}

TEST_F(CompareViewTest, ALargeComparisonLendsBothDocumentsAndCanBeStopped)
{
    WriteFile(PathA, RepeatedIntArray(1000000, 7));
    WriteFile(PathB, RepeatedIntArray(1000000, 8));
    SourceA.SetPListFileName(PathA);
    TPListCompareView::ProgressDelayMs = 0; // the progress window at once
    bool windowSeen = false;
    QTimer::singleShot(0, [&] {
        auto* window = qobject_cast<TJvwynProgressDialogForm*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        windowSeen = true;
        EXPECT_TRUE(SourceA.IsLent());
        EXPECT_TRUE(View.GetSourceB()->IsLent());
        ASSERT_NE(window->GetButton(), nullptr);
        window->GetButton()->click();
    });
    const bool started = View.Start(&SourceA, PathB);
    TPListCompareView::ProgressDelayMs = 2000;
    EXPECT_TRUE(windowSeen);
    EXPECT_FALSE(started);
    EXPECT_FALSE(View.IsComparing());
    EXPECT_EQ(View.GetRows().GetCount(), 0u);
    EXPECT_FALSE(SourceA.IsLent());
    EXPECT_EQ(View.GetSourceB()->GetPList(), nullptr);
}

TEST_F(CompareViewTest, WhatCannotBeComparedSaysSoAndEscapeEnds)
{
    SourceA.SetPListFileName(PathA);
    const QString notAPList = Dir.filePath(QStringLiteral("notes.txt"));
    WriteFile(notAPList, "just some text\n");
    {
        MessageBoxSpy boxes;
        EXPECT_FALSE(View.Start(&SourceA, notAPList));
        EXPECT_FALSE(View.Start(&SourceA, Dir.filePath(QStringLiteral("missing.plist"))));
        ASSERT_EQ(boxes.Boxes.size(), 2);
        EXPECT_EQ(boxes.Boxes[0].Text, QStringLiteral("notes.txt is not a property list"));
    }
    EXPECT_FALSE(View.IsComparing());

    ASSERT_TRUE(View.Start(&SourceA, PathB));
    TRecorder left;
    Side(0)->AddClient(&left);
    ASSERT_NE(left.Object, nullptr);
    QSignalSpy ended(&View, &TPListCompareView::Ended);
    Press(Qt::Key_Escape);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(left.Object, nullptr);
    EXPECT_FALSE(View.IsComparing());
    Side(0)->RemoveClient(&left);
}
