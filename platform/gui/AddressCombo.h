#pragma once
// The address combo: an editable combo box that shows the current folder's path. Typing
// or pasting a path and pressing Enter (or picking an entry of the drop-down) goes there
// and reports the folder to the link; a path to a file goes to its folder and reports the
// file as selected there, as a click in the file list would. A path that does not exist,
// or a folder that cannot be read, is reported in an error box and the old folder stays,
// and so is a failure of another control that follows the new folder. Escape brings back
// the current folder's text. The drop-down lists the current folder with its parent
// folders up to the root, then the recent folders.

#include "platform/gui/ShellControls.h"

#include <QComboBox>
#include <QString>
#include <QStringList>

class TAddressCombo : public QComboBox, public IShellControl {
    Q_OBJECT
public:
    explicit TAddressCombo(QWidget* AParent = nullptr);
    ~TAddressCombo() override;

    // IShellControl: both notifications show the folder without reporting it.
    TShellLink* GetShellLink() const override;
    void SetShellLink(TShellLink* ALink) override;
    void PathChanged(const QString& AFolder) override;
    void FileChanged(const QString& AFolder, const QString& AItem) override;

    // The folder shown (absolute, no trailing separator), "" before the first.
    QString GetFolder() const { return FFolder; }
    // The recent folders, most recent first.
    const QStringList& GetRecentFolders() const { return FRecent; }

    // Goes to the typed path as Enter does: true when it was a readable folder or a file
    // in one (then reported to the link); otherwise an error box, and false.
    bool GoToPath(const QString& APath);
    // Puts the focus in the field with its text selected, ready for a new path.
    void FocusAddress();

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void ShowFolder(const QString& AFolder);
    void RebuildItems();

    TShellLink* FShellLink = nullptr;
    QString FFolder;
    QStringList FRecent;
    bool FRebuilding = false;
};
