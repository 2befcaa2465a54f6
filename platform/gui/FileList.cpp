#include "platform/gui/FileList.h"

#include "platform/gui/MessageBox.h"

#include <QAbstractListModel>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <numeric>
#include <string>
#include <string_view>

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

// Appends to AKeys a byte key that orders names naturally under memcmp: letter case
// folded, each code unit as UTF-8 (which keeps the code-unit order), and each run of
// digits as a "0" marker, its length without leading zeros (two bytes) and those digits,
// so "file9" comes before "file10". All keys share one buffer: one allocation per
// rebuild instead of one per name.
void AppendNaturalKey(std::string& AKeys, const QString& AName)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(AName.constData());
    const char16_t* end = p + AName.size();
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    while (p < end) {
        if (isDigit(*p)) {
            while (*p == u'0' && p + 1 < end && isDigit(p[1]))
                ++p;
            const char16_t* digits = p;
            while (p < end && isDigit(*p))
                ++p;
            const size_t length = std::min<size_t>(size_t(p - digits), 0xFFFF);
            AKeys.push_back('0');
            AKeys.push_back(char(length >> 8));
            AKeys.push_back(char(length & 0xFF));
            for (const char16_t* d = digits; d < p; ++d)
                AKeys.push_back(char(*d));
            continue;
        }
        char16_t c = *p++;
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            AKeys.push_back(char(c));
            continue;
        }
        c = QChar(c).toCaseFolded().unicode();
        if (c < 0x800) {
            AKeys.push_back(char(0xC0 | (c >> 6)));
            AKeys.push_back(char(0x80 | (c & 0x3F)));
        } else {
            AKeys.push_back(char(0xE0 | (c >> 12)));
            AKeys.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            AKeys.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

// The device and inode of a folder entry (the link itself for a link); false when it
// cannot be examined.
bool EntryIdentity(const QString& APath, quint64& ADevice, quint64& AInode)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(APath).constData(), &info) != 0)
        return false;
    ADevice = quint64(info.st_dev);
    AInode = quint64(info.st_ino);
    return true;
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
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    setIconSize(QSize(iconSize, iconSize));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnCurrentChanged(); });

    // Remember which file is selected, to follow it should it be renamed.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        FSelectedDevice = FSelectedInode = 0;
        if (!selected.isEmpty())
            EntryIdentity(FModel->Items[size_t(selected.front().row())].FullPath, FSelectedDevice, FSelectedInode);
    });
    FFolderWatch = new QFileSystemWatcher(this);
    FFolderDelay.setSingleShot(true);
    FFolderDelay.setInterval(FolderChangeDelayMs);
    connect(FFolderWatch, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!FFolderDelay.isActive())
            FFolderDelay.start();
    });
    connect(&FFolderDelay, &QTimer::timeout, this, [this] {
        try {
            SmartRefresh();
        } catch (const std::exception&) {
            // Nobody asked for this rebuild: the list stays as it was until the next one.
        }
    });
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
    SwitchShellLink(this, FShellLink, ALink);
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

void TFileList::WatchFolder()
{
    const QString folder = GetFolder();
    const QStringList watched = FFolderWatch->directories();
    if (watched.size() == 1 && watched.front() == folder)
        return;
    FFolderDelay.stop(); // a change seen in the folder left is of no concern now
    if (!watched.isEmpty())
        FFolderWatch->removePaths(watched);
    if (!folder.isEmpty())
        FFolderWatch->addPath(folder);
}

void TFileList::SmartRefresh()
{
    if (GetFolder().isEmpty())
        return;
    const int top = verticalScrollBar()->value();
    const QString selected = GetSelectedName();
    const quint64 device = FSelectedDevice, inode = FSelectedInode;
    RebuildAfterChange();

    if (!selected.isEmpty() && GetSelectedName().isEmpty() && inode != 0) {
        // The selected name is gone: is the same file here under another name?
        for (int row = 0; row < GetItemCount(); ++row) {
            const TShellListItem& item = FModel->Items[size_t(row)];
            quint64 itemDevice, itemInode;
            if (!item.IsFolder && EntryIdentity(item.FullPath, itemDevice, itemInode) && itemDevice == device
                && itemInode == inode) {
                // Reported to the link: the document follows the file to its new name.
                selectionModel()->setCurrentIndex(FModel->index(row), QItemSelectionModel::ClearAndSelect);
                break;
            }
        }
    }
    verticalScrollBar()->setValue(top);
}

void TFileList::RebuildAfterChange()
{
    TFileList::FullRefresh();
}

void TFileList::FullRefresh()
{
    WatchFolder();
    const QString keep = GetSelectedName();
    std::vector<TShellListItem> items;
    std::string keys;                 // every item's sort key, one after the other
    std::vector<size_t> keyStarts{0}; // item i's key is keys[keyStarts[i], keyStarts[i + 1])
    // A rebuild of the same folder (F5, a filter) lists about as many items as before.
    items.reserve(FModel->Items.size());
    keyStarts.reserve(FModel->Items.size() + 1);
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
                AppendNaturalKey(keys, item.Name);
                keyStarts.push_back(keys.size());
                items.push_back(std::move(item));
            }
        }
    }

    // Folders first, then files; each by the natural key, ties by the exact name. Most
    // comparisons end within the first 16 key bytes, kept in the entry itself.
    struct TSortEntry {
        quint64 Head0, Head1;
        quint32 Index;
        bool IsFolder;
    };
    std::vector<TSortEntry> order(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        unsigned char head[16] = {};
        std::copy_n(keys.data() + keyStarts[i], std::min<size_t>(16, keyStarts[i + 1] - keyStarts[i]), head);
        quint64 head0 = 0, head1 = 0;
        for (int b = 0; b < 8; ++b) {
            head0 = (head0 << 8) | head[b];
            head1 = (head1 << 8) | head[b + 8];
        }
        order[i] = {head0, head1, quint32(i), items[i].IsFolder};
    }
    std::sort(order.begin(), order.end(), [&](const TSortEntry& a, const TSortEntry& b) {
        if (a.IsFolder != b.IsFolder)
            return a.IsFolder;
        if (a.Head0 != b.Head0)
            return a.Head0 < b.Head0;
        if (a.Head1 != b.Head1)
            return a.Head1 < b.Head1;
        const std::string_view keyA(keys.data() + keyStarts[a.Index], keyStarts[a.Index + 1] - keyStarts[a.Index]);
        const std::string_view keyB(keys.data() + keyStarts[b.Index], keyStarts[b.Index + 1] - keyStarts[b.Index]);
        if (keyA != keyB)
            return keyA < keyB;
        return items[a.Index].Name < items[b.Index].Name;
    });
    // Put the items in that order in place, one cycle of the permutation at a time.
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i].Index == i)
            continue;
        TShellListItem held = std::move(items[i]);
        size_t to = i;
        for (size_t from = order[to].Index; from != i; from = order[to].Index) {
            items[to] = std::move(items[from]);
            order[to].Index = quint32(to);
            to = from;
        }
        items[to] = std::move(held);
        order[to].Index = quint32(to);
    }

    TFlagGuard silent(FSilent);
    FModel->SetItems(std::move(items));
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
    // A rebuild that fails is reported here, where the key entered.
    if (key == Qt::Key_F5 && mods == Qt::NoModifier) {
        ReportFailures([this] { FullRefresh(); }, this);
    } else if ((key == Qt::Key_Backspace && mods == Qt::NoModifier)
               || (key == Qt::Key_Up && mods == Qt::AltModifier)) {
        ReportFailures([this] { GoUp(); }, this);
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        ReportFailures([this] { ActivateRow(currentIndex().row()); }, this);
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
        ReportFailures([this, &index] { ActivateRow(index.row()); }, this);
        AEvent->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(AEvent);
}
