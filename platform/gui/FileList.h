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
// The list follows its folder on disk: shortly after files are added, removed or renamed
// there it rebuilds itself (SmartRefresh), keeping the selection and the scroll position.

#include "platform/gui/ShellControls.h"

#include <QListView>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QFileSystemWatcher;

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
    // Rebuilds the list after a change in its folder (RebuildAfterChange) and keeps the
    // selection and the scroll position. When the selected file was renamed, the
    // selection follows it to its new name and reports it to the link.
    void SmartRefresh() override;
    // How long after the first sign of a change in the folder the list is rebuilt.
    static constexpr int FolderChangeDelayMs = 150;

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

    int GetItemCount() const;
    const TShellListItem& GetItem(int AIndex) const;
    // The selected item's name, or "" when none is selected.
    QString GetSelectedName() const;

protected:
    // The rebuild of SmartRefresh: TFileList::FullRefresh here. A descendant that tests
    // items may test only what is new.
    virtual void RebuildAfterChange();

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

    TShellLink* FShellLink = nullptr;
    std::unique_ptr<TShellBrowser> FBrowser;
    TAddItemEvent FOnAddItem;
    TModel* FModel = nullptr; // owned as a child QObject
    bool FSilent = false;     // selection changes made by the list itself are not reported

    // The folder on disk: a watch, the delay that gathers its signs into one rebuild, and
    // the device and inode of the file selected last (to follow it when it is renamed).
    QFileSystemWatcher* FFolderWatch = nullptr; // owned as a child QObject
    QTimer FFolderDelay;
    quint64 FSelectedDevice = 0;
    quint64 FSelectedInode = 0;
};
