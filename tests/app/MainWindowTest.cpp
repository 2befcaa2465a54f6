// The main window as the program builds it: start-up and shutdown through the settings,
// the required rules file, opening a path as a click would, and the status bar layout.

#include "app/LodestarMainFormUnit.h"
#include "app/PListLang.h"
#include "app/PListOptions.h"
#include "browse/PListShellList.h"
#include "platform/JvwynSelfInfo.h"
#include "platform/gui/AddressCombo.h"
#include "platform/gui/FolderTree.h"
#include "platform/gui/MessageBar.h"
#include "platform/gui/ShellControls.h"
#include "platform/gui/wynAction.h"
#include "platform/wynLang.h"
#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/MessageBoxSpy.h"
#include "support/TestFiles.h"
#include "support/WindowTest.h"
#include "views/PListFindBar.h"
#include "views/PListHexViewer.h"
#include "views/PListSource.h"
#include "views/PListStatusBar.h"
#include "views/PListTree.h"

#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace {

// { Name = "Lodestar"; Count = 42 }
QByteArray SmallDocument()
{
    // Objects are numbered in the order they are added, and the dictionary refers to them by these
    // numbers: keys 1 and 3 are "Name" and "Count", values 2 and 4 are "Lodestar" and 42. Adding
    // an object in between means renumbering both lists. In the tree this makes three rows: 0 the
    // dictionary, 1 Name, 2 Count, and the tests below count on that.
    BPlistBuilder b;
    b.Add(b.Dict({1, 3}, {2, 4}));
    b.Add(BPlistBuilder::Ascii("Name"));
    b.Add(BPlistBuilder::Ascii("Lodestar"));
    b.Add(BPlistBuilder::Ascii("Count"));
    b.Add(BPlistBuilder::Int(42));
    return b.Build();
}

// The fixture adds nothing to TWindowTest; deriving from it only gives these tests a suite name of
// their own.
class MainWindowTest : public TWindowTest {};

TEST_F(MainWindowTest, LastFolderAndFileSurviveARestart)
{
    const QString folder = Dir.filePath(QStringLiteral("docs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/small.plist");
    WriteFile(file, SmallDocument());

    {
        // The scope ends the window before the settings are checked, so whatever it stores on
        // closing has reached Options() by then.
        TLodestarForm window(RulesFile());
        EXPECT_EQ(window.GetPListTree()->GetRowCount(), 0); // first start: nothing to restore
        ASSERT_TRUE(window.OpenPath(file));
        EXPECT_EQ(window.GetPListTree()->GetRowCount(), 3);
        window.GetPListTree()->GetHeader()->resizeSection(2, 222);
    }
    // The folder is kept with its closing slash and the file as a bare name, so that the two
    // joined give the full path again. The controls report the same folder without the slash, as
    // the checks after the restart show.
    EXPECT_EQ(Options()->GetLastSelectedFolder(), folder + QLatin1Char('/'));
    EXPECT_EQ(Options()->GetLastSelectedFile(), QStringLiteral("small.plist"));
    EXPECT_EQ(Options()->GetMainFormColumn2Width(), 222);

    // The first window is gone by now, so folder, file, rows and column width can reach the second
    // one only through the settings.
    Restart();
    TLodestarForm window(RulesFile());
    ASSERT_NE(window.GetSource()->GetPList(), nullptr);
    EXPECT_EQ(window.GetSource()->GetPListFileName(), file);
    EXPECT_EQ(window.GetPListTree()->GetRowCount(), 3);
    // Row 1 is the Name entry and column 2 holds the value's text.
    EXPECT_EQ(window.GetPListTree()->GetCellText(1, 2), QStringLiteral("Lodestar"));
    EXPECT_EQ(window.GetShellList()->GetFolder(), folder);
    EXPECT_EQ(window.GetShellList()->GetSelectedName(), QStringLiteral("small.plist"));
    EXPECT_EQ(window.GetShellTree()->GetSelectedFolder(), folder);
    EXPECT_EQ(window.GetPListTree()->GetHeader()->sectionSize(2), 222);
}

TEST_F(MainWindowTest, AStartOnAPathOfItsOwnLeavesTheLastSelectionAlone)
{
    // The last session ended on a damaged file, which would show its box at once.
    const QString last = Dir.filePath(QStringLiteral("last"));
    ASSERT_TRUE(QDir().mkpath(last));
    // The signature makes this a binary property list, so it is not passed over as foreign text.
    // The 40 bytes after it also fill the last 32, where the format keeps its trailer, and no
    // usable counts or offsets can come from them.
    WriteFile(last + QStringLiteral("/damaged.plist"), QByteArrayLiteral("bplist00") + QByteArray(40, '\xFF'));
    Options()->SetLastSelectedFolder(last + QLatin1Char('/'));
    Options()->SetLastSelectedFile(QStringLiteral("damaged.plist"));
    const QString docs = Dir.filePath(QStringLiteral("docs"));
    ASSERT_TRUE(QDir().mkpath(docs));
    const QString file = docs + QStringLiteral("/small.plist");
    WriteFile(file, SmallDocument());

    {
        TLodestarForm window(RulesFile(), nullptr, false); // no box: any would fail the test
        // With false as the third argument the saved selection is not opened, although the
        // settings still name the damaged file.
        EXPECT_EQ(window.GetSource()->GetPListFileName(), QString());
        ASSERT_TRUE(window.OpenPath(file));
        EXPECT_EQ(window.GetPListTree()->GetRowCount(), 3);
        EXPECT_EQ(window.GetShellList()->GetFolder(), docs);
    }
    // A path that cannot be opened: its nearest folder, with nothing loaded.
    TLodestarForm window(RulesFile(), nullptr, false);
    // Neither "gone" nor "missing.plist" exists, so the climb passes docs/gone and ends at docs,
    // the first folder on the way up that is there. List and tree must agree on it.
    window.StartNear(docs + QStringLiteral("/gone/missing.plist"));
    EXPECT_EQ(window.GetShellList()->GetFolder(), docs);
    EXPECT_EQ(window.GetShellTree()->GetSelectedFolder(), docs);
    EXPECT_EQ(window.GetSource()->GetPList(), nullptr);
}

TEST_F(MainWindowTest, FiltersSurviveARestart)
{
    {
        // Three windows in a row: the first stores the signature filter, the second finds it and
        // replaces it with name patterns, the third finds the patterns.
        TLodestarForm window(RulesFile());
        window.GetShellList()->SetSignatureFilter(true);
    }
    Restart();
    {
        TLodestarForm window(RulesFile());
        EXPECT_TRUE(window.GetShellList()->GetSignatureFilter());
        // Setting name patterns has to end the signature filter. Nothing here calls
        // SetSignatureFilter(false), yet the third window must start with it off.
        window.GetShellList()->SetFilter(QStringLiteral("*.plist;*.bplist"));
    }
    Restart();
    TLodestarForm window(RulesFile());
    EXPECT_FALSE(window.GetShellList()->GetSignatureFilter());
    EXPECT_EQ(window.GetShellList()->GetFilter(), QStringLiteral("*.plist;*.bplist"));
}

TEST_F(MainWindowTest, AMissingSavedFolderOpensWithoutADocument)
{
    // The folder was never made, so both halves of the saved path lead nowhere. The window has to
    // come up empty, and without a message box, since one outside a spy fails the test.
    Options()->SetLastSelectedFolder(Dir.filePath(QStringLiteral("gone/")));
    Options()->SetLastSelectedFile(QStringLiteral("gone.plist"));
    TLodestarForm window(RulesFile());
    EXPECT_EQ(window.GetSource()->GetPList(), nullptr);
    EXPECT_EQ(window.GetPListTree()->GetRowCount(), 0);
}

TEST_F(MainWindowTest, EveryControlStartsOnTheSameFolder)
{
    const QString docs = Dir.filePath(QStringLiteral("docs"));
    ASSERT_TRUE(QDir().mkpath(docs));
    // Expected is the folder left after climbing from the saved one. An empty saved folder gives
    // the home folder, a lost file changes nothing about its folder, and docs/gone/deeper/ climbs
    // two levels to docs.
    const struct {
        const char* Case;
        QString Folder;
        QString File;
        QString Expected;
    } cases[] = {
        {"first start", QString(), QString(), QDir::homePath()},
        {"the file is gone", docs + QStringLiteral("/"), QStringLiteral("gone.plist"), docs},
        {"the folder is gone", docs + QStringLiteral("/gone/deeper/"), QStringLiteral("x.plist"), docs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        // Both values are set in each round and before the window is made: the constructor reads
        // them, and the window of the round before may have stored its own folder on closing.
        Options()->SetLastSelectedFolder(c.Folder);
        Options()->SetLastSelectedFile(c.File);
        TLodestarForm window(RulesFile());
        EXPECT_EQ(window.GetShellTree()->GetSelectedFolder(), c.Expected);
        EXPECT_EQ(window.GetShellList()->GetFolder(), c.Expected);
        EXPECT_EQ(window.GetShellCombo()->GetFolder(), c.Expected);
        // The shell browser behind the document source has to follow as well, or it would resolve
        // names against another folder than the one shown.
        EXPECT_EQ(window.GetSource()->GetShellBrowser()->GetFolderIdList(), c.Expected);
        EXPECT_EQ(window.GetSource()->GetPList(), nullptr);
    }
}

TEST_F(MainWindowTest, ASettingsFileWithOutlandishNumbersGivesAWindowOnTheScreen)
{
    // Every measure at the edge of what the file can hold; the sums of the splitters'
    // sizes would overflow.
    const qint32 most = 2147483647;
    // Written as a subtraction because 2147483648 without its sign does not fit a 32-bit int.
    const qint32 least = -2147483647 - 1;
    TPListOptions* options = Options();
    options->GetMainFormState().SetLeft(least);
    options->GetMainFormState().SetTop(most);
    options->GetMainFormState().SetWidth(most);
    options->GetMainFormState().SetHeight(most);
    for (TwynSplitterPos* splitter : {&options->GetMainFormSplitter1(), &options->GetMainFormSplitter2(),
                                      &options->GetMainFormSplitter3()})
        splitter->SetWidth(most);
    options->SetMainFormColumn0Width(most);
    options->SetMainFormColumn1Width(least);
    // Reading brings the numbers down to at most 32767 either way, as OptionsTest shows, which is
    // still far larger than a screen. The rest of the fitting is therefore the window's own work.
    Restart();

    TLodestarForm window(RulesFile());
    window.show();
    QApplication::processEvents();
    const QRect available = window.screen()->availableGeometry();
    // The frame is checked rather than the client area, so the title bar has to be within reach
    // too. The available geometry leaves out the space that panels and docks take. The events are
    // handled first because the frame's size is not settled until the window is really shown.
    EXPECT_TRUE(available.contains(window.frameGeometry()))
        << "window at " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " sized "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    QHeaderView* header = window.GetPListTree()->GetHeader();
    for (int column = 0; column < header->count(); ++column)
        EXPECT_LE(header->sectionSize(column), 32767) << column;
}

TEST_F(MainWindowTest, TheRulesFileIsRequired)
{
    try {
        // The test puts no rules.txt into Dir, so the constructor has to throw. The destructor of
        // a class does not run when its constructor throws; only the bases and members already
        // built are taken down. Leaving the language table must therefore not depend on the
        // window's own destructor.
        TLodestarForm window(Dir.filePath(QStringLiteral("rules.txt")));
        FAIL() << "the window was created without its rules";
    } catch (const EFOpenError& error) {
        EXPECT_TRUE(error.GetMessage().startsWith(QStringLiteral("Cannot open file \""))) << error.what();
    }
    // The window that failed has left the language table: a change of language reaches
    // only live clients (a dead window here ends the program with "pure virtual method
    // called").
    SetLanguage(1031);
    // Two different numbers in a row make sure that at least one call is a real change, whatever
    // language was in force before.
    SetLanguage(1033);
}

TEST_F(MainWindowTest, OpeningAPathActsLikeAClick)
{
    const QString damaged = Dir.filePath(QStringLiteral("damaged.plist"));
    WriteFile(damaged, QByteArrayLiteral("bplist00") + QByteArray(40, '\xFF'));
    const QString text = Dir.filePath(QStringLiteral("notes.txt"));
    WriteFile(text, "just text");

    TLodestarForm window(RulesFile());
    // The result says whether the path could be reached, not whether a document came out of it:
    // true for a damaged file, a text file and a folder, false only for the path that does not
    // exist.
    EXPECT_TRUE(window.OpenPath(damaged));
    EXPECT_EQ(window.GetSource()->GetPList(), nullptr);
    EXPECT_TRUE(window.OpenPath(text));
    ASSERT_NE(window.GetSource()->GetPList(), nullptr);
    // Text that is no property list leaves a document object without a root, while a damaged list
    // leaves no document object at all. Code that asks GetPList() has to be ready for both.
    EXPECT_EQ(window.GetSource()->GetPList()->GetRoot(), nullptr);

    EXPECT_TRUE(window.OpenPath(Dir.path())); // a folder: entered, nothing loaded
    EXPECT_EQ(window.GetSource()->GetPList(), nullptr);
    EXPECT_EQ(window.GetShellList()->GetFolder(), QDir(Dir.path()).absolutePath());
    EXPECT_FALSE(window.OpenPath(Dir.filePath(QStringLiteral("missing"))));
}

TEST_F(MainWindowTest, AFileThatCannotBeShownSaysSoAboveTheTreeWithoutABox)
{
    // In the file list's order: folders, then files by name.
    const QString folder = Dir.filePath(QStringLiteral("mixed"));
    ASSERT_TRUE(QDir().mkpath(folder));
    WriteFile(folder + QStringLiteral("/a-damaged.plist"), QByteArrayLiteral("bplist00") + QByteArray(40, '\xFF'));
    // The reader has to complain at column 15: "<plist>" takes columns 1 to 7 and "<array>" 8 to
    // 14, so the wrong end tag starts at 15. The tags in the file's name test that the message is
    // not taken for rich text.
    WriteFile(folder + QStringLiteral("/b-<b>damaged<br>.plist"), "<plist><array></dict></plist>");
    WriteFile(folder + QStringLiteral("/c-good.plist"), SmallDocument());
    WriteFile(folder + QStringLiteral("/d-notes.txt"), "just text");
    QString binaryFailure;
    try {
        // The reason is taken from the reader itself, so the expected message follows its wording.
        // The assertion after the block makes sure that the file really failed to load.
        TwynPList().LoadFromFile(folder + QStringLiteral("/a-damaged.plist"));
    } catch (const Exception& e) {
        binaryFailure = e.GetMessage();
    }
    ASSERT_FALSE(binaryFailure.isEmpty());

    TLodestarForm window(RulesFile(), nullptr, false);
    window.show();
    ASSERT_TRUE(window.OpenPath(folder));
    TMessageBar* bar = window.GetMessageBar();
    TPListShellList* list = window.GetShellList();
    // Focus starts on the list and is checked after each step: a message that took it away would
    // break moving through the files with the arrow keys.
    list->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(list->hasFocus());
    EXPECT_TRUE(bar->isHidden());

    // Kind and Text count only where Shown is true; the good file's are placeholders that the loop
    // skips.
    const struct {
        const char* Name;
        bool Shown;
        TMessageBar::TKind Kind;
        QString Text;
    } steps[] = {
        {"a-damaged.plist", true, TMessageBar::TKind::Error, QStringLiteral("a-damaged.plist cannot be read: ") + binaryFailure},
        // A file's name is text, never markup.
        {"b-<b>damaged<br>.plist", true, TMessageBar::TKind::Error,
         QStringLiteral("b-<b>damaged<br>.plist cannot be read: Line 1, column 15: unexpected end tag </dict>")},
        {"c-good.plist", false, {}, QString()},
        {"d-notes.txt", true, TMessageBar::TKind::Information, QStringLiteral("d-notes.txt is not a property list")},
    };
    // No box is shown on the way (FailOnMessageBoxes is in force outside a spy).
    QTest::keyClick(list, Qt::Key_End);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        // End was pressed before the loop, so Home on the first step is a real change of
        // selection. The later steps go down one row each, which is why the table has to be in the
        // list's order. The first step is known by its address, so the loop variable has to stay a
        // reference; a copy would never match.
        QTest::keyClick(list, &step == steps ? Qt::Key_Home : Qt::Key_Down);
        ASSERT_EQ(list->GetSelectedName(), QString::fromUtf8(step.Name));
        EXPECT_TRUE(list->hasFocus());
        EXPECT_EQ(bar->isVisible(), step.Shown);
        if (!step.Shown)
            continue;
        EXPECT_EQ(bar->GetKind(), step.Kind);
        EXPECT_EQ(bar->GetText(), step.Text);
        const QLabel* label = bar->findChild<QLabel*>(QStringLiteral("MessageBarText"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The good file stands between two that cannot be shown, so this also checks that its
        // three rows go away when d-notes.txt is selected.
        EXPECT_EQ(window.GetPListTree()->GetRowCount(), 0);
    }

    // The close button hides the message; the next file says its own.
    bar->GetCloseButton()->click();
    EXPECT_TRUE(bar->isHidden());
    // Closing the bar applies to the message, not to the files: selecting a-damaged.plist again
    // has to bring the bar back.
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->GetText().startsWith(QStringLiteral("a-damaged.plist")));
    // Another folder clears it.
    ASSERT_TRUE(window.OpenPath(Dir.path()));
    EXPECT_TRUE(bar->isHidden());
}

TEST_F(MainWindowTest, AFileDamagedWhileOpenKeepsItsDocumentAndSaysWhyUntilItIsWhole)
{
    const QString file = Dir.filePath(QStringLiteral("small.plist"));
    WriteFile(file, SmallDocument());
    TLodestarForm window(RulesFile(), nullptr, false);
    ASSERT_TRUE(window.OpenPath(file));
    TMessageBar* bar = window.GetMessageBar();
    ASSERT_EQ(window.GetPListTree()->GetRowCount(), 3);

    // The first 30 bytes keep the signature but lose the trailer at the end, so the file is still
    // taken for a binary property list and then fails to load.
    WriteFile(file, SmallDocument().left(30));
    // Nothing in the test asks for a reload: the window has to notice the change of the file
    // itself. Waiting runs the event loop, for five seconds at most, and stops as soon as the bar
    // appears.
    ASSERT_TRUE(QTest::qWaitFor([bar] { return !bar->isHidden(); }, 5000));
    // A failed reload keeps the old rows, unlike the first opening of a damaged file, which leaves
    // the tree empty.
    EXPECT_EQ(window.GetPListTree()->GetRowCount(), 3);
    EXPECT_EQ(bar->GetKind(), TMessageBar::TKind::Error);
    EXPECT_TRUE(bar->GetText().startsWith(QStringLiteral("small.plist cannot be read: ")));

    WriteFile(file, SmallDocument());
    ASSERT_TRUE(QTest::qWaitFor([bar] { return bar->isHidden(); }, 5000));
    EXPECT_EQ(window.GetPListTree()->GetRowCount(), 3);
}

TEST_F(MainWindowTest, CaptionMenusAndStatusBar)
{
    TLodestarForm window(RulesFile());
    EXPECT_EQ(window.windowTitle(), GetProductName() + QLatin1Char(' ') + GetProductVersion());

    QStringList titles;
    for (QAction* menu : window.menuBar()->actions())
        titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Help"}));

    // The design caption of the status label is gone before the window shows.
    EXPECT_EQ(window.GetStatusLabel()->text(), QString());
    window.resize(900, 600);
    window.show();
    QApplication::processEvents();
    TPListStatusBar* bar = window.GetStatusBar();
    // The second panel has a fixed 50 pixels and the first takes the rest, so a bar 700 wide
    // splits into 650 and 50. The second size makes sure that the split is worked out again on
    // each resize.
    EXPECT_EQ(bar->GetPanelWidth(0), bar->width() - 50);
    window.resize(700, 500);
    QApplication::processEvents();
    EXPECT_EQ(bar->GetPanelWidth(0), bar->width() - 50);
    EXPECT_EQ(bar->GetPanelWidth(1), 50);
}

TEST_F(MainWindowTest, FocusingARowFillsTheHexPaneAndStatusBar)
{
    const QString file = Dir.filePath(QStringLiteral("small.plist"));
    WriteFile(file, SmallDocument());
    TLodestarForm window(RulesFile());
    ASSERT_TRUE(window.OpenPath(file));
    TPListTree* tree = window.GetPListTree();
    tree->SetFocusedCell(2, 1); // Count = 42
    // The path is the file's name followed by one step per level, each a backslash, the type, a
    // colon and the key. The root has no key, so its step ends at the colon.
    EXPECT_EQ(window.GetStatusLabel()->property("text").toString(),
              file + QStringLiteral("\\Dictionary:\\Integer:Count"));
    EXPECT_TRUE(window.GetHexViewer()->HasStream());
    tree->SetFocusedCell(0, 0); // the dictionary has no bytes
    EXPECT_FALSE(window.GetHexViewer()->HasStream());
}

TEST_F(MainWindowTest, TitleFollowsTheDocument)
{
    const QString caption = GetProductName() + QLatin1Char(' ') + GetProductVersion();
    const QString file = Dir.filePath(QStringLiteral("small.plist"));
    WriteFile(file, SmallDocument());
    const QString text = Dir.filePath(QStringLiteral("notes.txt"));
    WriteFile(text, "just text");
    TLodestarForm window(RulesFile());
    ASSERT_TRUE(window.OpenPath(file));
    // The document's name comes before the program's caption. A file that is no property list, and
    // a folder, both bring back the bare caption.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("small.plist \u2014 ") + caption);
    ASSERT_TRUE(window.OpenPath(text)); // not a property list: no document shown
    EXPECT_EQ(window.windowTitle(), caption);
    ASSERT_TRUE(window.OpenPath(file));
    ASSERT_TRUE(window.OpenPath(Dir.path()));
    EXPECT_EQ(window.windowTitle(), caption);

    // Qt's placeholder for the modified mark, in a file's name, is shown as it is.
    const QString marked = Dir.filePath(QStringLiteral("draft[*] [*][*].plist"));
    // Qt takes a single [*] in a window title for the modified mark and turns a doubled one into a
    // literal [*]. The name holds both forms, so each has to be escaped to come out unchanged.
    WriteFile(marked, SmallDocument());
    window.show();
    ASSERT_TRUE(window.OpenPath(marked));
    // The handle's title is what the system gets, after Qt has dealt with the marks, while
    // windowTitle() would return the text with the escapes still in it. The handle exists only
    // once the window has been shown.
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->title(), QStringLiteral("draft[*] [*][*].plist \u2014 ") + caption);
}

TEST_F(MainWindowTest, EditMenuFindBarAndFileOffsets)
{
    const QString file = Dir.filePath(QStringLiteral("small.plist"));
    WriteFile(file, SmallDocument());
    {
        TLodestarForm window(RulesFile());
        ASSERT_TRUE(window.OpenPath(file));
        QMenu* edit = window.menuBar()->actions().at(1)->menu();
        // Texts and enabled states of the actions are brought up to date by this call, so it has
        // to come before they are read. Nothing has been followed yet, so there is no way back and
        // no reference to go to.
        UpdateAllActions();
        QStringList items;
        for (QAction* action : edit->actions()) {
            if (!action->isSeparator())
                items << action->text();
        }
        EXPECT_EQ(items, (QStringList{"Copy", "Copy as XML", "Copy as JSON", "Copy path", "Find...", "Find next", "Find previous",
                                      "Go to referenced object", "Back", "Forward"}));
        EXPECT_FALSE(window.GetAction(QStringLiteral("EditGoToReferenceAction"))->isEnabled());
        EXPECT_FALSE(window.GetAction(QStringLiteral("EditBackAction"))->isEnabled());

        window.resize(900, 600);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
        window.GetPListTree()->setFocus();
        TPListFindBar* bar = window.GetFindBar();
        EXPECT_FALSE(bar->isVisible());
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        EXPECT_TRUE(bar->isVisible());
        EXPECT_TRUE(bar->GetField()->hasFocus());
        // The search runs while typing, with no Return, and ignores case: "count" finds the key
        // Count in row 2.
        QTest::keyClicks(bar->GetField(), QStringLiteral("count"));
        EXPECT_EQ(window.GetPListTree()->GetFocusedRow(), 2);
        QTest::keyClick(bar->GetField(), Qt::Key_Escape);
        EXPECT_FALSE(bar->isVisible());
        EXPECT_TRUE(window.GetPListTree()->hasFocus());
        EXPECT_EQ(window.GetPListTree()->GetFocusedRow(), 2);
        // F3 goes on with the same text while the bar is closed.
        window.GetPListTree()->SetFocusedCell(0, 0);
        // The focus was put back on row 0 first; otherwise row 2 would be left over from the
        // search above and prove nothing.
        QTest::keyClick(window.GetPListTree(), Qt::Key_F3);
        EXPECT_EQ(window.GetPListTree()->GetFocusedRow(), 2);

        QAction* offsets = window.GetAction(QStringLiteral("ViewFileOffsetsAction"));
        ASSERT_NE(offsets, nullptr);
        EXPECT_EQ(offsets->text(), QStringLiteral("File offsets"));
        EXPECT_FALSE(window.GetHexViewer()->GetFileOffsets());
        offsets->trigger();
        EXPECT_TRUE(window.GetHexViewer()->GetFileOffsets());
    }
    // The offsets were switched on by the menu command alone, so a new window that shows them can
    // have learnt it only from the settings.
    Restart();
    TLodestarForm window(RulesFile());
    EXPECT_TRUE(window.GetHexViewer()->GetFileOffsets());
}

TEST_F(MainWindowTest, ExportProposesAFreeNameBesideTheFileAndSaysWhereItWrote)
{
    const QString prefs = Dir.filePath(QStringLiteral("prefs.xml"));
    WriteFile(prefs, "<?xml version=\"1.0\"?>\n<plist><dict><key>k</key><true/></dict></plist>\n");
    TLodestarForm window(RulesFile(), nullptr, false);
    window.show();
    ASSERT_TRUE(window.OpenPath(prefs));
    window.GetPListTree()->SetFocusedCell(1, 1);
    const QString path = window.GetStatusLabel()->property("text").toString();
    ASSERT_FALSE(path.isEmpty());

    // The name follows the type chosen in the dialog, there and back.
    QStringList proposed;
    // Triggering the export does not return until its dialog closes. The steps are therefore
    // queued beforehand and run inside the dialog's own event loop. The type box is looked up by
    // the name it has in Qt's own dialog, so a native dialog could not be driven this way.
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        for (int type : {0, 1, 0}) {
            types->setCurrentIndex(type);
            // Qt emits these two signals only for a choice made by the user, not for
            // setCurrentIndex(), so the test sends them itself.
            Q_EMIT types->activated(type);
            Q_EMIT types->textActivated(types->itemText(type));
            proposed << QFileInfo(dialog->selectedFiles().value(0)).fileName();
        }
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QAction* exportAction = window.GetAction(QStringLiteral("FileExportAction"));
    ASSERT_NE(exportAction, nullptr);
    exportAction->trigger();
    const QString written = Dir.filePath(QStringLiteral("prefs-export.xml"));
    // prefs.xml is the document itself, so its name is taken and "-export" is added. No prefs.json
    // exists, so that name is proposed plain.
    EXPECT_EQ(proposed, (QStringList{"prefs-export.xml", "prefs.json", "prefs-export.xml"}));
    EXPECT_TRUE(QFileInfo::exists(written));
    EXPECT_EQ(window.GetStatusLabel()->property("text").toString(), QStringLiteral("Exported to ") + written);
    // The path comes back after a while, or as soon as another value is focused.
    window.GetPListTree()->SetFocusedCell(0, 0);
    EXPECT_NE(window.GetStatusLabel()->property("text").toString(), path);
    window.GetPListTree()->SetFocusedCell(1, 1);
    EXPECT_EQ(window.GetStatusLabel()->property("text").toString(), path);
}

TEST_F(MainWindowTest, TheAddressBarTakesAFileAndItsKeysSelectItsText)
{
    const QString folder = Dir.filePath(QStringLiteral("docs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/small.plist");
    WriteFile(file, SmallDocument());
    TLodestarForm window(RulesFile(), nullptr, false);
    window.show();
    QApplication::setActiveWindow(&window);
    TAddressCombo* combo = window.GetShellCombo();

    // Typed and entered: its folder shown everywhere, the file selected and open.
    combo->setEditText(file);
    QTest::keyClick(combo, Qt::Key_Return);
    EXPECT_EQ(window.GetSource()->GetPListFileName(), file);
    EXPECT_EQ(window.GetPListTree()->GetRowCount(), 3);
    EXPECT_EQ(window.GetShellList()->GetFolder(), folder);
    EXPECT_EQ(window.GetShellList()->GetSelectedName(), QStringLiteral("small.plist"));
    EXPECT_EQ(window.GetShellTree()->GetSelectedFolder(), folder);
    EXPECT_EQ(combo->currentText(), folder);

    for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::ALT | Qt::Key_D), QKeySequence(Qt::Key_F6)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        window.GetShellList()->setFocus();
        // The selection is cleared and the focus put on the list in each round, so that neither
        // can be left over from the key before.
        combo->lineEdit()->deselect();
        QTest::keySequence(window.GetShellList(), keys);
        EXPECT_TRUE(combo->lineEdit()->hasFocus());
        EXPECT_EQ(combo->lineEdit()->selectedText(), folder);
    }
}

TEST_F(MainWindowTest, ViewMenuTreeCommandsAndCopyPath)
{
    const QString file = Dir.filePath(QStringLiteral("small.plist"));
    WriteFile(file, SmallDocument());
    {
        TLodestarForm window(RulesFile());
        ASSERT_TRUE(window.OpenPath(file));
        TPListTree* tree = window.GetPListTree();
        window.resize(900, 600);
        window.show();
        window.activateWindow();
        QApplication::processEvents();
        tree->setFocus();

        // The tree's own keys are named in the menu and reach the commands.
        QAction* expandAll = window.GetAction(QStringLiteral("ViewExpandAllAction"));
        QAction* collapseAll = window.GetAction(QStringLiteral("ViewCollapseAllAction"));
        ASSERT_TRUE(expandAll && collapseAll);
        EXPECT_EQ(expandAll->text(), QStringLiteral("Expand all"));
        EXPECT_EQ(expandAll->shortcut().toString(), QStringLiteral("*"));
        EXPECT_EQ(collapseAll->shortcut().toString(), QStringLiteral("-"));
        QTest::keyClick(tree, Qt::Key_Minus);
        // Only the root is left when all is collapsed; expanding brings back the dictionary and
        // its two entries.
        EXPECT_EQ(tree->GetRowCount(), 1);
        QTest::keyClick(tree, Qt::Key_Asterisk);
        EXPECT_EQ(tree->GetRowCount(), 3);

        // Copy path puts the status bar's path on the clipboard.
        tree->SetFocusedCell(2, 2);
        UpdateAllActions();
        QAction* copyPath = window.GetAction(QStringLiteral("EditCopyPathAction"));
        ASSERT_TRUE(copyPath && copyPath->isEnabled());
        copyPath->trigger();
        EXPECT_EQ(QApplication::clipboard()->text(), window.GetStatusLabel()->property("text").toString());
        EXPECT_EQ(QApplication::clipboard()->text(), file + QStringLiteral("\\Dictionary:\\Integer:Count"));

        // Indexes and counts: a check mark, on at first, kept in the settings.
        QAction* annotations = window.GetAction(QStringLiteral("ViewIndexesAndCountsAction"));
        ASSERT_NE(annotations, nullptr);
        EXPECT_EQ(annotations->text(), QStringLiteral("Indexes and counts"));
        EXPECT_TRUE(annotations->isCheckable() && annotations->isChecked());
        EXPECT_EQ(tree->GetCellText(0, 2), QStringLiteral("2 keys"));
        annotations->trigger();
        // The check mark follows the tree's state only when the actions are updated, so this has
        // to stand between the trigger and the check.
        UpdateAllActions();
        EXPECT_FALSE(annotations->isChecked());
        // A dictionary has no value text of its own, so without the count its cell is empty.
        EXPECT_TRUE(tree->GetCellText(0, 2).isEmpty());
    }
    Restart();
    TLodestarForm window(RulesFile());
    EXPECT_FALSE(window.GetPListTree()->GetIndexesAndCounts());
}

} // namespace
