#pragma once
// The file-system browsing stand-ins shared by every control that browses: a link that
// relays "folder changed" and "item selected" between the controls joined to it, and a
// browser object that addresses a folder and an item by path and name.
//
// Identities are paths: a folder is named by its absolute path (no trailing separator,
// except for the root "/"), an item by its file name within that folder. An empty
// identity stands for "none".

#include "platform/Exceptions.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TShellLink;

// A failure of the browser: a folder or item that does not exist or cannot be read.
class EShellError : public Exception {
public:
    using Exception::Exception;
};

// A control joined to a link. The link calls PathChanged and FileChanged of every joined
// control except the one that reported the change.
class IShellControl {
public:
    virtual ~IShellControl() = default;
    virtual TShellLink* GetShellLink() const = 0;
    // Leaves the current link (if any) and joins the new one (if any).
    virtual void SetShellLink(TShellLink* ALink) = 0;
    // The user moved to another folder.
    virtual void PathChanged(const QString& AFolder) = 0;
    // An item in a folder was selected; either identity may be empty (missing).
    virtual void FileChanged(const QString& AFolder, const QString& AItem) = 0;
    virtual void SelectAll() {}
    virtual void FullRefresh() {}
    virtual void SmartRefresh() {}
    virtual bool GoUp() { return false; }
};

// Relays changes between its controls, in registration order. Controls are not owned.
// A control leaves the link before it is destroyed; a link that is destroyed first sets
// every joined control's link to none.
class TShellLink : public QObject {
    Q_OBJECT
public:
    explicit TShellLink(QObject* AParent = nullptr);
    ~TShellLink() override;

    // Appends the control; registering it again changes nothing.
    void RegisterShellControl(IShellControl* AControl);
    // Removes the control; an unknown control is ignored.
    void UnregisterShellControl(IShellControl* AControl);
    const std::vector<IShellControl*>& GetControls() const { return FControls; }

    // Tell every control but ASender, in registration order. A control that leaves the
    // link while it is being told is skipped from then on.
    void PathChanged(IShellControl* ASender, const QString& AFolder);
    void FileChanged(IShellControl* ASender, const QString& AFolder, const QString& AItem);

private:
    std::vector<IShellControl*> FControls;
};

// A control's SetShellLink: leaves the link in ACurrent (if any), stores ANext and joins it
// (if any); nothing happens when they are the same.
void SwitchShellLink(IShellControl* AControl, TShellLink*& ACurrent, TShellLink* ANext);

// Addresses one folder and one item in it, and walks the folder's items. Failures raise
// EShellError and leave the browser as it was.
class TShellBrowser : public QObject {
    Q_OBJECT
public:
    explicit TShellBrowser(QObject* AParent = nullptr);
    ~TShellBrowser() override;

    // A folder's identity: the absolute, cleaned path without a trailing separator
    // ("/" for the root); "" stays "". Touches nothing on disk.
    static QString NormalizeFolder(const QString& APath);
    // The folder itself when it exists, else the nearest existing folder above it (as a
    // normalized identity); "" when there is none or APath is "".
    static QString NearestExistingFolder(const QString& APath);

    // The folder as a path with a trailing separator ("" when none is addressed). Setting
    // it needs an existing folder (a relative path counts from the current directory) and
    // clears the item.
    QString GetFolder() const;
    void SetFolder(const QString& APath);
    // The folder's identity (absolute path); setting it is setting Folder.
    QString GetFolderIdList() const;
    void SetFolderIdList(const QString& AFolder);

    // The addressed item's name ("" when none). Setting it needs an item of the folder
    // that exists (a file of any kind, or a folder); "" clears the item.
    QString GetObjectName() const;
    void SetObjectName(const QString& AName);
    QString GetItemIdList() const { return GetObjectName(); }
    void SetItemIdList(const QString& AItem) { SetObjectName(AItem); }

    // The addressed item (or, during a walk, the current item): whether it is a folder
    // (a link to a folder counts as one), and its full path.
    bool IsFolder() const;
    QString GetFullPath() const;

    // The mask list: masks separated by ";". "*" or "" clears it so every file passes;
    // reading gives "*" when the list is empty, else the masks joined by ";".
    QString GetFilter() const;
    void SetFilter(const QString& AFilter);
    // True when AName passes the masks (Windows wildcard rules, letter case ignored).
    // Folders always pass; that is the caller's test.
    bool MatchesFilter(const QString& AName) const;

    // One pass over the folder's items (hidden ones included; "." and ".." never): each
    // call moves to the next item that passes (folders always pass, files when they match
    // the masks) and returns true; false ends the pass, and the next call starts a new
    // one. During a pass IsFolder, GetFullPath and GetObjectName describe the current
    // item. An unreadable folder gives an empty pass. The names of the files the masks
    // pass over on the way are appended to AMaskedOut, when given.
    bool Next(QStringList* AMaskedOut = nullptr);
    // Abandons a pass in progress, so the next Next starts from the first item.
    void ResetWalk();

private:
    struct TWalk;
    QString FFolder;     // absolute, no trailing separator (except "/")
    QString FObjectName;
    bool FObjectIsFolder = false;
    QStringList FMasks;
    std::unique_ptr<TWalk> FWalk;
};
