/*
 * Lists a folder's entries, folders first, and keeps the list in step with the disk and with the
 * shell link. FullRefresh rebuilds it in one go through FBrowser, while a follow pass examines
 * changed names in short time slices (walk, look, judge) and ApplyFollowPass merges the result.
 * Both hand the model a complete new vector in the order of SortItems, which the binary searches
 * rely on. Navigation first moves FBrowser with MoveTo and then rebuilds. FSilent keeps selections
 * made by code from being reported to the link, and FApplying keeps them from replacing the
 * remembered file identity.
 */
#include "platform/gui/FileList.h"

#include "platform/FolderWatch.h"
#include "platform/gui/MessageBox.h"

#include <QAbstractListModel>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <numeric>
#include <string>
#include <string_view>

// --- the model: a flat vector of items, replaced whole on every rebuild ------------------

class TFileList::TModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Indexed by model row. It has to stay in SortItems order, because FindRow and the merge in
    // ApplyFollowPass search it by halves.
    std::vector<TShellListItem> Items;

    void SetItems(std::vector<TShellListItem> AItems)
    {
        // A reset drops the selection without a selectionChanged signal, so callers note the
        // selected name beforehand and select it again afterwards.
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
            // Skips leading zeros but keeps the last digit: "007" becomes "7" and "000" becomes
            // "0". "file007" and "file7" thus share a key, and the exact name decides between
            // them.
            while (*p == u'0' && p + 1 < end && isDigit(p[1]))
                ++p;
            const char16_t* digits = p;
            while (p < end && isDigit(*p))
                ++p;
            // The length goes in high byte first, so that a shorter number sorts lower. "file9"
            // gives "file", "0", bytes 0 and 1, "9"; "file10" has bytes 0 and 2 there and so comes
            // later. Keys can therefore contain zero bytes and must be handled with their length,
            // not as C strings.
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
        // Works on single code units: U+00C9 folds to U+00E9 and is stored as the bytes C3 A9. The
        // halves of a surrogate pair are encoded separately, three bytes each, so a key serves for
        // comparing and not as text to decode.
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

// Puts the items in list order: folders first, then files; each by the natural key, ties
// by the exact name. AKeys and AKeyStarts hold every item's key (AppendNaturalKey), item
// i's key being AKeys[AKeyStarts[i], AKeyStarts[i + 1]).
void SortItems(std::vector<TShellListItem>& items, const std::string& keys, const std::vector<size_t>& keyStarts)
{
    // Most comparisons end within the first 16 key bytes, kept in the entry itself.
    struct TSortEntry {
        // The first 16 key bytes as two big-endian numbers, so that comparing the numbers gives
        // the same result as comparing the bytes.
        quint64 Head0, Head1;
        quint32 Index;
        bool IsFolder;
    };
    std::vector<TSortEntry> order(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // Shorter keys are padded with zeros: "ab" gives a Head0 of 0x6162000000000000. Since a
        // key may also hold real zero bytes, equal heads do not prove equal keys, and the
        // comparison below then goes on to the full keys.
        unsigned char head[16] = {};
        std::copy_n(keys.data() + keyStarts[i], std::min<size_t>(16, keyStarts[i + 1] - keyStarts[i]), head);
        quint64 head0 = 0, head1 = 0;
        for (int b = 0; b < 8; ++b) {
            head0 = (head0 << 8) | head[b];
            head1 = (head1 << 8) | head[b + 8];
        }
        order[i] = {head0, head1, quint32(i), items[i].IsFolder};
    }
    // Just the small entries move during the sort. The items stay where they are, so each Index
    // and the name comparison at the end remain valid until the loop below.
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
        // order[i].Index names the item that belongs at row i; an entry naming its own row is in
        // place already or was settled by an earlier cycle.
        if (order[i].Index == i)
            continue;
        // Holding one item frees a slot that the cycle then fills step by step. With items A, B, C
        // and indexes 2, 0, 1, A is held, C moves to row 0, B to row 2, and A lands in row 1.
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

}

// Puts the items in list order (see above), their keys made here.
void SortItems(std::vector<TShellListItem>& AItems)
{
    std::string keys;
    // The leading 0 gives one more boundary than there are items: keys of 1 and 2 bytes make 0, 1,
    // 3.
    std::vector<size_t> keyStarts{0};
    keyStarts.reserve(AItems.size() + 1);
    for (const TShellListItem& item : AItems) {
        AppendNaturalKey(keys, item.Name);
        keyStarts.push_back(keys.size());
    }
    SortItems(AItems, keys, keyStarts);
}

// The row of the item of that name in items kept in list order; -1 when there is none.
qsizetype FindRow(const std::vector<TShellListItem>& AItems, const QString& AName)
{
    std::string probeKey;
    AppendNaturalKey(probeKey, AName);
    std::string key;
    // The caller does not say whether the name is a folder or a file, so each half of the list is
    // searched in turn.
    for (const bool isFolder : {true, false}) {
        // Must order items exactly as SortItems does, or the search by halves misses entries. Keys
        // are made just for the items it compares, about 14 per search in a list of 10,000.
        const auto found = std::lower_bound(AItems.begin(), AItems.end(), isFolder,
            [&](const TShellListItem& AItem, bool AIsFolder) {
                if (AItem.IsFolder != AIsFolder)
                    return AItem.IsFolder;
                key.clear();
                AppendNaturalKey(key, AItem.Name);
                if (key != probeKey)
                    return key < probeKey;
                return AItem.Name < AName;
            });
        // lower_bound also stops at the next greater item when the name is missing, hence the
        // check of kind and exact name.
        if (found != AItems.end() && found->IsFolder == isFolder && found->Name == AName)
            return found - AItems.begin();
    }
    return -1;
}

// The device and inode of a folder entry (the link itself for a link); false when it
// cannot be examined.
bool EntryIdentity(const QString& APath, quint64& ADevice, quint64& AInode)
{
    // On failure the two outputs keep their old values, so a caller has to set them to zero first
    // if it wants to see that.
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
    // Restoring the old value instead of false lets guards nest: SelectName called within
    // FullRefresh leaves FSilent set for the rest of the outer scope.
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
    // With uniform sizes the view measures one item instead of every one, and batched layout
    // returns to the event loop between blocks of 2000 rows, so large folders do not freeze the
    // window.
    setUniformItemSizes(true);
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideMiddle);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    setIconSize(QSize(iconSize, iconSize));
    // Connected after setModel, which gives the view a new selection model. Slots run in the order
    // they were connected, so the link hears of a selection before the handler below records the
    // file's identity.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { OnCurrentChanged(); });

    // Remember which file the user selected, to follow it should it be renamed. A pass
    // that follows it sets what it found itself.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (FApplying)
            return;
        const QModelIndexList selected = selectionModel()->selectedIndexes();
        // Cleared first because EntryIdentity leaves its outputs alone on failure; an inode of 0
        // means that there is no file to follow. A fresh selection also ends the search for a lost
        // one.
        FSelectedDevice = FSelectedInode = 0;
        FFollowLost = false;
        if (!selected.isEmpty())
            EntryIdentity(FModel->Items[size_t(selected.front().row())].FullPath, FSelectedDevice, FSelectedInode);
    });
    FFolderWatch = new TFolderWatch(this);
    FFolderDelay.setSingleShot(true);
    FFolderDelay.setInterval(FolderChangeDelayMs);
    FPassTurn.setSingleShot(true);
    // The first change starts the delay and later ones do not restart it, so a burst is handled in
    // one pass and a steady stream cannot put it off forever. Changes during a pass are picked up
    // at the end of ApplyFollowPass.
    connect(FFolderWatch, &TFolderWatch::Changed, this, [this] {
        if (!FPass && !FFolderDelay.isActive())
            FFolderDelay.start();
    });
    connect(&FFolderDelay, &QTimer::timeout, this, [this] {
        if (!FPass)
            StartFollowPass(false);
    });
    // Carries an unfinished pass on from the event loop, which lets input and painting in between
    // two slices.
    connect(&FPassTurn, &QTimer::timeout, this, &TFileList::RunFollowSlice);
}

TFileList::~TFileList()
{
    // Leaves the link while the browser and the model still exist, as the members are destroyed
    // after this body.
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
    // The model still holds the old folder's rows until the caller rebuilds. With the selection
    // gone, FullRefresh does not select a file of the same name in the new folder. FApplying is
    // not set, so the selection handler also forgets the old file's identity.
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
    // A file reported in the folder already shown needs a new selection but no rebuild.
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
    // Taken before moving, so that the folder just left can be selected in its parent: from
    // "/home/u" the list goes to "/home" and selects "u".
    const QString child = info.fileName();
    if (!MoveTo(info.path()))
        return false;
    // The link is told before the rebuild, so a rebuild that throws does not leave the other
    // controls in the old folder.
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
    if (FFolderWatch->GetFolder() == folder)
        return;
    // A change seen in the folder left is of no concern now.
    CancelFollowPass();
    FFolderDelay.stop();
    FFolderWatch->SetFolder(folder);
}

// --- following the folder -------------------------------------------------------------------

struct TFileList::TFollowPass {
    // Walk is used by full passes alone; a pass over known names starts at Look. A phase lasts
    // over as many slices as it needs.
    enum class TPhase { Walk, Look, Judge };
    TPhase Phase = TPhase::Look;
    // Every item may have changed: the pass walks the folder for their names first, and
    // then stands for a rebuild.
    bool Everything = false;
    // Open across slices, as it holds the reading position; dropping the pass in the middle of a
    // walk closes it.
    std::unique_ptr<DIR, int (*)(DIR*)> Dir{nullptr, ::closedir};
    // A set, so a name that the folder read delivers twice while its contents change counts once.
    QSet<QString> Walked;
    std::vector<QString> ToLook;
    // The next index in ToLook to examine, where the following slice resumes.
    size_t Next = 0;
    std::vector<TChangedItem> Looked;
};

bool TFileList::IsFollowing() const
{
    return FPass || FFolderDelay.isActive() || FFolderWatch->HasChanges();
}

void TFileList::SmartRefresh()
{
    if (GetFolder().isEmpty())
        return;
    // The names a running pass had taken are lost with it, which does no harm here because the new
    // pass looks at everything. Until it is applied, the old list stays visible.
    CancelFollowPass();
    StartFollowPass(true);
}

void TFileList::StartFollowPass(bool AEverything)
{
    FFolderWatch->Poll();
    bool everything = false;
    QSet<QString> names = FFolderWatch->TakeChanges(everything);
    everything = everything || AEverything;
    // Without names and without a full pass there is nothing to look at, so the list and its
    // selection are left untouched.
    if (GetFolder().isEmpty() || (!everything && names.isEmpty()))
        return;
    FPass = std::make_unique<TFollowPass>();
    FPass->Everything = everything;
    if (everything) {
        // If the folder cannot be opened, Dir stays null, the walk ends at once with no names, and
        // the pass produces an empty list.
        FPass->Phase = TFollowPass::TPhase::Walk;
        // The list is made anew from what the walk finds.
        FPass->Dir.reset(::opendir(QFile::encodeName(GetFolder()).constData()));
    } else {
        FPass->ToLook.assign(names.cbegin(), names.cend());
    }
    // The first slice runs right here, so a small change is usually dealt with before this
    // returns.
    RunFollowSlice();
}

void TFileList::CancelFollowPass()
{
    // Told just when the pass had reached judging, since before that JudgeChangedItems has not
    // been called for it.
    if (FPass && FPass->Phase == TFollowPass::TPhase::Judge)
        JudgingCancelled();
    FPass.reset();
    FPassTurn.stop();
}

void TFileList::RunFollowSlice()
{
    if (!FPass)
        return;
    using TClock = std::chrono::steady_clock;
    // The clock is read after every 256 names in the walk and every 16 items in the look, because
    // lstat costs more than reading a name. A slice therefore makes progress even if its time is
    // already up.
    const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(FollowSliceMs);
    TFollowPass& pass = *FPass;
    try {
        if (pass.Phase == TFollowPass::TPhase::Walk) {
            for (int count = 1; pass.Dir; ++count) {
                const dirent* entry = ::readdir(pass.Dir.get());
                if (!entry) {
                    pass.Dir.reset();
                    break;
                }
                const char* name = entry->d_name;
                // Leaves out "." and ".." but lets names such as ".git" or "..x" through.
                if (!(name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))))
                    pass.Walked.insert(QFile::decodeName(name));
                if (count % 256 == 0 && TClock::now() >= deadline) {
                    FPassTurn.start(0);
                    return;
                }
            }
            // The set gives the names in no useful order; ApplyFollowPass sorts what is kept.
            pass.ToLook.assign(pass.Walked.cbegin(), pass.Walked.cend());
            pass.Walked.clear();
            pass.Phase = TFollowPass::TPhase::Look;
        }
        if (pass.Phase == TFollowPass::TPhase::Look) {
            // Joined to the name without a separator, so the browser's folder text has to end in
            // one, unlike the text from this class's GetFolder.
            const QString prefix = FBrowser->GetFolder();
            pass.Looked.reserve(pass.ToLook.size());
            while (pass.Next < pass.ToLook.size()) {
                TChangedItem changed;
                // Next moves on together with the name, so a later slice does not meet the emptied
                // string.
                changed.Item.Name = std::move(pass.ToLook[pass.Next++]);
                changed.Item.FullPath = prefix + changed.Item.Name;
                struct stat info {};
                const QByteArray path = QFile::encodeName(changed.Item.FullPath);
                // When lstat fails the entry is gone: it stays not present, and ApplyFollowPass
                // then takes its row out.
                if (::lstat(path.constData(), &info) == 0) {
                    bool isFolder = S_ISDIR(info.st_mode);
                    // A link to a folder is listed as a folder, while its device, inode, size and
                    // time remain those of the link itself. A link whose target is missing counts
                    // as a file.
                    if (S_ISLNK(info.st_mode)) {
                        struct stat target {};
                        isFolder = ::stat(path.constData(), &target) == 0 && S_ISDIR(target.st_mode);
                    }
                    changed.Item.IsFolder = isFolder;
                    // The filter applies to files; folders are kept whatever their names, so one
                    // can still go into them.
                    changed.Present = isFolder || FBrowser->MatchesFilter(changed.Item.Name);
                    changed.Device = quint64(info.st_dev);
                    changed.Inode = quint64(info.st_ino);
                    changed.Size = qint64(info.st_size);
                    // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
                    changed.ModifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
                }
                pass.Looked.push_back(std::move(changed));
                if (pass.Next % 16 == 0 && TClock::now() >= deadline) {
                    FPassTurn.start(0);
                    return;
                }
            }
            pass.ToLook = {};
            pass.Phase = TFollowPass::TPhase::Judge;
        }
        // False means that the verdict is still open. The phase stays at Judge, so the next turn
        // skips walking and looking and asks again about the same items.
        if (!JudgeChangedItems(pass.Looked)) {
            FPassTurn.start(FollowPollMs);
            return;
        }
    } catch (const std::exception&) {
        // Nobody asked for this pass: the list stays as it was until the next change.
        CancelFollowPass();
        return;
    }
    ApplyFollowPass();
}

bool TFileList::JudgeChangedItems(std::vector<TChangedItem>& AItems)
{
    for (TChangedItem& changed : AItems) {
        // Starts out as listed if present, and the handler may then refuse the item through this
        // flag. Items that are gone are not put to the handler.
        changed.Listed = changed.Present;
        if (changed.Present && FOnAddItem)
            FOnAddItem(this, changed.Item, changed.Listed);
    }
    return true;
}

void TFileList::ApplyFollowPass()
{
    // Taken out of FPass first, so that code called from here on sees no pass under way and may
    // start one; the check near the end looks for that.
    const std::unique_ptr<TFollowPass> pass = std::move(FPass);
    FPassTurn.stop();
    std::vector<TShellListItem>& items = FModel->Items;
    // The selected name and the scroll position are noted now because replacing the items loses
    // both.
    const QString selected = GetSelectedName();
    const int top = verticalScrollBar()->value();

    // The new list: the items whose names were not looked at, and the looked-at items that
    // are listed, merged in list order.
    std::vector<TShellListItem> added;
    if (pass->Everything)
        FUnlistedFiles.clear();
    for (const TChangedItem& changed : pass->Looked) {
        if (changed.Present && changed.Listed)
            added.push_back(changed.Item);
        // A file that is there (an item that is gone has no inode) but not listed.
        if (changed.Inode != 0 && !changed.Item.IsFolder && !(changed.Present && changed.Listed))
            FUnlistedFiles.insert(changed.Item.Name);
        else
            FUnlistedFiles.remove(changed.Item.Name);
    }
    SortItems(added);
    std::vector<TShellListItem> next;
    if (pass->Everything) {
        next = std::move(added);
    } else {
        // Marks the old row of every looked-at name, whether the item is gone or merely changed;
        // those still listed return through added. If b is renamed to d in a, b, c, then b is
        // dropped, d is added, and the result is a, c, d. The rows have to be found before any
        // item is moved out.
        std::vector<char> dropped(items.size(), 0);
        for (const TChangedItem& changed : pass->Looked) {
            const qsizetype row = FindRow(items, changed.Item.Name);
            if (row >= 0)
                dropped[size_t(row)] = 1;
        }
        next.reserve(items.size() + added.size());
        std::string keyA, keyB;
        // The same order as in SortItems and FindRow; the three have to be changed together.
        auto before = [&](const TShellListItem& a, const TShellListItem& b) {
            if (a.IsFolder != b.IsFolder)
                return a.IsFolder;
            keyA.clear();
            keyB.clear();
            AppendNaturalKey(keyA, a.Name);
            AppendNaturalKey(keyB, b.Name);
            return keyA != keyB ? keyA < keyB : a.Name < b.Name;
        };
        // Items before this index have been moved out or dropped, so the search starts here and
        // compares names that are still intact. As added is sorted too, the index just moves
        // forward.
        size_t from = 0;
        for (TShellListItem& item : added) {
            // The kept items before this one move over without being compared one by one.
            const size_t end = size_t(std::lower_bound(items.begin() + qsizetype(from), items.end(), item, before)
                                      - items.begin());
            for (; from < end; ++from) {
                if (!dropped[from])
                    next.push_back(std::move(items[from]));
            }
            next.push_back(std::move(item));
        }
        for (; from < items.size(); ++from) {
            if (!dropped[from])
                next.push_back(std::move(items[from]));
        }
    }

    {
        // Reselecting the same name is no news for the link, and the identity noted when the user
        // selected the file must survive for the rename search below.
        TFlagGuard applying(FApplying);
        TFlagGuard silent(FSilent);
        FModel->SetItems(std::move(next));
        const qsizetype row = selected.isEmpty() ? -1 : FindRow(FModel->Items, selected);
        if (row >= 0)
            selectionModel()->setCurrentIndex(FModel->index(int(row)), QItemSelectionModel::ClearAndSelect);
        verticalScrollBar()->setValue(top);
    }

    // The selected name is gone (now or in a pass before, while changes kept coming): is
    // the same file here under another name?
    const bool lost = (!selected.isEmpty() && GetSelectedName().isEmpty()) || (selected.isEmpty() && FFollowLost);
    if (lost && FSelectedInode != 0) {
        // Device and inode are compared together because inode numbers repeat between file
        // systems. If draft.txt with inode 77 became final.txt, the pass has looked at both names
        // and final.txt now carries 77. Folders are not followed.
        const auto found = std::find_if(pass->Looked.begin(), pass->Looked.end(), [&](const TChangedItem& AChanged) {
            return AChanged.Present && AChanged.Listed && !AChanged.Item.IsFolder
                && AChanged.Device == FSelectedDevice && AChanged.Inode == FSelectedInode;
        });
        const qsizetype row = found == pass->Looked.end() ? -1 : FindRow(FModel->Items, found->Item.Name);
        // Collects changes that came in during the pass, so that HasChanges below can tell a file
        // renamed once more from one that is really gone.
        FFolderWatch->Poll();
        if (row >= 0) {
            FFollowLost = false;
            // Reported to the link: the document follows the file to its new name.
            TFlagGuard applying(FApplying);
            // FSilent is not set here, so OnCurrentChanged passes the new name on. The remembered
            // device and inode still fit, as it is the same file.
            selectionModel()->setCurrentIndex(FModel->index(int(row)), QItemSelectionModel::ClearAndSelect);
        } else if (FFolderWatch->HasChanges()) {
            FFollowLost = true; // renamed again meanwhile: the next pass looks for it
        } else {
            FFollowLost = false;
            FSelectedDevice = FSelectedInode = 0;
        }
    }
    // The watch handler ignores changes while a pass is running, so any that came meanwhile have
    // to start the delay here or they would wait for the next change.
    if (FFolderWatch->HasChanges() && !FFolderDelay.isActive() && !FPass)
        FFolderDelay.start();
    Q_EMIT ItemsChanged();
}

void TFileList::FullRefresh()
{
    WatchFolder();
    // The walk below sees every change made so far.
    CancelFollowPass();
    FFolderDelay.stop();
    // Cleared before the walk and not after it: a change made while the walk is running is still
    // noted and leads to a follow pass.
    FFolderWatch->Clear();
    FFollowLost = false;
    // Empty after MoveTo, which clears the selection; set when the same folder is rebuilt.
    const QString keep = GetSelectedName();
    std::vector<TShellListItem> items;
    std::string keys;                 // every item's sort key, one after the other
    std::vector<size_t> keyStarts{0}; // item i's key is keys[keyStarts[i], keyStarts[i + 1])
    // A rebuild of the same folder (F5, a filter) lists about as many items as before.
    items.reserve(FModel->Items.size());
    keyStarts.reserve(FModel->Items.size() + 1);
    FUnlistedFiles.clear();
    if (!GetFolder().isEmpty()) {
        const QString prefix = FBrowser->GetFolder();
        // Collects the names that Next passes over, so that they count in GetFolderFileCount
        // although they are not listed.
        QStringList maskedOut;
        FBrowser->ResetWalk();
        while (FBrowser->Next(&maskedOut)) {
            TShellListItem item;
            item.Name = FBrowser->GetObjectName();
            item.FullPath = prefix + item.Name;
            item.IsFolder = FBrowser->IsFolder();
            bool canAdd = true;
            if (FOnAddItem)
                FOnAddItem(this, item, canAdd);
            if (canAdd) {
                // The key is added for accepted items alone, so that key i belongs to item i, and
                // before the move below empties the name.
                AppendNaturalKey(keys, item.Name);
                keyStarts.push_back(keys.size());
                items.push_back(std::move(item));
            } else if (!item.IsFolder) {
                FUnlistedFiles.insert(item.Name);
            }
        }
        for (const QString& name : std::as_const(maskedOut))
            FUnlistedFiles.insert(name);
    }

    SortItems(items, keys, keyStarts);

    {
        // FApplying stays unset here, so selecting the name again also records the identity of the
        // file that now bears it.
        TFlagGuard silent(FSilent);
        FModel->SetItems(std::move(items));
        if (!keep.isEmpty())
            SelectName(keep);
    }
    Q_EMIT ItemsChanged();
}

int TFileList::GetListedFileCount() const
{
    return int(std::count_if(FModel->Items.begin(), FModel->Items.end(),
                             [](const TShellListItem& AItem) { return !AItem.IsFolder; }));
}

int TFileList::GetFolderFileCount() const
{
    // Listed and unlisted files do not overlap: with 3 files listed and 2 held back by the filter
    // or the handler, this gives 5.
    return GetListedFileCount() + int(FUnlistedFiles.size());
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
    // Without the trailing separator that FBrowser->GetFolder() carries. FileChanged compares it
    // with a NormalizeFolder result, so the two have to agree in form.
    return FBrowser->GetFolderIdList();
}

int TFileList::GetItemCount() const
{
    return int(FModel->Items.size());
}

const TShellListItem& TFileList::GetItem(int AIndex) const
{
    // The reference returned below points into the model's vector and is good until the next
    // rebuild or follow pass.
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
    // Used to follow other controls and to restore a selection, so it must not report back to the
    // link. An empty or unknown name clears the selection.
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
    // A copy, because EnterFolder rebuilds the list and replaces the vector while the path is
    // still in use.
    const TShellListItem item = FModel->Items[size_t(ARow)];
    if (item.IsFolder) {
        EnterFolder(item.FullPath);
        return;
    }
    const QModelIndex index = FModel->index(ARow);
    // Selecting the row reports the file through OnCurrentChanged. A row already selected is left
    // alone and is not reported again.
    if (!selectionModel()->isSelected(index))
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

void TFileList::OnCurrentChanged()
{
    if (FSilent)
        return;
    const QString name = GetSelectedName();
    // A cleared selection has no name and is not reported, so the other controls keep the last
    // file.
    if (!name.isEmpty() && FShellLink)
        FShellLink->FileChanged(this, GetFolder(), name);
}

void TFileList::keyPressEvent(QKeyEvent* AEvent)
{
    const int key = AEvent->key();
    // Keys on the number pad carry this modifier; without the mask, the pad's Enter would not
    // count as unmodified.
    const Qt::KeyboardModifiers mods = AEvent->modifiers() & ~Qt::KeypadModifier;
    // A rebuild that fails is reported here, where the key entered.
    if (key == Qt::Key_F5 && mods == Qt::NoModifier) {
        ReportFailures([this] { FullRefresh(); }, this);
    } else if ((key == Qt::Key_Backspace && mods == Qt::NoModifier)
               || (key == Qt::Key_Up && mods == Qt::AltModifier)) {
        ReportFailures([this] { GoUp(); }, this);
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        // With no current item the row is -1, which ActivateRow ignores.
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
    // A double-click handled here does not reach the base class, so the view's own doubleClicked
    // signal is not sent for it.
    if (AEvent->button() == Qt::LeftButton && index.isValid()) {
        ReportFailures([this, &index] { ActivateRow(index.row()); }, this);
        AEvent->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(AEvent);
}
