/*
 * Builds and runs a main window for browsing to property lists and looking into them: folder
 * controls on the left, a tree with a hex pane on the right, menus, title, message bar and status
 * bar around them. A path to show goes through SelectInShell, which moves the controls over the
 * shell link and tells the source, and the source's document then sets the title and the recent
 * list. A comparison puts a two-sided view in the tree's place and hands it the hex pane and the
 * status bar until it ends. Order matters at both ends: widgets, menus, language, layout, then
 * selection at the start, and the state is saved before any widget is deleted.
 */
#include "app/LodestarMainFormUnit.h"

#include "app/PListExportAction.h"
#include "app/PListLang.h"
#include "app/PListOptions.h"
#include "app/PListRulesAction.h"
#include "app/PListUserFiles.h"
#include "browse/PListFilterLine.h"
#include "browse/PListShellList.h"
#include "platform/JvwynSelfInfo.h"
#include "platform/ShownText.h"
#include "platform/gui/AddressCombo.h"
#include "platform/gui/CollapsibleSplitter.h"
#include "platform/gui/FolderTree.h"
#include "platform/gui/FormPlacement.h"
#include "platform/gui/MenuMnemonics.h"
#include "platform/gui/MessageBar.h"
#include "platform/gui/ShellControls.h"
#include "platform/gui/wynAction.h"
#include "plist/wynPList.h"
#include "views/PListCompareView.h"
#include "views/PListFindBar.h"
#include "views/PListHexViewer.h"
#include "views/PListRuleSource.h"
#include "views/PListSource.h"
#include "views/PListStatusBar.h"
#include "views/PListTree.h"

#include <QApplication>
#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace {

// The window's design sizes, before the settings replace them.
constexpr int kShellTreeWidth = 177;
constexpr int kShellListWidth = 185;
constexpr int kHexViewerHeight = 120;
constexpr int kStatusSecondPanelWidth = 50;
// Holds only until the status bar's first resize, when StatusBarResize works out the width from
// the bar itself.
constexpr int kStatusFirstPanelWidth = 250;
constexpr int kDesignWidth = 714;
constexpr int kDesignHeight = 494;
// The same number as the English entry of kLanguages; StartLanguage falls back on it.
constexpr int kEnglish = 1033;
// Of a file's name and of a load failure's message, the message bar shows this much.
constexpr qsizetype kShownFileNameChars = 255;
constexpr qsizetype kShownFailureChars = 400;
// On a first start the folder tree and the file list give way, down to this width each,
// until the hex pane shows its lines whole.
constexpr int kNarrowestListWidth = 100;

// Handles of the splitters as the settings name them.
constexpr int kSplitter1Handle = 2; // main splitter: sizes the file list (pane 1)
// A QSplitter's handle n lies just before widget n, and handle 0 is never shown. So handle 1 lies
// between the folder tree and the file list, and handle 2 between the list and the document.
constexpr int kSplitter2Handle = 1; // main splitter: sizes the folder tree (pane 0)
constexpr int kSplitter3Handle = 1; // document splitter: sizes the hex pane (pane 1)

// A panel whose widgets stand one above the other, edge to edge.
QVBoxLayout* NewStackedPanel(QWidget* AParent, const char* AName, QWidget*& APanel)
{
    // The caller gets two results: the panel through APanel, to be used as parent for its widgets,
    // and the layout as return value, to put them in order.
    APanel = new QWidget(AParent);
    APanel->setObjectName(QLatin1String(AName));
    // Constructed with the panel as its parent, the layout is installed on it and freed with it;
    // callers must not delete it.
    auto* layout = new QVBoxLayout(APanel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// The languages of the table, each named in itself, with the LANGID that selects it.
struct TLanguageChoice {
    // A plain UTF-16 literal, so that the table can be constexpr; TLanguageCommand turns it into a
    // QString.
    const char16_t* Name;
    qint32 LangID;
};
// The order here is the order of the language menu, which gets one item for each entry.
constexpr TLanguageChoice kLanguages[] = {
    {u"English", 1033}, {u"Deutsch", 1031}, {u"Español", 3082},
    {u"Français", 1036}, {u"日本語", 1041}, {u"Русский", 1049},
};

// The language the window starts in: the stored one when the table has it, else English
// (0, the value of a first start, included).
qint32 StartLanguage()
{
    // The stored number is handed on as it is when BuiltInLanguage maps it to something other than
    // English. Whatever maps to English becomes 1033. Without an options object, 0 stands in for
    // the stored number.
    const qint32 stored = Options() ? Options()->GetLangID() : 0;
    return BuiltInLanguage(stored) != English ? stored : kEnglish;
}

// The file types the Open dialogs offer.
QString OpenDialogFilters()
{
    // Qt splits the string at ";;" and takes the patterns from the parentheses, so a translated
    // text must not hold a ";;" of its own. The first entry is the one the dialog starts with;
    // files with other endings appear after a switch to the second.
    return LangText(QStringLiteral("OpenFilterPropertyLists")) + QStringLiteral(" (*.plist *.bplist *.strings *.xml);;")
        + LangText(QStringLiteral("OpenFilterAllFiles")) + QStringLiteral(" (*)");
}

// The menu is made without a title, because the language may change at run time; ReloadLang sets
// the titles.
QMenu* AddMenu(QMenuBar* bar, const char* name)
{
    QMenu* menu = bar->addMenu(QString());
    menu->setObjectName(QLatin1String(name));
    return menu;
}

// A command of the window: its caption comes from a language key; whether it is enabled
// (and checked) and its work are the window's.
class TFormCommand : public TwynAction {
public:
    // ACaptionKey is a language key and not a text, so the action has no caption until ReloadLang
    // runs. An empty AEnabled means that the command is always enabled, and an empty AChecked that
    // it cannot be checked. AWork must be given: DoExecute calls it without a test.
    TFormCommand(QObject* AOwner, const char* AName, const char* ACaptionKey, const QList<QKeySequence>& AShortcuts,
                 std::function<bool()> AEnabled, std::function<void()> AWork, std::function<bool()> AChecked = {})
        : TwynAction(AOwner), FCaptionKey(QLatin1String(ACaptionKey)), FEnabled(std::move(AEnabled)),
          FWork(std::move(AWork)), FChecked(std::move(AChecked))
    {
        setObjectName(QLatin1String(AName));
        setShortcuts(AShortcuts);
        // Asks the member and not the parameter, which has been moved from by now.
        setCheckable(bool(FChecked));
    }
    void ReloadLang() override { setText(LangText(FCaptionKey)); }

protected:
    // These tests are repeated on idle passes, so a callback given as AEnabled or AChecked should
    // only read state that is quick to get at.
    bool DoGetEnabled() override { return !FEnabled || FEnabled(); }
    bool DoGetChecked() override { return FChecked && FChecked(); }
    void DoExecute() override { FWork(); }

private:
    QString FCaptionKey;
    std::function<bool()> FEnabled;
    std::function<void()> FWork;
    std::function<bool()> FChecked;
};

// A language of View > Language: its caption is the language's own name in every language.
class TLanguageCommand : public TFormCommand {
public:
    // The base class gets an empty key, since ReloadLang is overridden to show FName. Both numbers
    // in the checked test go through BuiltInLanguage, so a LANGID that differs from the table's
    // but maps to the same language still marks its item. The items share one object name, which
    // means that GetAction cannot tell them apart.
    TLanguageCommand(QObject* AOwner, const TLanguageChoice& AChoice, std::function<void()> AWork)
        : TFormCommand(AOwner, "ViewLanguageAction", "", {}, nullptr, std::move(AWork),
                       [id = AChoice.LangID] { return BuiltInLanguage(GetLanguage()) == BuiltInLanguage(id); }),
          FName(QString::fromUtf16(AChoice.Name))
    {
    }
    void ReloadLang() override { setText(FName); }

private:
    QString FName;
};

} // namespace

// A rules file name that is not empty takes the place of the one derived from the program's path.
// The numbered steps depend on one another: the layout needs the widgets, and the selection needs
// the source to be on the link, or the restored file would not reach it through the usual path.
TLodestarForm::TLodestarForm(const QString& ARulesFileName, QWidget* AParent, bool ARestoreLastSelection)
    : QMainWindow(AParent)
{
    setObjectName(QStringLiteral("LodestarForm"));
    setWindowTitle(QStringLiteral("Lodestar"));
    resize(kDesignWidth, kDesignHeight);
    setAcceptDrops(true);

    // 1. The components and their wiring.
    BuildComponents();
    // Comes after the components because the commands capture the tree, the find bar, the compare
    // view and others by pointer, and add themselves to some of them.
    BuildMenus();
    // 2. The texts of the stored language (English unless the table has it) for every
    // registered component.
    SetLanguage(StartLanguage());
    // 3. Caption from the version record; the title follows the document from now on.
    FCaption = GetProductName() + QLatin1Char(' ') + GetProductVersion();
    // FCaption has to be filled before the window becomes a client of the source: UpdateTitle uses
    // it alone when no document is shown and as the ending when one is.
    setWindowTitle(FCaption);
    FSource->AddClient(this);
    // 4. The source joins the link last, after the shell controls.
    FSource->SetShellLink(FShellLink);
    // 5.-7. Layout, filters and columns from the settings.
    RestoreLayout();
    // 8. The last folder and file, unless the program starts on a path of its own.
    if (ARestoreLastSelection)
        RestoreLastSelection();
    // 9. The window's own texts.
    FLangRegistration.Register(this);
    // 10. The highlight rules are required.
    const QString rulesFileName =
        ARulesFileName.isEmpty() ? RulesFileName(QCoreApplication::applicationFilePath()) : ARulesFileName;
    // The action was created in BuildMenus without file names; it gets both here, once it is
    // settled which rules file is in use.
    FHelpRulesAction->SetRulesFileName(rulesFileName);
    FHelpRulesAction->SetUserRulesFileName(UserRulesFileName());
    // Loading and telling the listeners are two steps. A restored document may already be in the
    // tree, and Notify lets the tree take up the rules for it. There is no catch around the load:
    // an exception from it leaves the constructor, in which case the destructor does not run and
    // no state is saved.
    FRuleSource->LoadFromFile(rulesFileName);
    FRuleSource->Notify();

    FShellTree->setFocus();
}

// What is not deleted by name here goes with the window's children after this body has run, the
// source and the rule source included.
TLodestarForm::~TLodestarForm()
{
    // Comes first, so that a change of language no longer calls ReloadLang on a window that is
    // being taken down.
    FLangRegistration.Reset();
    // Reads splitters, column widths, filters and the current selection from the live widgets, so
    // it has to run before the first delete.
    SaveState();
    // From here on SetPList is no longer called, even if the source lets go of its document while
    // the panes are deleted.
    FSource->RemoveClient(this);
    // The panes follow the tree again before anything goes.
    FCompareView->End();
    delete FCompareView;
    // UpdateTitle tests this pointer before it asks about a comparison, so it must not keep the
    // address of the deleted view.
    FCompareView = nullptr;
    delete FCompareHexViewer;
    FCompareHexViewer = nullptr;
    // The views detach from the tree, the tree from the source and the rules, and the
    // source lets go of its document as the children go; the source and the rules are
    // freed last, after every view that listens to them.
    delete FStatusBar;
    // The hex viewer and the status bar were both given the tree with SetTree, so they go before
    // it.
    delete FHexViewer;
    delete FPListTree;
    FStatusBar = nullptr;
    FHexViewer = nullptr;
    FPListTree = nullptr;
}

// Creates the widgets from the outside in and puts them into their layouts first; the wiring
// follows at the end, when both partners of each connection exist. BuildMenus relies on everything
// made here.
void TLodestarForm::BuildComponents()
{
    FShellLink = new TShellLink(this);
    FSource = new TPListSource(this);
    FSource->setObjectName(QStringLiteral("Source"));
    FRuleSource = new TPListRuleSource(this);
    FRuleSource->setObjectName(QStringLiteral("RuleSource"));

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    FShellCombo = new TAddressCombo(central);
    FShellCombo->setObjectName(QStringLiteral("JamShellCombo1"));
    layout->addWidget(FShellCombo);

    FMainSplitter = new TCollapsibleSplitter(Qt::Horizontal, central);
    FMainSplitter->setObjectName(QStringLiteral("MainPanel"));
    layout->addWidget(FMainSplitter, 1);

    FShellTree = new TFolderTree(FMainSplitter);
    FShellTree->setObjectName(QStringLiteral("ShellTree"));
    // The file list with the filter's line under it.
    QWidget* listPanel = nullptr;
    QVBoxLayout* listLayout = NewStackedPanel(FMainSplitter, "ShellListPanel", listPanel);
    FShellList = new TPListShellList(listPanel);
    FShellList->setObjectName(QStringLiteral("ShellList"));
    FFilterLine = new TPListFilterLine(listPanel);
    listLayout->addWidget(FShellList, 1);
    listLayout->addWidget(FFilterLine);

    FDocumentSplitter = new TCollapsibleSplitter(Qt::Vertical, FMainSplitter);
    FDocumentSplitter->setObjectName(QStringLiteral("Panel1"));
    // The tree with the find bar under it.
    QWidget* treePanel = nullptr;
    QVBoxLayout* treeLayout = NewStackedPanel(FDocumentSplitter, "TreePanel", treePanel);
    FMessageBar = new TMessageBar(treePanel);
    treeLayout->addWidget(FMessageBar);
    FPListTree = new TPListTree(treePanel);
    FPListTree->setObjectName(QStringLiteral("PListTree"));
    FFindBar = new TPListFindBar(treePanel);
    // Shares the tree's place in the panel, with the same stretch. It starts hidden;
    // ShowComparison and ShowSingleTree swap the two.
    FCompareView = new TPListCompareView(treePanel);
    FCompareView->hide();
    treeLayout->addWidget(FPListTree, 1);
    treeLayout->addWidget(FCompareView, 1);
    treeLayout->addWidget(FFindBar);
    // The hex pane, and the second document's beside it while comparing.
    auto* hexPanel = new QSplitter(Qt::Horizontal, FDocumentSplitter);
    hexPanel->setObjectName(QStringLiteral("HexPanel"));
    // Neither hex pane can be dragged down to nothing, so both sides stay in sight during a
    // comparison.
    hexPanel->setChildrenCollapsible(false);
    FHexViewer = new TPListHexViewer(hexPanel);
    FHexViewer->setObjectName(QStringLiteral("JvwynHexViewer1"));
    // Gets no tree of its own, unlike the first viewer. ShowComparison makes it a client of the
    // comparison's second side, and it is hidden the rest of the time.
    FCompareHexViewer = new TPListHexViewer(hexPanel);
    FCompareHexViewer->setObjectName(QStringLiteral("CompareHexViewer"));
    FCompareHexViewer->hide();
    hexPanel->addWidget(FHexViewer);
    hexPanel->addWidget(FCompareHexViewer);

    // addWidget moves a widget that is already in the splitter to the end. These three calls
    // therefore fix the order folder tree, file list, document, which the pane and handle numbers
    // used below and in the settings count on.
    FMainSplitter->addWidget(FShellTree);
    FMainSplitter->addWidget(listPanel);
    FMainSplitter->addWidget(FDocumentSplitter);
    // When the window gets wider, the extra room goes to the document, the one pane with a
    // stretch, and the two lists keep their widths.
    FMainSplitter->setStretchFactor(0, 0);
    FMainSplitter->setStretchFactor(1, 0);
    FMainSplitter->setStretchFactor(2, 1);
    // Ties each handle to the pane whose size it stands for. RestoreLayout and SaveState reach the
    // sizes through these handles, so the pairs have to agree with the constants above.
    FMainSplitter->SetSizedPane(kSplitter2Handle, 0);
    FMainSplitter->SetSizedPane(kSplitter1Handle, 1);
    FMainSplitter->SetPaneSize(0, kShellTreeWidth);
    FMainSplitter->SetPaneSize(1, kShellListWidth);

    FDocumentSplitter->addWidget(treePanel);
    FDocumentSplitter->addWidget(hexPanel);
    // The same in the vertical: the tree takes the extra height and the hex pane keeps its own.
    FDocumentSplitter->setStretchFactor(0, 1);
    FDocumentSplitter->setStretchFactor(1, 0);
    FDocumentSplitter->SetSizedPane(kSplitter3Handle, 1);
    FDocumentSplitter->SetPaneSize(1, kHexViewerHeight);

    setCentralWidget(central);

    FStatusBar = new TPListStatusBar(this);
    FStatusBar->setObjectName(QStringLiteral("PListStatusBar1"));
    FStatusLabel = new TStatusLabel();
    FStatusLabel->setText(QStringLiteral("StatusLabel"));
    FStatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    FStatusLabel->setAutoFillBackground(true);
    FStatusBar->SetPanelCount(2);
    FStatusBar->SetPanelControl(0, FStatusLabel);
    FStatusBar->SetPanelWidth(0, kStatusFirstPanelWidth);
    FStatusBar->SetPanelWidth(1, kStatusSecondPanelWidth);
    connect(FStatusBar, &TPanelStatusBar::Resized, this, &TLodestarForm::StatusBarResize);
    // The bar is the last row of the central layout and is not set as QMainWindow's own status
    // bar, so statusBar() does not return it.
    layout->addWidget(FStatusBar);

    // The wiring of the window description.
    FPListTree->SetSource(FSource);
    FPListTree->SetRuleSource(FRuleSource);
    // The hex pane, the status bar and the find bar get the tree and not the source. That is why
    // ShowComparison has to take the first two off the tree with SetTree(nullptr), and
    // ShowSingleTree has to put them back.
    FHexViewer->SetTree(FPListTree);
    FStatusBar->SetTree(FPListTree);
    FFindBar->SetTree(FPListTree);
    FShellCombo->SetShellLink(FShellLink);
    FShellTree->SetShellLink(FShellLink);
    FShellList->SetShellLink(FShellLink);
    // CompareWith only starts the view. The swap of the panes hangs on these two signals, so it
    // takes place whoever starts or ends the comparison.
    connect(FCompareView, &TPListCompareView::Started, this, &TLodestarForm::ShowComparison);
    connect(FCompareView, &TPListCompareView::Ended, this, &TLodestarForm::ShowSingleTree);
    FFilterLine->SetShellList(FShellList);
    // A file that cannot be shown says so above the tree, without a box to answer.
    FSource->SetShowsFailureBoxes(false);
    connect(FSource, &TPListSource::LoadProblemChanged, this, &TLodestarForm::ShowLoadProblem);
}

// Runs when the source's load problem changes, and again from ReloadLang to put a message on show
// into the new language. The text is built anew from the source's record each time. A file that is
// no property list gives a plain notice; other problems count as errors and also show the loader's
// message.
void TLodestarForm::ShowLoadProblem()
{
    const TPListLoadProblem& problem = FSource->GetLoadProblem();
    if (problem.Kind == TPListLoadProblem::TKind::None) {
        FMessageBar->Clear();
        return;
    }
    // Only the last part of the path is shown. A file name may hold half of a surrogate pair; it
    // is replaced before the cut, so that HeadText gets well-formed text.
    const QString name = HeadText(ReplaceUnpairedSurrogates(QFileInfo(problem.FileName).fileName()), kShownFileNameChars);
    if (problem.Kind == TPListLoadProblem::TKind::NotPList)
        FMessageBar->ShowMessage(TMessageBar::TKind::Information, LangFormat(QStringLiteral("FileNotPList"), {name}));
    else
        FMessageBar->ShowMessage(TMessageBar::TKind::Error,
                                 LangFormat(QStringLiteral("FileCannotBeRead"),
                                            {name, HeadText(ReplaceUnpairedSurrogates(problem.Message), kShownFailureChars)}));
}

// To add a command, create it with a language key, put it in its menu, and add it to the window if
// it has a key that should work everywhere. If the key is also an ordinary character or belongs to
// a text field, add it to the tree with a widget context instead, as the loop for expandAll and
// collapseAll does.
void TLodestarForm::BuildMenus()
{
    QMenuBar* bar = menuBar();
    FFileMenu = AddMenu(bar, "FileMenuItem");
    FEditMenu = AddMenu(bar, "EditMenuItem");
    FViewMenu = AddMenu(bar, "ViewMenuItem");
    FHelpMenu = AddMenu(bar, "HelpMenuItem");

    auto* open = NewAction<TFormCommand>(this, "FileOpenAction", "MenuFileOpen",
                                         QKeySequence::keyBindings(QKeySequence::Open), nullptr,
                                         [this] { OpenFileDialog(); });
    FFileMenu->addAction(open);
    addAction(open);
    FRecentMenu = FFileMenu->addMenu(QString());
    FRecentMenu->setObjectName(QStringLiteral("FileRecentMenu"));
    // Stays off while the list is empty. Code that changes FRecentFiles has to keep this state
    // right; the entries themselves are built from the list when the menu opens.
    FRecentMenu->menuAction()->setEnabled(false);
    connect(FRecentMenu, &QMenu::aboutToShow, this, &TLodestarForm::FillRecentMenu);
    // Depends on the source having a file name and not, as CanCompare does, on a document with a
    // root.
    auto* reload = NewAction<TFormCommand>(this, "FileReloadAction", "MenuFileReload",
                                           QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_R)},
                                           [this] { return !FSource->GetPListFileName().isEmpty(); },
                                           [this] { FSource->Reload(); });
    FFileMenu->addAction(reload);
    addAction(reload);
    auto* compare = NewAction<TFormCommand>(this, "FileCompareAction", "MenuFileCompare",
                                            QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_D)},
                                            [this] { return CanCompare(); }, [this] { CompareFileDialog(); });
    auto* endCompare = NewAction<TFormCommand>(this, "FileEndCompareAction", "MenuFileEndCompare",
                                               QList<QKeySequence>{},
                                               [this] { return FCompareView->IsComparing(); },
                                               [this] { FCompareView->End(); });
    FFileMenu->addActions({compare, endCompare});
    addActions({compare, endCompare});
    FFileExportAction = NewAction<TPListExportAction>(this);
    FFileExportAction->setObjectName(QStringLiteral("FileExportAction"));
    FFileExportAction->SetSource(FSource);
    connect(FFileExportAction, &TPListExportAction::Exported, this, [this](const QString& AFileName) {
        FStatusBar->ShowMessage(LangFormat(QStringLiteral("ExportedTo"), {HeadAndTailText(AFileName)}));
    });
    FFileMenu->addAction(FFileExportAction);
    FFileMenu->addSeparator();
    FFileExitAction = NewAction<TwynExitAction>(this);
    FFileExitAction->setObjectName(QStringLiteral("FileExitAction"));
    // The menu shows the first shortcut: the desktop's Quit key, Alt+F4 after it.
    QList<QKeySequence> quitKeys = FFileExitAction->shortcuts();
    // Taken out before it is put in front, so that it is listed once even if the action already
    // has it: Alt+F4, Ctrl+Q becomes Ctrl+Q, Alt+F4.
    quitKeys.removeAll(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Q));
    FFileExitAction->setShortcuts(quitKeys);
    FFileMenu->addAction(FFileExitAction);

    BuildEditMenu();

    // The keys of file managers and browsers that go to the address bar.
    auto* address = new QAction(this);
    address->setObjectName(QStringLiteral("GoToAddressAction"));
    // ReloadLang passes the window's Alt keys to AssignMnemonics, so that no menu title claims the
    // D used here. The action is in no menu and therefore has no caption or language key.
    address->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::ALT | Qt::Key_D), QKeySequence(Qt::Key_F6)});
    connect(address, &QAction::triggered, FShellCombo, &TAddressCombo::FocusAddress);
    addAction(address);

    FViewFilterAction = NewAction<TPListFilterAction>(this);
    FViewFilterAction->setObjectName(QStringLiteral("ViewFilterAction"));
    FViewFilterAction->SetShellList(FShellList);
    FViewMenu->addAction(FViewFilterAction);
    FViewSignatureFilterAction = NewAction<TPListSignatureFilterAction>(this);
    FViewSignatureFilterAction->setObjectName(QStringLiteral("ViewSignatureFilterAction"));
    FViewSignatureFilterAction->SetShellList(FShellList);
    FViewMenu->addAction(FViewSignatureFilterAction);
    FViewMenu->addSeparator();
    // The action keeps no state of its own: the work flips the viewer's value and the check mark
    // is read back from it. A value set by RestoreLayout shows up in the menu without a further
    // step.
    auto* offsets = NewAction<TFormCommand>(
        this, "ViewFileOffsetsAction", "MenuViewFileOffsets", QList<QKeySequence>(), nullptr,
        [this] { FHexViewer->SetFileOffsets(!FHexViewer->GetFileOffsets()); },
        [this] { return FHexViewer->GetFileOffsets(); });
    FViewMenu->addAction(offsets);
    auto* annotations = NewAction<TFormCommand>(
        this, "ViewIndexesAndCountsAction", "MenuViewIndexesAndCounts", QList<QKeySequence>(), nullptr,
        [this] {
            // The tree holds the value that counts. The compare view is given the new one even
            // while hidden, and ShowComparison copies it again.
            FPListTree->SetIndexesAndCounts(!FPListTree->GetIndexesAndCounts());
            FCompareView->SetIndexesAndCounts(FPListTree->GetIndexesAndCounts());
        },
        [this] { return FPListTree->GetIndexesAndCounts(); });
    FViewMenu->addAction(annotations);
    auto* archiveAsObjects = NewAction<TFormCommand>(
        this, "ViewArchiveAsObjectsAction", "MenuViewArchiveAsObjects", QList<QKeySequence>(), nullptr,
        [this] { FSource->SetArchiveAsObjects(!FSource->GetArchiveAsObjects()); },
        [this] { return FSource->GetArchiveAsObjects(); });
    FViewMenu->addAction(archiveAsObjects);
    FViewMenu->addSeparator();
    // The tree's own keys: they act on the focused row and everything below it, or on the
    // whole document; while comparing, on both sides of the comparison.
    TPListTree* tree = FPListTree;
    TPListCompareView* compareView = FCompareView;
    auto* expandAll = NewAction<TFormCommand>(
        this, "ViewExpandAllAction", "MenuViewExpandAll", QList<QKeySequence>{QKeySequence(Qt::Key_Asterisk)},
        [tree, compareView] {
            // isHidden tells whether the widget itself was hidden, whereas isVisible would also be
            // false when the window around it is not on show. A compare view that is not hidden is
            // the one the command works on.
            return compareView->isHidden() ? !tree->isHidden() && tree->CanExpandOrCollapseAll()
                                           : compareView->CanExpandOrCollapseAll();
        },
        [tree, compareView] { compareView->isHidden() ? tree->ExpandAll() : compareView->ExpandAll(); });
    auto* collapseAll = NewAction<TFormCommand>(
        this, "ViewCollapseAllAction", "MenuViewCollapseAll", QList<QKeySequence>{QKeySequence(Qt::Key_Minus)},
        [tree, compareView] {
            return compareView->isHidden() ? !tree->isHidden() && tree->CanExpandOrCollapseAll()
                                           : compareView->CanExpandOrCollapseAll();
        },
        [tree, compareView] { compareView->isHidden() ? tree->CollapseAll() : compareView->CollapseAll(); });
    FViewMenu->addActions({expandAll, collapseAll});
    FViewMenu->addSeparator();
    // The comparison's steps answer anywhere in the window, the file list included.
    auto* nextDifference = NewAction<TFormCommand>(
        this, "ViewNextDifferenceAction", "CompareNext", QList<QKeySequence>{QKeySequence(Qt::Key_F7)},
        [compareView] { return compareView->IsComparing() && compareView->CanGoToNextDifference(); },
        [compareView] { compareView->GoToNextDifference(); });
    auto* previousDifference = NewAction<TFormCommand>(
        this, "ViewPreviousDifferenceAction", "ComparePrevious",
        QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_F7)},
        [compareView] { return compareView->IsComparing() && compareView->CanGoToPreviousDifference(); },
        [compareView] { compareView->GoToPreviousDifference(); });
    FViewMenu->addActions({nextDifference, previousDifference});
    addActions({nextDifference, previousDifference});
    FViewMenu->addSeparator();
    // Sets FLanguageMenu, which the loop over the menus at the end needs.
    BuildLanguageMenu();
    // Plain * and - are also characters to type in the find field or the address bar. With
    // WidgetShortcut the keys act only while the tree or one side of the comparison has the focus,
    // and for the same reason these two actions are not added to the window.
    for (QAction* action : {expandAll, collapseAll}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        FPListTree->addAction(action);
        FCompareView->GetSide(0)->addAction(action);
        FCompareView->GetSide(1)->addAction(action);
    }

    FHelpRulesAction = NewAction<TPListRulesAction>(this);
    FHelpRulesAction->setObjectName(QStringLiteral("HelpRulesAction"));
    FHelpMenu->addAction(FHelpRulesAction);
    FHelpAboutAction = NewAction<TwynAboutAction>(this);
    FHelpAboutAction->setObjectName(QStringLiteral("HelpAboutAction"));
    FHelpAboutAction->SetTimer(0);
    FHelpMenu->addAction(FHelpAboutAction);

    // FRecentMenu is not among these: FillRecentMenu sets its digits itself, and letters handed
    // out automatically would get in their way.
    for (QMenu* menu : {FFileMenu, FEditMenu, FViewMenu, FHelpMenu, FLanguageMenu}) {
        UpdateActionsBeforeShow(menu);
        AssignMnemonicsOnShow(menu);
    }
    // Shortcuts work while the menus are closed.
    addActions({FFileExportAction, FFileExitAction, FViewFilterAction, FViewSignatureFilterAction, FHelpRulesAction, FHelpAboutAction});
}

// Called by BuildMenus once FEditMenu exists. The enabled tests are wrapped in onTree, so a new
// command that works on the tree should be wrapped too, or it would act on a hidden tree during a
// comparison.
void TLodestarForm::BuildEditMenu()
{
    TPListTree* tree = FPListTree;
    TPListFindBar* find = FFindBar;
    // While two documents are compared the tree is hidden: its commands wait.
    const auto onTree = [tree](std::function<bool()> AEnabled) -> std::function<bool()> {
        // The returned function holds its own copy of AEnabled. The hidden test comes first, so
        // AEnabled is not asked about a tree that is out of sight; an empty AEnabled counts as
        // true, which leaves the hidden test alone to decide.
        return [tree, AEnabled] { return !tree->isHidden() && (!AEnabled || AEnabled()); };
    };
    // Copy and Go to referenced object act on the tree's focused cell: their keys belong
    // to the tree, so the find field and the file list keep theirs.
    auto* copy = NewAction<TFormCommand>(this, "EditCopyAction", "MenuEditCopy",
                                         QKeySequence::keyBindings(QKeySequence::Copy),
                                         // not CanCopyCell: that renders the cell, on every idle pass
                                         onTree([tree] { return tree->GetFocusedRow() >= 0; }), [tree] { tree->CopyCell(); });
    auto* findAction = NewAction<TFormCommand>(this, "EditFindAction", "MenuEditFind",
                                               QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_F)}, onTree(nullptr),
                                               [find] { find->OpenBar(); });
    // With nothing to search for, next and previous open the bar.
    const auto findStep = [find](bool forward) {
        if (!find->CanFind())
            find->OpenBar();
        else if (forward)
            find->FindNext();
        else
            find->FindPrevious();
    };
    auto* findNext = NewAction<TFormCommand>(this, "EditFindNextAction", "MenuEditFindNext",
                                             QList<QKeySequence>{QKeySequence(Qt::Key_F3)}, onTree(nullptr),
                                             [findStep] { findStep(true); });
    auto* findPrevious = NewAction<TFormCommand>(this, "EditFindPreviousAction", "MenuEditFindPrevious",
                                                 QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_F3)}, onTree(nullptr),
                                                 [findStep] { findStep(false); });
    // Qt tells Return on the main keyboard from Enter on the keypad, so both are listed.
    auto* follow = NewAction<TFormCommand>(
        this, "EditGoToReferenceAction", "MenuEditGoToReference",
        QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
        onTree([tree] { return tree->CanGoToReference(); }), [tree] { tree->GoToReference(); });
    auto* back = NewAction<TFormCommand>(this, "EditBackAction", "MenuEditBack",
                                         QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_Left)},
                                         onTree([tree] { return tree->CanGoBack(); }), [tree] { tree->GoBack(); });
    auto* forward = NewAction<TFormCommand>(this, "EditForwardAction", "MenuEditForward",
                                            QList<QKeySequence>{QKeySequence(Qt::ALT | Qt::Key_Right)},
                                            onTree([tree] { return tree->CanGoForward(); }), [tree] { tree->GoForward(); });
    // Copy as XML or JSON: the focused value and everything under it, as a document.
    auto* copyXml = NewAction<TFormCommand>(this, "EditCopyAsXmlAction", "MenuEditCopyAsXml", QList<QKeySequence>{},
                                            onTree([tree] { return tree->CanCopyValue(); }),
                                            [tree] { tree->CopyValueAs(TPListFormat::Xml); });
    auto* copyJson = NewAction<TFormCommand>(this, "EditCopyAsJsonAction", "MenuEditCopyAsJson", QList<QKeySequence>{},
                                             onTree([tree] { return tree->CanCopyValue(); }),
                                             [tree] { tree->CopyValueAs(TPListFormat::Json); });
    auto* copyPath = NewAction<TFormCommand>(this, "EditCopyPathAction", "MenuEditCopyPath", QList<QKeySequence>{},
                                             onTree([tree] { return tree->CanCopyPath(); }), [tree] { tree->CopyPath(); });
    FEditMenu->addActions({copy, copyXml, copyJson, copyPath});
    FEditMenu->addSeparator();
    FEditMenu->addActions({findAction, findNext, findPrevious});
    FEditMenu->addSeparator();
    FEditMenu->addActions({follow, back, forward});
    for (QAction* action : {copy, follow}) {
        action->setShortcutContext(Qt::WidgetShortcut);
        FPListTree->addAction(action);
    }
    // The commands that copy XML, JSON or the path have no keys and so need no place on the window
    // or the tree.
    addActions({findAction, findNext, findPrevious, back, forward});
}

// Searches all objects below the window and returns null when no action has the name, so the name
// given with setObjectName is part of what callers rely on.
QAction* TLodestarForm::GetAction(const QString& AName) const
{
    return findChild<QAction*>(AName);
}

void TLodestarForm::BuildLanguageMenu()
{
    FLanguageMenu = FViewMenu->addMenu(QString());
    FLanguageMenu->setObjectName(QStringLiteral("ViewLanguageMenu"));
    // One of them is chosen: the menu shows them as radio items.
    auto* group = new QActionGroup(FLanguageMenu);
    for (const TLanguageChoice& choice : kLanguages) {
        // The choice takes effect at once and is noted for the next start. Without an options
        // object it lasts until the program ends.
        auto* language = NewAction<TLanguageCommand>(this, choice, [id = choice.LangID] {
            SetLanguage(id);
            if (Options())
                Options()->SetLangID(id);
        });
        FLanguageMenu->addAction(language);
        // A QActionGroup is exclusive by default, which gives the radio marks. Which item is
        // marked still comes from the checked test of TLanguageCommand, so a language set
        // elsewhere is shown correctly.
        group->addAction(language);
    }
}

void TLodestarForm::OpenFileDialog()
{
    // The menu caption doubles as the dialog's title without its dots: "Open..." would become
    // "Open".
    const QString caption = LangText(QStringLiteral("MenuFileOpen")).remove(QStringLiteral("..."));
    const QString file =
        QFileDialog::getOpenFileName(this, caption, FSource->GetShellBrowser()->GetFolder(), OpenDialogFilters());
    // The name is empty when the dialog is cancelled.
    if (!file.isEmpty())
        OpenPath(file);
}

// Keeps the list newest first and free of duplicates: with A, B, C in it, noting C gives C, A, B.
// The absolute path makes a file one entry however it was named, but links are not resolved and
// upper and lower case count as different. Entries beyond kMaxRecentFiles drop off the end.
void TLodestarForm::NoteRecentFile(const QString& AFileName)
{
    const QString file = QFileInfo(AFileName).absoluteFilePath();
    FRecentFiles.removeAll(file);
    FRecentFiles.prepend(file);
    FRecentFiles = FRecentFiles.mid(0, TPListOptions::kMaxRecentFiles);
    FRecentMenu->menuAction()->setEnabled(true);
}

void TLodestarForm::FillRecentMenu()
{
    // The menu owns the entries added with addAction(text), so clear() deletes those of the last
    // opening together with their connections.
    FRecentMenu->clear();
    const QFontMetrics metrics(FRecentMenu->font());
    const int width = metrics.averageCharWidth() * 60;
    for (int i = 0; i < FRecentFiles.size(); ++i) {
        const QString& file = FRecentFiles[i];
        // A file's name is text: a "&" in it is shown as it is, and a tab would start
        // the shortcut column.
        QString shown = metrics.elidedText(HeadAndTailText(file), Qt::ElideMiddle, width);
        // Doubling the "&" comes after the shortening. The other way round, the cut could fall
        // between the two halves and leave a single "&", which Qt would take for a mnemonic.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&")).replace(QLatin1Char('\t'), QLatin1Char(' '));
        // Entries 1 to 9 answer to their own digit. The tenth (i = 9) reads "10" and answers to 0.
        // The scheme fits ten entries at most, so kMaxRecentFiles must not go above that.
        const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
        QAction* action = FRecentMenu->addAction(number + QStringLiteral("  ") + shown);
        // The lambda keeps its own copy of the name. Opening the file reorders FRecentFiles and a
        // failure removes the entry, so a reference into the list would not last.
        connect(action, &QAction::triggered, this, [this, file] { OpenRecentFile(file); });
    }
    FRecentMenu->addSeparator();
    QAction* clear = FRecentMenu->addAction(LangText(QStringLiteral("MenuFileClearRecent")));
    AssignMnemonics({clear}); // no digit: no clash with the numbers
    clear->setEnabled(!FRecentFiles.isEmpty());
    connect(clear, &QAction::triggered, this, [this] {
        FRecentFiles.clear();
        FRecentMenu->menuAction()->setEnabled(false);
    });
}

void TLodestarForm::OpenRecentFile(const QString& AFileName)
{
    // False covers both a path that no longer exists and one the shell browser refuses. A file
    // that exists but cannot be loaded keeps its entry: OpenPath succeeds for it, and the message
    // bar reports the problem.
    if (OpenPath(AFileName))
        return;
    // Gone since: it leaves the list, and the user is told.
    FRecentFiles.removeAll(AFileName);
    FRecentMenu->menuAction()->setEnabled(!FRecentFiles.isEmpty());
    MessageDlg(LangFormat(QStringLiteral("FileNotFound"), {AFileName}), TMsgDlgType::mtError, mbOK, this);
}

// The first side of a comparison is the source's own document, so there has to be one, with a
// root, and the source must not be lent out. This is the enabled test of the command as well as a
// guard for callers that do not come through the menu.
bool TLodestarForm::CanCompare() const
{
    return FSource->GetShownPList() && FSource->GetShownPList()->GetRoot() && !FSource->IsLent();
}

void TLodestarForm::CompareFileDialog()
{
    if (!CanCompare())
        return;
    const QString caption = LangText(QStringLiteral("MenuFileCompare")).remove(QStringLiteral("..."));
    // Starts in the folder of the shown document, since the other file is often a neighbour, and
    // not in the browser's folder as OpenFileDialog does.
    const QString file = QFileDialog::getOpenFileName(this, caption, QFileInfo(FSource->GetPListFileName()).absolutePath(),
                                                      OpenDialogFilters());
    if (!file.isEmpty())
        CompareWith(file);
}

bool TLodestarForm::CompareWith(const QString& AFileName)
{
    // Asked once more because the file dialog runs an event loop, during which the document may
    // have changed. The result is false both when no comparison is possible and when the view does
    // not start one.
    return CanCompare() && FCompareView->Start(FSource, AFileName);
}

void TLodestarForm::ShowComparison()
{
    // Started may come again while the view is on show. Without this return, the next line would
    // then note the find bar as closed, because the first pass has hidden it.
    if (FCompareView->isVisible())
        return;
    FFindBarWasShown = FFindBar->isVisible();
    FCompareView->SetIndexesAndCounts(FPListTree->GetIndexesAndCounts());
    FPListTree->hide();
    FFindBar->hide();
    FCompareView->show();
    // Taken off the tree before it joins the first side, so that it follows one view at a time.
    FHexViewer->SetTree(nullptr);
    FCompareView->GetSide(0)->AddClient(FHexViewer);
    FCompareView->GetSide(1)->AddClient(FCompareHexViewer);
    // Copied at each start, since the option may have changed while the second pane was hidden.
    FCompareHexViewer->SetFileOffsets(FHexViewer->GetFileOffsets());
    FCompareHexViewer->show();
    // Has to follow the show() of the compare view, whose hidden state decides on the names.
    NameHexPanes();
    // In a comparison the status bar follows the side that is active, where each hex pane stays
    // with its own side.
    FStatusBar->SetTree(nullptr);
    FCompareView->AddActiveClient(FStatusBar);
    FCompareView->GetSide(0)->setFocus();
    UpdateTitle();
}

// Undoes ShowComparison: the panes leave the comparison's sides first, then the views are swapped,
// and only then do the hex pane and the status bar go back to the tree.
void TLodestarForm::ShowSingleTree()
{
    if (!FCompareView->isVisible())
        return;
    // Asked before the hide, because hiding a widget takes the focus away from it. With no focus
    // widget at all the answer is false.
    const bool hadFocus = FCompareView->isAncestorOf(QApplication::focusWidget());
    FCompareView->RemoveActiveClient(FStatusBar);
    FCompareView->GetSide(0)->RemoveClient(FHexViewer);
    FCompareView->GetSide(1)->RemoveClient(FCompareHexViewer);
    FCompareView->hide();
    FCompareHexViewer->hide();
    NameHexPanes();
    FPListTree->show();
    if (FFindBarWasShown)
        FFindBar->show();
    FHexViewer->SetTree(FPListTree);
    FStatusBar->SetTree(FPListTree);
    // The focus moves to the tree only if it was in the comparison; someone working in the file
    // list stays there.
    if (hadFocus)
        FPListTree->setFocus();
    UpdateTitle();
}

// Reached as a client of the source when its document changes. A null document, or one without a
// root, still updates the title, which then falls back to the bare caption, but leaves no trace in
// the recent list.
void TLodestarForm::SetPList(TwynPList* APList)
{
    UpdateTitle();
    if (APList && APList->GetRoot())
        NoteRecentFile(APList->GetFileName());
}

void TLodestarForm::UpdateTitle()
{
    // "[*]" in a title marks where Qt shows the window's modified state; a file's own
    // "[*]" is written doubled to be shown as it is.
    const auto titleName = [](const QString& AFileName) {
        return QFileInfo(AFileName).fileName().replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    };
    const TwynPList* shown = FSource->GetShownPList();
    // The title has three forms: the caption alone without a usable document, "name — caption" for
    // one, and "first ↔ second — caption" during a comparison.
    if (!shown || !shown->GetRoot()) {
        setWindowTitle(FCaption);
        return;
    }
    QString names = titleName(shown->GetFileName());
    if (FCompareView && FCompareView->IsComparing())
        names += QStringLiteral(" \u2194 ") + titleName(FCompareView->GetSourceB()->GetPListFileName());
    setWindowTitle(names + QStringLiteral(" \u2014 ") + FCaption);
}

// A screen reader tells the two hex panes of a comparison apart by their names; the single
// pane keeps its plain one.
void TLodestarForm::NameHexPanes()
{
    // Reads the present state of the compare view, so callers show or hide the view first.
    // ReloadLang calls this too, as the names are translated.
    const bool comparing = !FCompareView->isHidden();
    FHexViewer->setAccessibleName(comparing ? LangText(QStringLiteral("AccessibleFirstHexPaneName")) : QString());
    FCompareHexViewer->setAccessibleName(LangText(QStringLiteral("AccessibleSecondHexPaneName")));
}

// Sets the texts that belong to the window itself; commands made with TFormCommand fetch their
// captions in their own ReloadLang. All the menus and the message bar must exist by the first
// call.
void TLodestarForm::ReloadLang()
{
    FFileMenu->setTitle(LangText(QStringLiteral("MenuFile")));
    FEditMenu->setTitle(LangText(QStringLiteral("MenuEdit")));
    FViewMenu->setTitle(LangText(QStringLiteral("MenuView")));
    FHelpMenu->setTitle(LangText(QStringLiteral("MenuHelp")));
    // The menu bar's letters leave the window's own Alt keys (Alt+D) to them.
    AssignMnemonics(menuBar()->actions(), AltShortcutLetters(findChildren<QAction*>()));
    NameHexPanes();
    FRecentMenu->setTitle(LangText(QStringLiteral("MenuFileOpenRecent")));
    FLanguageMenu->setTitle(LangText(QStringLiteral("MenuViewLanguage")));
    FMessageBar->SetTexts(LangText(QStringLiteral("MessageBarClose")), LangText(QStringLiteral("MessageBarError")),
                          LangText(QStringLiteral("MessageBarInformation")));
    // A message on show was put together in the old language, so it is built again. With no text
    // in the bar nothing is done, and a cleared message does not return with a change of language.
    if (!FMessageBar->GetText().isEmpty())
        ShowLoadProblem();
}

// The counterpart of SaveState: a new setting needs a line in both. Without an options object the
// design sizes stay in force.
void TLodestarForm::RestoreLayout()
{
    TPListOptions* options = Options();
    if (!options)
        return;
    TFormPlacement placement(this);
    // The window's size comes before the splitters, because their panes divide up the width it
    // leaves.
    options->GetMainFormState().WriteToForm(placement);
    options->GetMainFormSplitter1().WriteToSplitter(FMainSplitter->GetSplitterPos(kSplitter1Handle));
    options->GetMainFormSplitter2().WriteToSplitter(FMainSplitter->GetSplitterPos(kSplitter2Handle));
    options->GetMainFormSplitter3().WriteToSplitter(FDocumentSplitter->GetSplitterPos(kSplitter3Handle));

    if (!options->GetIniExist())
        FitHexPaneLines();

    FRecentFiles = options->GetRecentFiles();
    FRecentMenu->menuAction()->setEnabled(!FRecentFiles.isEmpty());
    FShellList->SetFilter(options->GetFilter());
    FShellList->SetSignatureFilter(options->GetSignatureFilter());
    FHexViewer->SetFileOffsets(options->GetFileOffsets());
    FPListTree->SetIndexesAndCounts(options->GetIndexesAndCounts());
    FPListTree->SetTypeColumnByHand(options->GetTypeColumnByHand());
    FSource->SetArchiveAsObjects(options->GetArchiveAsObjects());

    QHeaderView* header = FPListTree->GetHeader();
    const qint32 widths[] = {options->GetMainFormColumn0Width(), options->GetMainFormColumn1Width(),
                             options->GetMainFormColumn2Width(), options->GetMainFormColumn3Width()};
    // Stops at the number of columns the header really has, which may be below four; SaveState has
    // the matching test.
    for (int column = 0; column < 4 && column < header->count(); ++column)
        header->resizeSection(column, widths[column]);
}

// Takes width from the two lists, and then from the screen, until the hex pane can show a whole
// line. With a width of 714, lists of 177 and 185 and handles of 4, the room is 344. If 500 is
// needed, the lists shrink from 362 to 206, split into 100 and 106, and the window keeps its size.
void TLodestarForm::FitHexPaneLines()
{
    const int needed = FHexViewer->WholeLineWidth();
    const int tree = FMainSplitter->GetPaneSize(0), list = FMainSplitter->GetPaneSize(1);
    const int room = width() - 2 * FMainSplitter->handleWidth() - tree - list;
    // The second test also protects the division by tree + list below, which would be by zero with
    // both panes closed.
    if (room >= needed || tree + list <= 0)
        return;
    const int lists = qMax(2 * kNarrowestListWidth, tree + list - (needed - room));
    // The remaining width is shared in the old proportion, rounded down, but neither list goes
    // below 100. The file list gets what the tree leaves.
    const int newTree = qMax(kNarrowestListWidth, lists * tree / (tree + list));
    const int newList = qMax(kNarrowestListWidth, lists - newTree);
    FMainSplitter->SetPaneSize(0, newTree);
    FMainSplitter->SetPaneSize(1, newList);
    // Still too narrow (a small screen): the window grows, as far as the screen allows.
    const int lacking = needed - (width() - 2 * FMainSplitter->handleWidth() - newTree - newList);
    if (lacking <= 0 || !screen())
        return;
    const QRect available = screen()->availableGeometry();
    QRect frame = geometry();
    // If 600 is needed in the example above, the lists stop at 100 each and leave 506. The missing
    // 94 widen the window from 714 to 808, if the screen has that much, and the left edge moves 47
    // to the left to keep the window centred on its old place.
    const int grown = qMin(frame.width() + lacking, available.width());
    frame.setLeft(qMax(available.left(), frame.left() - (grown - frame.width()) / 2));
    // Has to follow setLeft, which moves the left edge alone and so changes the width as well.
    frame.setWidth(grown);
    setGeometry(frame);
}

// The one way by which a folder and file are chosen from code. An empty AItem selects the folder
// alone. Callers must expect an Exception when the browser refuses either name.
void TLodestarForm::SelectInShell(const QString& AFolder, const QString& AItem)
{
    TShellBrowser* browser = FSource->GetShellBrowser();
    // Both names are set before anyone is told. If one of them throws, the link has not been used
    // yet and the controls stay on their previous folder.
    browser->SetFolder(AFolder);
    browser->SetObjectName(AItem);
    const QString folder = browser->GetFolderIdList();
    const QString item = browser->GetItemIdList();
    // The folder goes out before the file, so that the controls are on the right folder when they
    // hear which item is meant. The source is named as the sender.
    FShellLink->PathChanged(FSource, folder);
    FShellLink->FileChanged(FSource, folder, item);
    // The link does not report back to its sender: tell the source directly.
    FSource->FileChanged(folder, item);
}

// Tries the saved folder and file together first. If just the file is gone, the folder still
// exists and StartNear selects it without a file.
void TLodestarForm::RestoreLastSelection()
{
    TPListOptions* options = Options();
    const QString folder = options ? options->GetLastSelectedFolder() : QString();
    try {
        SelectInShell(folder, options ? options->GetLastSelectedFile() : QString());
        return;
    } catch (const Exception&) {
        // A folder or file that is gone, or a first start.
    }
    // Every control starts on one folder all the same: the saved one, or the nearest
    // one above it that still exists, or else the home folder.
    StartNear(folder);
}

void TLodestarForm::StartNear(const QString& APath)
{
    const QString start = TShellBrowser::NearestExistingFolder(APath);
    try {
        // The home folder replaces an empty result only. If a folder was found but cannot be
        // selected, the exception ends the attempt and home is not tried.
        SelectInShell(start.isEmpty() ? QDir::homePath() : start, QString());
    } catch (const Exception&) {
        // No home folder either: the controls stay where they are.
    }
}

void TLodestarForm::BringToFront()
{
    // Clears only the minimized flag and keeps the others, so a window that was maximized before
    // comes back maximized.
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

// True means that the path exists and the shell accepted it, not that the file was loaded as a
// property list; a load problem reaches the user through ShowLoadProblem. A relative path is taken
// from the current directory. A folder is selected without a file.
bool TLodestarForm::OpenPath(const QString& APath)
{
    const QFileInfo info(APath);
    if (!info.exists())
        return false;
    try {
        if (info.isDir())
            SelectInShell(info.absoluteFilePath(), QString());
        else
            SelectInShell(info.absolutePath(), info.fileName());
    } catch (const Exception&) {
        return false;
    }
    return true;
}

// Copies the window's state into the options object, reading everything from the widgets as they
// are now. The destructor calls it while they still exist.
void TLodestarForm::SaveState()
{
    TPListOptions* options = Options();
    if (!options)
        return;
    TFormPlacement placement(this);
    options->GetMainFormState().ReadFromForm(placement);
    options->GetMainFormSplitter1().ReadFromSplitter(FMainSplitter->GetSplitterPos(kSplitter1Handle));
    options->GetMainFormSplitter2().ReadFromSplitter(FMainSplitter->GetSplitterPos(kSplitter2Handle));
    options->GetMainFormSplitter3().ReadFromSplitter(FDocumentSplitter->GetSplitterPos(kSplitter3Handle));
    QHeaderView* header = FPListTree->GetHeader();
    // With fewer than four columns the widths already in the options stay untouched, where a
    // partial write would mix old and new ones.
    if (header->count() >= 4) {
        options->SetMainFormColumn0Width(header->sectionSize(0));
        options->SetMainFormColumn1Width(header->sectionSize(1));
        options->SetMainFormColumn2Width(header->sectionSize(2));
        options->SetMainFormColumn3Width(header->sectionSize(3));
    }
    options->SetFilter(FShellList->GetFilter());
    options->SetSignatureFilter(FShellList->GetSignatureFilter());
    options->SetFileOffsets(FHexViewer->GetFileOffsets());
    options->SetIndexesAndCounts(FPListTree->GetIndexesAndCounts());
    options->SetTypeColumnByHand(FPListTree->IsTypeColumnByHand());
    options->SetArchiveAsObjects(FSource->GetArchiveAsObjects());
    // These two are what RestoreLastSelection starts from the next time.
    options->SetLastSelectedFolder(FSource->GetShellBrowser()->GetFolder());
    options->SetLastSelectedFile(FSource->GetShellBrowser()->GetObjectName());
    options->SetRecentFiles(FRecentFiles);
}

void TLodestarForm::StatusBarResize()
{
    // The second panel keeps its 50 and the first gets the rest: a bar 714 wide gives it 664.
    FStatusBar->SetPanelWidth(0, FStatusBar->width() - kStatusSecondPanelWidth);
}

void TLodestarForm::dragEnterEvent(QDragEnterEvent* AEvent)
{
    // The first URL alone decides, here and in dropEvent. A drag that starts with a web address is
    // not accepted, and further files in the drag are ignored.
    const QList<QUrl> urls = AEvent->mimeData()->urls();
    if (!urls.isEmpty() && urls.first().isLocalFile())
        AEvent->acceptProposedAction();
}

void TLodestarForm::dropEvent(QDropEvent* AEvent)
{
    const QList<QUrl> urls = AEvent->mimeData()->urls();
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return;
    AEvent->acceptProposedAction();
    // With Ctrl held, a file dropped on the document is compared with it.
    QWidget* target = childAt(AEvent->position().toPoint());
    // childAt gives the innermost widget under the pointer, or null. isAncestorOf is false for the
    // widget itself, hence the separate test for the tree.
    const bool onDocument = target && (FPListTree->isAncestorOf(target) || target == FPListTree
                                       || FCompareView->isAncestorOf(target));
    // All three conditions must hold. With Ctrl held but nothing to compare with, or away from the
    // document, the file is opened as in a plain drop.
    if ((AEvent->modifiers() & Qt::ControlModifier) && onDocument && CanCompare()) {
        CompareWith(urls.first().toLocalFile());
        return;
    }
    OpenPath(urls.first().toLocalFile());
}
