#pragma once
// The main window: the address combo on top; below it the folder tree, the file list and
// the document panel (the property-list tree above the hex pane) side by side, joined by
// collapsible splitters; the status bar with the focused value's path at the bottom.
//
// It owns every view and non-visual component of the program and wires them: the combo,
// folder tree, file list and document source share one shell link; the tree listens to
// the source and the rule list; the hex pane and the status bar follow the tree.
// Creating it restores the layout, the filters and (unless told not to, when the program
// starts on a path of its own) the last selection from the settings and loads the
// highlight rules (a rules file that cannot be read fails the creation); destroying it
// copies the layout, filters and last selection back into the settings.

#include "platform/wynLang.h"
#include "views/PListSource.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

class TStatusLabel;
class QMenu;
class TAddressCombo;
class TCollapsibleSplitter;
class TFolderTree;
class TMessageBar;
class TPListHexViewer;
class TPListRuleSource;
class TPListFilterLine;
class TPListShellList;
class TPListSource;
class TPListStatusBar;
class TPListTree;
class TShellLink;
class TwynAboutAction;
class TwynExitAction;
class TPListExportAction;
class TPListFilterAction;
class TPListRulesAction;
class TPListSignatureFilterAction;
class TPListFindBar;
class TPListCompareView;
class QSplitter;
class TwynAction;

class TLodestarForm : public QMainWindow, public ILangClient, public IPListClient {
    Q_OBJECT
public:
    // ARulesFileName: the highlight rules to load; empty means the rules in use for this
    // executable (RulesFileName). Without ARestoreLastSelection the controls start on no
    // folder and no file is loaded: the caller opens one (OpenPath, StartNear). Raises
    // the rules file's open or read error.
    explicit TLodestarForm(const QString& ARulesFileName = QString(), QWidget* AParent = nullptr,
                           bool ARestoreLastSelection = true);
    ~TLodestarForm() override;

    void ReloadLang() override;
    // The title follows the document: "NAME — CAPTION" while one is open (NAME the file's
    // name, CAPTION the product name and version), the caption alone otherwise.
    void SetPList(TwynPList* APList) override;

    // Shows APath as if the user had picked it: a folder is entered; a file's folder is
    // entered and the file selected and loaded. False when APath does not exist.
    bool OpenPath(const QString& APath);
    // Enters the nearest folder that exists at or above APath, or the home folder, with
    // no file selected: where a start on a path that cannot be opened goes.
    void StartNear(const QString& APath);
    // Shows the window (unminimised) above the others and asks for the focus.
    void BringToFront();

    // The parts, for the program's own wiring and for tests.
    TShellLink* GetShellLink() const { return FShellLink; }
    TPListSource* GetSource() const { return FSource; }
    TPListRuleSource* GetRuleSource() const { return FRuleSource; }
    TPListTree* GetPListTree() const { return FPListTree; }
    TPListHexViewer* GetHexViewer() const { return FHexViewer; }
    TPListStatusBar* GetStatusBar() const { return FStatusBar; }
    TStatusLabel* GetStatusLabel() const { return FStatusLabel; }
    TPListShellList* GetShellList() const { return FShellList; }
    TPListFilterLine* GetFilterLine() const { return FFilterLine; }
    TFolderTree* GetShellTree() const { return FShellTree; }
    TAddressCombo* GetShellCombo() const { return FShellCombo; }
    TPListFindBar* GetFindBar() const { return FFindBar; }
    // Above the tree: why the selected file shows no document (or an old one).
    TMessageBar* GetMessageBar() const { return FMessageBar; }
    TPListCompareView* GetCompareView() const { return FCompareView; }
    // The hex pane of the comparison's second document (hidden while nothing is compared).
    TPListHexViewer* GetCompareHexViewer() const { return FCompareHexViewer; }
    // Compares the open document with AFileName, side by side; false when nothing is compared.
    bool CompareWith(const QString& AFileName);
    // The window's commands by object name ("EditFindAction", ...), for tests.
    QAction* GetAction(const QString& AName) const;

protected:
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    void BuildComponents();
    void BuildMenus();
    void RestoreLayout();
    // Narrows the folder tree and the file list so that the hex pane shows its lines
    // whole, for a first start on the default layout.
    void FitHexPaneLines();
    void RestoreLastSelection();
    void SaveState();
    void StatusBarResize();
    // Shows the source's load problem in the message bar, or hides the bar.
    void ShowLoadProblem();
    // Moves every control to AFolder and selects AItem in it (may be empty), as a click
    // in the file list would; raises when the browser cannot address them.
    void SelectInShell(const QString& AFolder, const QString& AItem);
    void BuildEditMenu();
    // File > Open...: the desktop's file dialog, then the chosen file as OpenPath.
    void OpenFileDialog();
    // File > Open recent: the files opened last, then Clear list.
    void FillRecentMenu();
    void NoteRecentFile(const QString& AFileName);
    void OpenRecentFile(const QString& AFileName);
    // View > Language: the six languages of the table, each in its own name.
    void BuildLanguageMenu();
    // File > Compare with...: the desktop's file dialog, then the chosen file as CompareWith.
    void CompareFileDialog();
    bool CanCompare() const;
    // The document pane while comparing (two sides, two hex panes; the status bar follows
    // the side with the keyboard focus) and back to one tree.
    void ShowComparison();
    void ShowSingleTree();
    void NameHexPanes();
    // The shown document's file name before the caption; while comparing, both files' names.
    void UpdateTitle();

    TShellLink* FShellLink = nullptr;
    TPListSource* FSource = nullptr;
    TPListRuleSource* FRuleSource = nullptr;
    TAddressCombo* FShellCombo = nullptr;
    TCollapsibleSplitter* FMainSplitter = nullptr;  // folder tree | file list | document panel
    TCollapsibleSplitter* FDocumentSplitter = nullptr; // tree above the hex pane
    TFolderTree* FShellTree = nullptr;
    TPListShellList* FShellList = nullptr;
    TPListFilterLine* FFilterLine = nullptr; // under the file list
    TPListTree* FPListTree = nullptr;
    TPListHexViewer* FHexViewer = nullptr;
    TPListStatusBar* FStatusBar = nullptr;
    TStatusLabel* FStatusLabel = nullptr;
    TPListFindBar* FFindBar = nullptr;
    TMessageBar* FMessageBar = nullptr;
    TPListCompareView* FCompareView = nullptr;
    TPListHexViewer* FCompareHexViewer = nullptr;
    bool FFindBarWasShown = false; // the find bar's state before a comparison hid it
    QString FCaption; // the product name and version
    QMenu* FFileMenu = nullptr;
    QMenu* FEditMenu = nullptr;
    QMenu* FViewMenu = nullptr;
    QMenu* FHelpMenu = nullptr;
    QMenu* FRecentMenu = nullptr;   // File > Open recent, filled as it opens
    QMenu* FLanguageMenu = nullptr; // View > Language
    QStringList FRecentFiles;       // most recent first
    TPListExportAction* FFileExportAction = nullptr;
    TwynExitAction* FFileExitAction = nullptr;
    TPListFilterAction* FViewFilterAction = nullptr;
    TPListSignatureFilterAction* FViewSignatureFilterAction = nullptr;
    TPListRulesAction* FHelpRulesAction = nullptr;
    TwynAboutAction* FHelpAboutAction = nullptr;
    TLangClientRegistration FLangRegistration;
};
