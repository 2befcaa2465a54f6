#include "platform/gui/FolderTree.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>

TFolderTree::TFolderTree(QWidget* AParent) : QTreeView(AParent)
{
    FModel = new QFileSystemModel(this);
    FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    FModel->setOptions(QFileSystemModel::DontUseCustomDirectoryIcons);
    FModel->setReadOnly(true);
    FModel->setRootPath(QStringLiteral("/"));
    setModel(FModel);

    // One column of names; the file system's "/" is the single top entry.
    for (int column = 1; column < FModel->columnCount(); ++column)
        hideColumn(column);
    setHeaderHidden(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setRootIsDecorated(true);
    setIndentation(19);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSortingEnabled(true);
    sortByColumn(0, Qt::AscendingOrder);

    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& ACurrent) { OnCurrentChanged(ACurrent); });
    // Folders are read on the model's thread: keep the selected folder in view while the
    // folders above it fill in.
    connect(FModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& APath) {
        if (!FScrollTarget.isValid())
            return;
        scrollTo(FScrollTarget);
        if (FModel->filePath(FScrollTarget.parent()) == APath)
            FScrollTarget = QPersistentModelIndex();
    });

    SelectFolder(QDir::homePath());
}

TFolderTree::~TFolderTree()
{
    SetShellLink(nullptr);
}

TShellLink* TFolderTree::GetShellLink() const
{
    return FShellLink;
}

void TFolderTree::SetShellLink(TShellLink* ALink)
{
    if (ALink == FShellLink)
        return;
    if (FShellLink)
        FShellLink->UnregisterShellControl(this);
    FShellLink = ALink;
    if (FShellLink)
        FShellLink->RegisterShellControl(this);
}

void TFolderTree::PathChanged(const QString& AFolder)
{
    SelectFolder(AFolder);
}

void TFolderTree::FileChanged(const QString& AFolder, const QString&)
{
    SelectFolder(AFolder);
}

QString TFolderTree::GetSelectedFolder() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? FModel->filePath(current) : QString();
}

bool TFolderTree::SelectFolder(const QString& AFolder)
{
    if (AFolder.isEmpty())
        return false;
    const QString folder = TShellBrowser::NormalizeFolder(AFolder);
    if (!QFileInfo(folder).isDir())
        return false;
    const QModelIndex index = FModel->index(folder);
    if (!index.isValid())
        return false;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        expand(parent);
    FSilent = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    FSilent = false;
    scrollTo(index);
    FScrollTarget = index;
    return true;
}

void TFolderTree::OnCurrentChanged(const QModelIndex& ACurrent)
{
    if (FSilent || !ACurrent.isValid() || !FShellLink)
        return;
    FShellLink->PathChanged(this, FModel->filePath(ACurrent));
}
