#pragma once
// The file list: the items of one folder (folders first, then files, each by name), with
// icons, single selection and keyboard navigation. It joins a shell link: selecting a
// file reports it to the link, activating a folder (Enter, double click) enters it, and
// Backspace or Alt+Up goes to the parent folder; F5 rebuilds the list. What these keys
// and clicks start and fails is shown in an error box.
//
// A full rebuild walks the folder and raises OnAddItem for every item it is about to add,
// with CanAdd starting true; an item whose CanAdd comes back false is not listed. The
// mask filter lets through the files that match it; folders always pass. An unreadable
// folder lists empty.
//
// The list follows its folder on disk without F5: the names that changed there (added,
// removed, renamed, written) are gathered while changes come, and shortly after the first
// of a burst one pass looks at each of them once and updates the list, keeping the
// selection and the scroll position. A pass works in slices of a few milliseconds, one per
// turn of the event loop, so a burst in a large folder never holds up the window; changes
// that come during a pass make one more pass after it. A selected file that is renamed
// stays selected under its new name: it is followed by its device and inode, through any
// number of renames, until it is gone from the folder.

#include "platform/gui/ShellControls.h"

#include <QListView>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TFolderWatch;

// One item of the list.
struct TShellListItem {
    QString Name;
    QString FullPath;
    bool IsFolder = false;
};

class TFileList : public QListView, public IShellControl {
    Q_OBJECT
public:
    using TAddItemEvent = std::function<void(TFileList* ASender, const TShellListItem& AItem, bool& CanAdd)>;

    explicit TFileList(QWidget* AParent = nullptr);
    ~TFileList() override;

    // IShellControl. PathChanged moves the list to the folder and rebuilds it;
    // FileChanged moves to the folder when it differs and selects the item.
    TShellLink* GetShellLink() const override;
    void SetShellLink(TShellLink* ALink) override;
    void PathChanged(const QString& AFolder) override;
    void FileChanged(const QString& AFolder, const QString& AItem) override;
    bool GoUp() override;

    // Rebuilds the list from the current folder (see above). The list calls it itself
    // whenever the whole list must be rebuilt: a new folder, going up, a changed filter,
    // F5. A descendant that overrides it calls TFileList::FullRefresh for the rebuild.
    void FullRefresh() override;
    // Starts a pass that looks again at every item of the folder, as after a change (see
    // above); a pass under way is done first.
    void SmartRefresh() override;
    // How long after the first sign of a change in the folder a pass starts.
    static constexpr int FolderChangeDelayMs = 150;
    // The most time a pass spends walking the folder or looking at items in one turn of
    // the event loop; the verdicts and the final update of the list take one turn each.
    static constexpr int FollowSliceMs = 8;
    // How often a pass asks again for verdicts that are not in yet (JudgeChangedItems).
    static constexpr int FollowPollMs = 50;
    // True while a pass is under way or changes wait for one.
    bool IsFollowing() const;

    // The mask filter as the browser keeps it ("*" when every file passes). Setting a
    // different value stores it and runs FullRefresh; the same value does nothing.
    virtual QString GetFilter() const;
    virtual void SetFilter(const QString& AFilter);

    const TAddItemEvent& GetOnAddItem() const { return FOnAddItem; }
    void SetOnAddItem(TAddItemEvent AEvent) { FOnAddItem = std::move(AEvent); }

    // The browser that addresses the list's folder; its walk (Next) passes over the
    // folder's items as the list is configured.
    TShellBrowser* GetShellBrowser() const { return FBrowser.get(); }
    // The current folder's identity (absolute path), "" before the first folder.
    QString GetFolder() const;

    // The files of the folder (FIFOs and the like included, folders not) as the last
    // rebuild or pass found them: how many there are, and how many of them are listed.
    int GetFolderFileCount() const;
    int GetListedFileCount() const;

    int GetItemCount() const;
    const TShellListItem& GetItem(int AIndex) const;
    // The selected item's name, or "" when none is selected.
    QString GetSelectedName() const;

Q_SIGNALS:
    // The list was rebuilt, or a pass updated it: the file counts may differ.
    void ItemsChanged();

protected:
    // One item whose name changed in the folder, as a pass found it.
    struct TChangedItem {
        TShellListItem Item;
        // The name is in the folder (a file also passes the masks); only such an item can
        // be listed.
        bool Present = false;
        // The verdict: listed. JudgeChangedItems sets it.
        bool Listed = false;
        // The item itself, not a link's target.
        quint64 Device = 0;
        quint64 Inode = 0;
        qint64 Size = 0;
        qint64 ModifiedNs = 0;
    };
    // Decides which changed items that are present get listed (Listed). This list raises
    // OnAddItem for each, as a full rebuild does. A descendant that needs time returns
    // false: the pass asks again every FollowPollMs, with the same items, until it gets
    // true. Called on the user-interface thread.
    virtual bool JudgeChangedItems(std::vector<TChangedItem>& AItems);
    // Called when a pass is dropped (a full rebuild covers its changes) before its
    // verdicts were all in.
    virtual void JudgingCancelled() {}

    void keyPressEvent(QKeyEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;

private:
    class TModel;
    // Selects the item of that name without reporting it ("" or an unknown name clears
    // the selection).
    void SelectName(const QString& AName);
    // Moves to the folder, tells the link, rebuilds.
    void EnterFolder(const QString& AFolder);
    // Moves the browser to the folder without telling anyone; false when it cannot.
    bool MoveTo(const QString& AFolder);
    // Enter or double click on a row: a folder is entered, a file is selected.
    void ActivateRow(int ARow);
    void OnCurrentChanged();
    // Points the folder watch at the current folder.
    void WatchFolder();

    // The pass over changed names: started by the delay, run one slice at a time.
    struct TFollowPass;
    void StartFollowPass(bool AEverything);
    void RunFollowSlice();
    void ApplyFollowPass();
    void CancelFollowPass();

    TShellLink* FShellLink = nullptr;
    std::unique_ptr<TShellBrowser> FBrowser;
    TAddItemEvent FOnAddItem;
    TModel* FModel = nullptr; // owned as a child QObject
    bool FSilent = false;     // selection changes made by the list itself are not reported
    // The names of the folder's files that are not listed (masked out or vetoed).
    QSet<QString> FUnlistedFiles;

    // The folder on disk: a watch, the delay that gathers a burst of its changes into one
    // pass, the pass under way and the timer of its next slice, and the device and inode
    // of the file selected last (to follow it when it is renamed). FFollowLost: the
    // selected file was not found by the last pass while more changes were coming.
    TFolderWatch* FFolderWatch = nullptr; // owned as a child QObject
    QTimer FFolderDelay;
    std::unique_ptr<TFollowPass> FPass;
    QTimer FPassTurn;
    bool FApplying = false;
    quint64 FSelectedDevice = 0;
    quint64 FSelectedInode = 0;
    bool FFollowLost = false;
};
