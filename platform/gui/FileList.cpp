#include "platform/gui/FileList.h"

#include <QAbstractListModel>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <numeric>

// --- the model: a flat vector of items, replaced whole on every rebuild ------------------

class TFileList::TModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    std::vector<TShellListItem> Items;

    void SetItems(std::vector<TShellListItem> AItems)
    {
        beginResetModel();
        Items = std::move(AItems);
        endResetModel();
    }

    int rowCount(const QModelIndex& AParent = QModelIndex()) const override
    {
        return AParent.isValid() ? 0 : int(Items.size());
    }

    QVariant data(const QModelIndex& AIndex, int ARole) const override
    {
        if (!AIndex.isValid() || AIndex.row() >= int(Items.size()))
            return {};
        const TShellListItem& item = Items[size_t(AIndex.row())];
        switch (ARole) {
        case Qt::DisplayRole:
            return item.Name;
        case Qt::DecorationRole:
            return item.IsFolder ? FolderIcon() : FileIcon();
        default:
            return {};
        }
    }

private:
    // One icon per kind, looked up once: the view asks for every visible row.
    const QIcon& FolderIcon() const
    {
        if (FFolderIcon.isNull())
            FFolderIcon = FIconProvider.icon(QAbstractFileIconProvider::Folder);
        return FFolderIcon;
    }
    const QIcon& FileIcon() const
    {
        if (FFileIcon.isNull())
            FFileIcon = FIconProvider.icon(QAbstractFileIconProvider::File);
        return FFileIcon;
    }

    QFileIconProvider FIconProvider;
    mutable QIcon FFolderIcon;
    mutable QIcon FFileIcon;
};

namespace {

// A key that orders names naturally under a plain code-unit comparison: letter case
// folded, and each run of digits written as a marker, its length without leading zeros
// and those digits, so "file9" comes before "file10".
QString NaturalKey(const QString& AName)
{
    QString key;
    key.reserve(AName.size() + 4);
    const QChar* p = AName.constData();
    const QChar* end = p + AName.size();
    while (p < end) {
        if (p->unicode() >= u'0' && p->unicode() <= u'9') {
            while (p < end && p->unicode() == u'0' && p + 1 < end && p[1].unicode() >= u'0' && p[1].unicode() <= u'9')
                ++p;
            const QChar* digits = p;
            while (p < end && p->unicode() >= u'0' && p->unicode() <= u'9')
                ++p;
            key.append(QLatin1Char('0'));
            key.append(QChar(char16_t(std::min<qsizetype>(p - digits, 0xFFFF))));
            key.append(digits, p - digits);
        } else {
            key.append(p->toCaseFolded());
            ++p;
        }
    }
    return key;
}

// Guards a flag for the length of a scope, restoring its old value.
class TFlagGuard {
public:
    explicit TFlagGuard(bool& AFlag) : FFlag(AFlag), FOld(AFlag) { FFlag = true; }
    ~TFlagGuard() { FFlag = FOld; }
    TFlagGuard(const TFlagGuard&) = delete;
    TFlagGuard& operator=(const TFlagGuard&) = delete;

private:
    bool& FFlag;
    bool FOld;
};

} // namespace

// --- TFileList ------------------------------------------------------------------------------

TFileList::TFileList(QWidget* AParent)
    : QListView(AParent), FBrowser(std::make_unique<TShellBrowser>())
{
    FModel = new TModel(this);
    setModel(FModel);
    setViewMode(QListView::ListMode);
    setFlow(QListView::TopToBottom);
    setWrapping(false);
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideMiddle);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnCurrentChanged(); });
}

TFileList::~TFileList()
{
    SetShellLink(nullptr);
}

TShellLink* TFileList::GetShellLink() const
{
    return FShellLink;
}

void TFileList::SetShellLink(TShellLink* ALink)
{
    if (ALink == FShellLink)
        return;
    if (FShellLink)
        FShellLink->UnregisterShellControl(this);
    FShellLink = ALink;
    if (FShellLink)
        FShellLink->RegisterShellControl(this);
}

bool TFileList::MoveTo(const QString& AFolder)
{
    try {
        FBrowser->SetFolder(AFolder);
    } catch (const EShellError&) {
        return false;
    }
    TFlagGuard silent(FSilent);
    clearSelection();
    return true;
}

void TFileList::PathChanged(const QString& AFolder)
{
    if (!MoveTo(AFolder))
        return;
    FullRefresh();
    scrollToTop();
}

void TFileList::FileChanged(const QString& AFolder, const QString& AItem)
{
    if (AFolder.isEmpty())
        return;
    if (TShellBrowser::NormalizeFolder(AFolder) != GetFolder()) {
        if (!MoveTo(AFolder))
            return;
        FullRefresh();
    }
    SelectName(AItem);
}

bool TFileList::GoUp()
{
    const QString folder = GetFolder();
    if (folder.isEmpty() || folder == QLatin1String("/"))
        return false;
    const QFileInfo info(folder);
    const QString child = info.fileName();
    if (!MoveTo(info.path()))
        return false;
    if (FShellLink)
        FShellLink->PathChanged(this, GetFolder());
    FullRefresh();
    SelectName(child);
    return true;
}

void TFileList::EnterFolder(const QString& AFolder)
{
    if (!MoveTo(AFolder))
        return;
    if (FShellLink)
        FShellLink->PathChanged(this, GetFolder());
    FullRefresh();
    scrollToTop();
}

void TFileList::FullRefresh()
{
    const QString keep = GetSelectedName();
    std::vector<TShellListItem> items;
    std::vector<QString> keys;
    if (!GetFolder().isEmpty()) {
        const QString prefix = FBrowser->GetFolder();
        FBrowser->ResetWalk();
        while (FBrowser->Next()) {
            TShellListItem item;
            item.Name = FBrowser->GetObjectName();
            item.FullPath = prefix + item.Name;
            item.IsFolder = FBrowser->IsFolder();
            bool canAdd = true;
            if (FOnAddItem)
                FOnAddItem(this, item, canAdd);
            if (canAdd) {
                keys.push_back(NaturalKey(item.Name));
                items.push_back(std::move(item));
            }
        }
    }

    // Folders first, then files; each by the natural key, ties by the exact name.
    std::vector<quint32> order(items.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) {
        if (items[a].IsFolder != items[b].IsFolder)
            return items[a].IsFolder;
        const int byKey = QString::compare(keys[a], keys[b]);
        if (byKey != 0)
            return byKey < 0;
        return items[a].Name < items[b].Name;
    });
    std::vector<TShellListItem> sorted;
    sorted.reserve(items.size());
    for (quint32 i : order)
        sorted.push_back(std::move(items[i]));

    TFlagGuard silent(FSilent);
    FModel->SetItems(std::move(sorted));
    if (!keep.isEmpty())
        SelectName(keep);
}

QString TFileList::GetFilter() const
{
    return FBrowser->GetFilter();
}

void TFileList::SetFilter(const QString& AFilter)
{
    if (AFilter == GetFilter())
        return;
    FBrowser->SetFilter(AFilter);
    FullRefresh();
}

QString TFileList::GetFolder() const
{
    return FBrowser->GetFolderIdList();
}

int TFileList::GetItemCount() const
{
    return int(FModel->Items.size());
}

const TShellListItem& TFileList::GetItem(int AIndex) const
{
    if (AIndex < 0 || AIndex >= GetItemCount())
        throw EListError(AIndex);
    return FModel->Items[size_t(AIndex)];
}

QString TFileList::GetSelectedName() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return QString();
    return FModel->Items[size_t(selected.front().row())].Name;
}

void TFileList::SelectName(const QString& AName)
{
    TFlagGuard silent(FSilent);
    const auto& items = FModel->Items;
    const auto found = AName.isEmpty() ? items.end()
        : std::find_if(items.begin(), items.end(), [&](const TShellListItem& item) { return item.Name == AName; });
    if (found == items.end()) {
        clearSelection();
        return;
    }
    const QModelIndex index = FModel->index(int(found - items.begin()));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

void TFileList::ActivateRow(int ARow)
{
    if (ARow < 0 || ARow >= GetItemCount())
        return;
    const TShellListItem item = FModel->Items[size_t(ARow)];
    if (item.IsFolder) {
        EnterFolder(item.FullPath);
        return;
    }
    const QModelIndex index = FModel->index(ARow);
    if (!selectionModel()->isSelected(index))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void TFileList::OnCurrentChanged()
{
    if (FSilent)
        return;
    const QString name = GetSelectedName();
    if (!name.isEmpty() && FShellLink)
        FShellLink->FileChanged(this, GetFolder(), name);
}

void TFileList::keyPressEvent(QKeyEvent* AEvent)
{
    const int key = AEvent->key();
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_F5 && mods == Qt::NoModifier) {
        FullRefresh();
    } else if ((key == Qt::Key_Backspace && mods == Qt::NoModifier)
               || (key == Qt::Key_Up && mods == Qt::AltModifier)) {
        GoUp();
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        ActivateRow(currentIndex().row());
    } else {
        QListView::keyPressEvent(AEvent);
        return;
    }
    AEvent->accept();
}

void TFileList::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    const QModelIndex index = indexAt(AEvent->position().toPoint());
    if (AEvent->button() == Qt::LeftButton && index.isValid()) {
        ActivateRow(index.row());
        AEvent->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(AEvent);
}
