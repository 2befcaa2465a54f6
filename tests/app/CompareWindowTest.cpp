// Comparing in the main window: File > Compare with... and a drop with Ctrl held split the
// document pane into two sides, each with its own hex pane; the status bar follows the side
// with the keyboard focus; View > Expand all and Collapse all fold both sides; Escape, File >
// End compare and another file return to one tree.

#include "app/LodestarMainFormUnit.h"
#include "browse/PListShellList.h"
#include "platform/JvwynSelfInfo.h"
#include "platform/gui/wynAction.h"
#include "plist/wynPList.h"
#include "support/TestFiles.h"
#include "support/WindowTest.h"
#include "views/PListCompareView.h"
#include "views/PListHexViewer.h"
#include "views/PListStatusBar.h"
#include "views/PListTree.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

QByteArray Xml(const QByteArray& ABody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + ABody + "</plist>\n";
}

class CompareWindowTest : public TWindowTest {
protected:
    void SetUp() override
    {
        TWindowTest::SetUp();
        PathA = Dir.filePath(QStringLiteral("a.plist"));
        PathB = Dir.filePath(QStringLiteral("b.plist"));
        PathC = Dir.filePath(QStringLiteral("c.plist"));
        WriteFile(PathA, Xml("<dict><key>Name</key><string>Lodestar</string><key>Count</key><integer>42</integer></dict>"));
        WriteFile(PathB, Xml("<dict><key>Name</key><string>Lodestar</string><key>Count</key><integer>43</integer></dict>"));
        WriteFile(PathC, Xml("<array><string>c</string></array>"));
    }
    // Answers the next file dialog with AFile; any other modal window is closed.
    static void AnswerFileDialog(const QString& AFile)
    {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, timer, [timer, AFile] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                dialog->selectFile(AFile);
                QMetaObject::invokeMethod(dialog, "accept");
            } else {
                ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className();
                modal->close();
            }
            timer->deleteLater();
        });
        timer->start(10);
    }

    static QString Path(const TLodestarForm& AWindow) { return AWindow.GetStatusLabel()->text(); }
    // Shows the window at a size that fits both sides, with the keys (shortcuts reach it).
    static bool ShowActive(TLodestarForm& AWindow)
    {
        AWindow.resize(1000, 600);
        AWindow.show();
        QApplication::setActiveWindow(&AWindow);
        return QTest::qWaitForWindowActive(&AWindow);
    }
    static QString AccessibleName(QWidget* AWidget)
    {
        return QAccessible::queryAccessibleInterface(AWidget)->text(QAccessible::Name);
    }

    QString PathA;
    QString PathB;
    QString PathC;
};

} // namespace

TEST_F(CompareWindowTest, CompareWithSplitsThePaneAndEscapeJoinsItAgain)
{
    TLodestarForm window(RulesFile(), nullptr, false);
    ASSERT_TRUE(ShowActive(window));
    ASSERT_TRUE(window.OpenPath(PathA));
    TPListCompareView* compare = window.GetCompareView();
    QAction* compareAction = window.GetAction(QStringLiteral("FileCompareAction"));
    ASSERT_NE(compareAction, nullptr);
    EXPECT_EQ(compareAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    EXPECT_EQ(compareAction->text(), QStringLiteral("Compare with..."));

    AnswerFileDialog(PathB);
    compareAction->trigger();
    ASSERT_TRUE(compare->IsComparing());
    QApplication::setActiveWindow(&window); // the dialog took it
    EXPECT_TRUE(compare->isVisible());
    EXPECT_FALSE(window.GetPListTree()->isVisible());
    EXPECT_TRUE(window.GetCompareHexViewer()->isVisible());
    EXPECT_EQ(compare->findChild<TStatusLabel*>(QStringLiteral("CompareFileB"))->text(), PathB);
    // The changed Count is focused: each hex pane shows its own side's bytes, and the status
    // bar the path on the side with the focus.
    EXPECT_EQ(QByteArray(window.GetHexViewer()->GetStream().toByteArray()), QByteArray("<integer>42</integer>"));
    EXPECT_EQ(QByteArray(window.GetCompareHexViewer()->GetStream().toByteArray()), QByteArray("<integer>43</integer>"));
    EXPECT_TRUE(Path(window).startsWith(PathA)) << Path(window).toStdString();
    // A screen reader tells the two panes apart.
    EXPECT_EQ(AccessibleName(window.GetHexViewer()), QStringLiteral("Bytes of the first document's focused value"));
    EXPECT_EQ(AccessibleName(window.GetCompareHexViewer()),
              QStringLiteral("Bytes of the second document's focused value"));
    compare->GetSide(1)->setFocus();
    EXPECT_TRUE(Path(window).startsWith(PathB)) << Path(window).toStdString();
    // The hidden tree's commands wait meanwhile.
    QAction* find = window.GetAction(QStringLiteral("EditFindAction"));
    UpdateAllActions();
    EXPECT_FALSE(find->isEnabled());

    QTest::keyClick(compare->GetSide(1), Qt::Key_Escape);
    UpdateAllActions();
    EXPECT_TRUE(find->isEnabled());
    EXPECT_FALSE(compare->IsComparing());
    EXPECT_FALSE(compare->isVisible());
    EXPECT_TRUE(window.GetPListTree()->isVisible());
    EXPECT_FALSE(window.GetCompareHexViewer()->isVisible());
    EXPECT_EQ(AccessibleName(window.GetHexViewer()), QStringLiteral("Bytes of the focused value"));
    EXPECT_TRUE(window.GetPListTree()->hasFocus());
    // The panes follow the tree again.
    window.GetPListTree()->SetFocusedCell(1, 2);
    EXPECT_EQ(QByteArray(window.GetHexViewer()->GetStream().toByteArray()), QByteArray("<string>Lodestar</string>"));
    EXPECT_TRUE(Path(window).startsWith(PathA));
}

TEST_F(CompareWindowTest, ACtrlDropComparesAndAnotherFileEndsTheComparison)
{
    TLodestarForm window(RulesFile(), nullptr, false);
    window.resize(1000, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.OpenPath(PathA));
    TPListTree* tree = window.GetPListTree();
    const auto drop = [&](const QString& AFile, Qt::KeyboardModifiers AModifiers) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(AFile)});
        const QPointF at = window.mapFromGlobal(tree->viewport()->mapToGlobal(tree->viewport()->rect().center()));
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, AModifiers);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, AModifiers);
        QApplication::sendEvent(&window, &enter);
        QApplication::sendEvent(&window, &event);
    };
    drop(PathB, Qt::ControlModifier);
    ASSERT_TRUE(window.GetCompareView()->IsComparing());
    EXPECT_EQ(window.GetSource()->GetPListFileName(), PathA);
    EXPECT_EQ(window.GetCompareView()->GetDifferenceCount(), 1u);

    // File > End compare, then a compare again that another file on the left ends.
    window.GetAction(QStringLiteral("FileEndCompareAction"))->trigger();
    EXPECT_FALSE(window.GetCompareView()->IsComparing());
    ASSERT_TRUE(window.CompareWith(PathB));
    ASSERT_TRUE(window.OpenPath(PathC));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.GetCompareView()->IsComparing(); }, 2000));
    EXPECT_TRUE(tree->isVisible());
    EXPECT_EQ(tree->GetCellText(1, 2), QStringLiteral("c"));
    EXPECT_TRUE(window.windowTitle().startsWith(QStringLiteral("c.plist \u2014 "))) << window.windowTitle().toStdString();

    // Without Ctrl a drop opens the file.
    drop(PathB, Qt::NoModifier);
    EXPECT_FALSE(window.GetCompareView()->IsComparing());
    EXPECT_EQ(window.GetSource()->GetPListFileName(), PathB);
}

// View > Next and Previous difference step through the differences from anywhere in the
// window, once each per key, and wait while nothing is compared; the title names both files.
TEST_F(CompareWindowTest, DifferenceStepsAnswerAnywhereAndTheTitleNamesBothFiles)
{
    const QString caption = GetProductName() + QLatin1Char(' ') + GetProductVersion();
    const QString pathB = Dir.filePath(QStringLiteral("b [*].plist"));
    WriteFile(pathB, Xml("<dict><key>Name</key><string>Lodestar 2</string><key>Count</key><integer>43</integer>"
                         "<key>Extra</key><true/></dict>"));
    TLodestarForm window(RulesFile(), nullptr, false);
    ASSERT_TRUE(ShowActive(window));
    ASSERT_TRUE(window.OpenPath(PathA));
    TPListCompareView* compare = window.GetCompareView();
    QAction* next = window.GetAction(QStringLiteral("ViewNextDifferenceAction"));
    QAction* previous = window.GetAction(QStringLiteral("ViewPreviousDifferenceAction"));
    ASSERT_NE(next, nullptr);
    ASSERT_NE(previous, nullptr);
    EXPECT_EQ(next->text(), QStringLiteral("Next difference"));
    EXPECT_EQ(next->shortcut(), QKeySequence(Qt::Key_F7));
    EXPECT_EQ(previous->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F7));
    UpdateAllActions();
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(previous->isEnabled());

    ASSERT_TRUE(window.CompareWith(pathB));
    ASSERT_EQ(compare->GetDifferenceCount(), 3u);
    EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("a.plist \u2194 b [*].plist \u2014 ") + caption);
    EXPECT_EQ(compare->GetFocusedDifference(), 1u);
    UpdateAllActions();
    EXPECT_TRUE(next->isEnabled());
    EXPECT_FALSE(previous->isEnabled()); // on the first one

    // From the file list, and from a side, where the side's own F7 must not step twice.
    window.GetShellList()->setFocus();
    QTest::keyClick(window.GetShellList(), Qt::Key_F7);
    EXPECT_EQ(compare->GetFocusedDifference(), 2u);
    UpdateAllActions();
    compare->GetSide(1)->setFocus();
    QTest::keyClick(compare->GetSide(1), Qt::Key_F7);
    EXPECT_EQ(compare->GetFocusedDifference(), 3u);
    UpdateAllActions();
    EXPECT_FALSE(next->isEnabled()); // on the last one
    QTest::keyClick(compare->GetSide(1), Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(compare->GetFocusedDifference(), 2u);
    UpdateAllActions();
    window.GetShellList()->setFocus();
    QTest::keyClick(window.GetShellList(), Qt::Key_F7, Qt::ShiftModifier);
    EXPECT_EQ(compare->GetFocusedDifference(), 1u);

    window.GetAction(QStringLiteral("FileEndCompareAction"))->trigger();
    UpdateAllActions();
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("a.plist \u2014 ") + caption);
}

TEST_F(CompareWindowTest, ExpandAllAndCollapseAllActOnBothSidesWhileComparing)
{
    TLodestarForm window(RulesFile(), nullptr, false);
    ASSERT_TRUE(ShowActive(window));
    ASSERT_TRUE(window.OpenPath(PathA));
    TPListCompareView* compare = window.GetCompareView();
    QAction* expandAll = window.GetAction(QStringLiteral("ViewExpandAllAction"));
    QAction* collapseAll = window.GetAction(QStringLiteral("ViewCollapseAllAction"));
    ASSERT_TRUE(expandAll && collapseAll);
    ASSERT_TRUE(window.CompareWith(PathB));
    UpdateAllActions();
    EXPECT_TRUE(expandAll->isEnabled());
    EXPECT_TRUE(collapseAll->isEnabled());

    // The commands, and their keys on either side, fold the comparison and leave the tree.
    collapseAll->trigger();
    EXPECT_EQ(compare->GetRowCount(), 1);
    EXPECT_EQ(window.GetPListTree()->GetRowCount(), 3);
    QSignalSpy expanded(expandAll, &QAction::triggered);
    compare->GetSide(1)->setFocus();
    QTest::keyClick(compare->GetSide(1), Qt::Key_Asterisk);
    EXPECT_EQ(expanded.count(), 1) << "the key is the command's";
    EXPECT_EQ(compare->GetRowCount(), 3);
    QTest::keyClick(compare->GetSide(0), Qt::Key_Minus);
    EXPECT_EQ(compare->GetRowCount(), 1);

    // Back to one tree, the commands are the tree's again.
    window.GetAction(QStringLiteral("FileEndCompareAction"))->trigger();
    UpdateAllActions();
    EXPECT_TRUE(collapseAll->isEnabled());
    collapseAll->trigger();
    EXPECT_EQ(window.GetPListTree()->GetRowCount(), 1);
}
