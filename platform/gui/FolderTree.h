#pragma once
// The folder tree: the file system's folders (hidden ones included) from the root "/"
// down, over a QFileSystemModel that reads folders on its own thread, so a slow or
// unreadable folder never blocks the window. It starts with the user's home folder
// expanded to and selected. Selecting a folder reports it to the link; a folder reported
// by another control is expanded to and selected without being reported back. When
// another program removes or renames the selected folder (or one above it), the tree
// goes to the nearest folder above it that still exists and reports that one. A failure
// of a control that follows the tree is shown in an error box.

#include "platform/gui/ShellControls.h"

#include <QPersistentModelIndex>
#include <QString>
#include <QTreeView>

#include <memory>

class QFileIconProvider;
class QFileSystemModel;

class TFolderTree : public QTreeView, public IShellControl {
    Q_OBJECT
public:
    explicit TFolderTree(QWidget* AParent = nullptr);
    ~TFolderTree() override;

    // IShellControl: both notifications select the folder without reporting it.
    TShellLink* GetShellLink() const override;
    void SetShellLink(TShellLink* ALink) override;
    void PathChanged(const QString& AFolder) override;
    void FileChanged(const QString& AFolder, const QString& AItem) override;

    // The selected folder's path, "" when none.
    QString GetSelectedFolder() const;
    // Expands to the folder and selects it without reporting; false when it is not an
    // existing folder.
    bool SelectFolder(const QString& AFolder);

    QFileSystemModel* GetFileSystemModel() const { return FModel; }

protected:
    void mousePressEvent(QMouseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void wheelEvent(QWheelEvent* AEvent) override;

private:
    void OnCurrentChanged(const QModelIndex& ACurrent);
    void OnRowsAboutToBeRemoved(const QModelIndex& AParent, int AFirst, int ALast);
    void OnRowsRemoved();
    void GoToNearestExistingFolder();
    void KeepTargetInView();
    void ShowTarget(const QModelIndex& AIndex);

    TShellLink* FShellLink = nullptr;
    std::unique_ptr<QFileIconProvider> FIconProvider;
    QFileSystemModel* FModel = nullptr; // owned as a child QObject, freed before the provider
    QPersistentModelIndex FScrollTarget; // kept in view while its parents load
    bool FScrollPending = false;
    bool FSilent = false;
    // The selected folder (or one above it) is leaving the model; where it was.
    bool FRemovingCurrent = false;
    QString FLostFolder;
};
