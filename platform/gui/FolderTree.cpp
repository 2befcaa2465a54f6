#include "platform/gui/FolderTree.h"

#include "platform/gui/MessageBox.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTimer>

TFolderTree::TFolderTree(QWidget* AParent)
    : QTreeView(AParent), FIconProvider(std::make_unique<QFileIconProvider>())
{
    FModel = new QFileSystemModel(this);
    // The model's own provider finds no icons without a desktop icon theme; this one falls
    // back to the style's folder icon.
    FModel->setIconProvider(FIconProvider.get());
    FModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    FModel->setOptions(QFileSystemModel::DontUseCustomDirectoryIcons);
    FModel->setReadOnly(true);
    FModel->setRootPath(QStringLiteral("/"));
    // Connected before the view's own handlers, so these run first: when another program
    // removes or renames the selected folder (or one above it), Qt makes a neighbour
    // current, which is no choice of the user's.
    connect(FModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& AParent, int AFirst, int ALast) { OnRowsAboutToBeRemoved(AParent, AFirst, ALast); });
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, [this] { OnRowsRemoved(); });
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
    // Folders are read and sorted on the model's thread and arrive later: keep the folder
    // selected by the program in view while the rows above it fill in, until the user
    // scrolls, clicks or types.
    connect(FModel, &QFileSystemModel::directoryLoaded, this, [this] { KeepTargetInView(); });
    connect(FModel, &QAbstractItemModel::layoutChanged, this, [this] { KeepTargetInView(); });
    connect(FModel, &QAbstractItemModel::rowsInserted, this, [this] { KeepTargetInView(); });
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { FScrollTarget = QPersistentModelIndex(); });

    SelectFolder(QDir::homePath());
}

TFolderTree::~TFolderTree()
{
    SetShellLink(nullptr);
    // The model (and its reading thread) uses the icon provider: it goes first.
    setModel(nullptr);
    delete FModel;
}

TShellLink* TFolderTree::GetShellLink() const
{
    return FShellLink;
}

void TFolderTree::SetShellLink(TShellLink* ALink)
{
    SwitchShellLink(this, FShellLink, ALink);
}

void TFolderTree::PathChanged(const QString& AFolder)
{
    FLostFolder.clear(); // another control's move wins over a pending one
    SelectFolder(AFolder);
}

void TFolderTree::FileChanged(const QString& AFolder, const QString&)
{
    FLostFolder.clear();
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
    ShowTarget(index);
    FScrollTarget = index;
    return true;
}

// Centres the folder vertically; the view stays at the left edge, where the tree's
// lines are, however long the folder names.
void TFolderTree::ShowTarget(const QModelIndex& AIndex)
{
    scrollTo(AIndex, PositionAtCenter);
    horizontalScrollBar()->setValue(0);
}

void TFolderTree::KeepTargetInView()
{
    if (!FScrollTarget.isValid() || FScrollPending)
        return;
    FScrollPending = true;
    QTimer::singleShot(0, this, [this] {
        FScrollPending = false;
        if (FScrollTarget.isValid())
            ShowTarget(FScrollTarget);
    });
}

void TFolderTree::mousePressEvent(QMouseEvent* AEvent)
{
    FScrollTarget = QPersistentModelIndex();
    QTreeView::mousePressEvent(AEvent);
}

void TFolderTree::keyPressEvent(QKeyEvent* AEvent)
{
    FScrollTarget = QPersistentModelIndex();
    QTreeView::keyPressEvent(AEvent);
}

void TFolderTree::wheelEvent(QWheelEvent* AEvent)
{
    FScrollTarget = QPersistentModelIndex();
    QTreeView::wheelEvent(AEvent);
}

void TFolderTree::OnCurrentChanged(const QModelIndex& ACurrent)
{
    if (FSilent || FRemovingCurrent || !ACurrent.isValid())
        return;
    FLostFolder.clear(); // the user's choice wins over a pending move
    if (FShellLink)
        ReportFailures([&] { FShellLink->PathChanged(this, FModel->filePath(ACurrent)); }, this);
}

void TFolderTree::OnRowsAboutToBeRemoved(const QModelIndex& AParent, int AFirst, int ALast)
{
    for (QModelIndex index = currentIndex(); index.isValid(); index = index.parent()) {
        if (index.parent() == AParent && index.row() >= AFirst && index.row() <= ALast) {
            FRemovingCurrent = true;
            FLostFolder = FModel->filePath(currentIndex());
            return;
        }
    }
}

void TFolderTree::OnRowsRemoved()
{
    if (!FRemovingCurrent)
        return;
    FRemovingCurrent = false;
    // The view is still updating its rows: move once it is done.
    QTimer::singleShot(0, this, [this] { GoToNearestExistingFolder(); });
}

void TFolderTree::GoToNearestExistingFolder()
{
    if (FLostFolder.isEmpty())
        return;
    const QString folder = TShellBrowser::NearestExistingFolder(FLostFolder);
    FLostFolder.clear();
    if (SelectFolder(folder) && FShellLink)
        ReportFailures([&] { FShellLink->PathChanged(this, folder); }, this);
}
