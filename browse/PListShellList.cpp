#include "browse/PListShellList.h"

#include "platform/FolderWatch.h"
#include "platform/gui/JvwynProgressDialog.h"
#include "platform/wynLang.h"
#include "plist/PListFormat.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a function when the scope ends, however it ends.
template <class F>
class TScopeExit {
public:
    explicit TScopeExit(F AFunction) : FFunction(std::move(AFunction)) {}
    ~TScopeExit() { FFunction(); }
    TScopeExit(const TScopeExit&) = delete;
    TScopeExit& operator=(const TScopeExit&) = delete;

private:
    F FFunction;
};

// Counts each path once per occurrence.
std::unique_ptr<QHash<QString, int>> CountPaths(const QStringList& APaths)
{
    auto counts = std::make_unique<QHash<QString, int>>();
    counts->reserve(APaths.size());
    for (const QString& path : APaths)
        ++(*counts)[path];
    return counts;
}

// Uses one occurrence of APath; false when there is none left.
bool TakePath(QHash<QString, int>& ACounts, const QString& APath)
{
    const auto found = ACounts.find(APath);
    if (found == ACounts.end())
        return false;
    if (--found.value() == 0)
        ACounts.erase(found);
    return true;
}

TPListFilterActionFormClass GFilterFormClass = nullptr;

} // namespace

// --- the signature test -------------------------------------------------------------------

bool IsPListFile(const QString& FileName)
{
    const QByteArray path = QFile::encodeName(FileName);

    // Opening a FIFO with no writer would block for ever; such entries hold no document.
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return true;
    if (!S_ISREG(st.st_mode))
        return false;

    // The name may have been given to a FIFO since: open without waiting for a writer,
    // and judge what was opened, not what the name showed before. An empty file is never
    // read; of the others, one read takes what the detector looks at.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool result = false;
    if (::fstat(fd, &st) != 0) {
        result = true;
    } else if (S_ISREG(st.st_mode) && st.st_size > 0) {
        char head[kPListFormatProbeBytes];
        const ssize_t wanted = ssize_t(std::min<qint64>(st.st_size, kPListFormatProbeBytes));
        ssize_t got;
        do {
            got = ::read(fd, head, size_t(wanted));
        } while (got < 0 && errno == EINTR);
        // The bytes are the whole file only when it is no longer than them: the text
        // formats' rules tell a file that is all white space from the start of a longer one.
        const TPListFileFormat format =
            got == wanted ? DetectPListFileFormat(QByteArrayView(head, got), st.st_size > got) : TPListFileFormat::NotPList;
        // The binary signature alone is no property list yet; a text one may be shorter.
        result = got != wanted
                 || (format != TPListFileFormat::NotPList
                     && !(format == TPListFileFormat::Binary && st.st_size <= qint64(sizeof kBinaryPListSignature)));
    }
    ::close(fd);
    return result;
}

// --- the worker ---------------------------------------------------------------------------

TTPListShellListFullRefreshThread::TTPListShellListFullRefreshThread(QStringList& AList)
    : TJvwynProgressThread(false)
{
    FList.swap(AList);
}

TTPListShellListFullRefreshThread::~TTPListShellListFullRefreshThread() = default;

QString TTPListShellListFullRefreshThread::GetLabelText(qint32 Index) const
{
    return LangText(Index == 0 ? QStringLiteral("Filtering") : QStringLiteral("FilteringWait"));
}

bool TTPListShellListFullRefreshThread::TestFile(const QString& APath)
{
    return IsPListFile(APath);
}

void TTPListShellListFullRefreshThread::DoWork()
{
    StartTiming();
    SetIntProgress0(0);
    const qsizetype count = FList.size();
    if (count == 0)
        return;

    // The checks are independent system calls: spread them over a few threads that take
    // chunks of paths in turn. Only this thread reports progress; the verdicts are
    // gathered in test order once every helper has ended.
    std::vector<char> verdicts(size_t(count), 0);
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> done{0};
    auto work = [&](bool AReport) {
        for (;;) {
            const qsizetype first = next.fetch_add(CheckChunk);
            if (first >= count || GetTerminated())
                return;
            const qsizetype end = std::min(first + CheckChunk, count);
            for (qsizetype i = first; i < end; ++i)
                verdicts[size_t(i)] = TestFile(FList.at(i)) ? 1 : 0;
            const qsizetype total = done.fetch_add(end - first) + (end - first);
            if (AReport)
                SetIntProgress0(double(total) / double(count));
        }
    };
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const qsizetype helperCount = std::min<qsizetype>({qsizetype(cores) - 1, MaxCheckHelpers, count / CheckChunk});
    std::vector<std::thread> helpers;
    std::vector<std::exception_ptr> failures(size_t(std::max<qsizetype>(helperCount, 0)));
    helpers.reserve(failures.size());
    for (qsizetype h = 0; h < helperCount; ++h) {
        try {
            helpers.emplace_back([&, h] {
                try {
                    work(false);
                } catch (...) {
                    failures[size_t(h)] = std::current_exception();
                    next.store(count); // the others stop taking chunks
                }
            });
        } catch (const std::system_error&) {
            break; // no thread to spare: the helpers that started share the work
        }
    }
    std::exception_ptr failure;
    try {
        work(true);
    } catch (...) {
        failure = std::current_exception();
        next.store(count);
    }
    for (std::thread& helper : helpers)
        helper.join();
    for (const std::exception_ptr& helperFailure : failures) {
        if (!failure && helperFailure)
            failure = helperFailure;
    }
    if (failure)
        std::rethrow_exception(failure);
    if (GetTerminated())
        return; // stopped half way: no verdicts

    for (qsizetype i = 0; i < count; ++i)
        (verdicts[size_t(i)] ? FTrueList : FFalseList).append(FList.at(i));
    SetIntProgress0(1.0);
}

// --- the list -----------------------------------------------------------------------------

TPListShellList::TPListShellList(QWidget* AParent)
    : TFileList(AParent)
{
}

TPListShellList::~TPListShellList() = default;

QString TPListShellList::GetFilter() const
{
    return TFileList::GetFilter();
}

void TPListShellList::SetFilter(const QString& AFilter)
{
    FSignatureFilter = false;
    const int before = FRefreshCount;
    if (AFilter != GetFilter())
        TFileList::SetFilter(AFilter);
    // The list must be rebuilt without the signature filter even when the masks did not
    // change (the platform list ignores a value it already has, such as "" for "*").
    if (FRefreshCount == before)
        FullRefresh();
}

void TPListShellList::SetSignatureFilter(bool AValue)
{
    if (AValue == FSignatureFilter)
        return;
    FSignatureFilter = AValue;
    GetShellBrowser()->SetFilter(QString());
    FullRefresh();
}

std::unique_ptr<TTPListShellListFullRefreshThread> TPListShellList::CreateRefreshThread(QStringList& AList)
{
    return MakeThread<TTPListShellListFullRefreshThread>(AList);
}

void TPListShellList::FullRefresh()
{
    ++FRefreshCount;
    // A rebuild asked for while a check runs (the progress window's loop lets the folder
    // tree move the list) does not start a second check inside the first: the running
    // one starts over once its worker is done.
    if (FChecking) {
        FCheckAgain = true;
        return;
    }
    if (!FSignatureFilter) {
        TFileList::FullRefresh();
        return;
    }
    FChecking = true;
    TScopeExit checked([this] { FChecking = false; });

    std::unique_ptr<TTPListShellListFullRefreshThread> worker;
    do {
        FCheckAgain = false;
        worker.reset();
        QStringList paths;
        TShellBrowser* browser = GetShellBrowser();
        browser->ResetWalk();
        while (browser->Next()) {
            if (!browser->IsFolder())
                paths.append(browser->GetFullPath());
        }

        try {
            worker = CreateRefreshThread(paths);
        } catch (const EThread&) {
            // No thread to spare: the refill tests every file on the spot.
            break;
        }
        WaitWithProgressDialog(worker.get(), ProgressDelayMs, FinishedPollMs);
    } while (FCheckAgain && FSignatureFilter);
    if (!FSignatureFilter) {
        TFileList::FullRefresh();
        return;
    }

    TScopeExit cleanup([this] {
        SetOnAddItem({});
        FFalseList.reset();
        FTrueList.reset();
    });
    FTrueList = CountPaths(worker ? worker->GetTrueList() : QStringList());
    FFalseList = CountPaths(worker ? worker->GetFalseList() : QStringList());
    FVerdicts.clear();
    worker.reset();
    SetOnAddItem([this](TFileList*, const TShellListItem& AItem, bool& CanAdd) { FilterAddItem(AItem, CanAdd); });
    TFileList::FullRefresh();
}

bool TPListShellList::JudgeChangedItems(std::vector<TChangedItem>& AItems)
{
    // A full check under way ends in a rebuild that sees these changes too.
    if (FChecking)
        return false;
    if (!FSignatureFilter)
        return TFileList::JudgeChangedItems(AItems);
    if (FFollowWorker && !FFollowWorker->GetFinished())
        return false;

    // The worker's verdicts, once it is done; a file it did not judge is checked here.
    QSet<QString> trueFromWorker, falseFromWorker;
    const bool fromWorker = FFollowWorker != nullptr;
    if (fromWorker) {
        FFollowWorker->WaitFor();
        trueFromWorker = QSet<QString>(FFollowWorker->GetTrueList().cbegin(), FFollowWorker->GetTrueList().cend());
        falseFromWorker = QSet<QString>(FFollowWorker->GetFalseList().cbegin(), FFollowWorker->GetFalseList().cend());
        FFollowWorker.reset();
    }
    // Verdicts are kept for the files of the folder; many more are old news.
    if (FVerdicts.size() > 2 * qsizetype(GetItemCount()) + 2 * TFolderWatch::MaxNames)
        FVerdicts.clear();

    std::vector<TChangedItem*> unknown;
    for (TChangedItem& changed : AItems) {
        changed.Listed = changed.Present && changed.Item.IsFolder;
        if (!changed.Present || changed.Item.IsFolder)
            continue;
        const auto known = FVerdicts.constFind(qMakePair(changed.Device, changed.Inode));
        if (known != FVerdicts.cend() && known->Size == changed.Size && known->ModifiedNs == changed.ModifiedNs)
            changed.Listed = known->Signed;
        else
            unknown.push_back(&changed);
    }
    if (!fromWorker && qsizetype(unknown.size()) > InlineCheckLimit) {
        QStringList paths;
        for (const TChangedItem* changed : unknown)
            paths.append(changed->Item.FullPath);
        try {
            FFollowWorker = CreateRefreshThread(paths);
            return false;
        } catch (const EThread&) {
            // No thread to spare: checked here.
        }
    }
    for (TChangedItem* changed : unknown) {
        const QString& path = changed->Item.FullPath;
        changed->Listed = trueFromWorker.contains(path) || (!falseFromWorker.contains(path) && IsPListFile(path));
        FVerdicts.insert(qMakePair(changed->Device, changed->Inode),
                         TVerdict{changed->Size, changed->ModifiedNs, changed->Listed});
    }
    return true;
}

void TPListShellList::JudgingCancelled()
{
    if (FFollowWorker)
        FFollowWorker->Terminate();
    FFollowWorker.reset(); // waits for the worker, which stops at its next chunk
}

void TPListShellList::FilterAddItem(const TShellListItem& AItem, bool& CanAdd)
{
    CanAdd = AItem.IsFolder;
    if (CanAdd)
        return;
    const QString& path = AItem.FullPath;
    if (FTrueList && TakePath(*FTrueList, path))
        CanAdd = true;
    else if (FFalseList && TakePath(*FFalseList, path))
        CanAdd = false;
    else
        CanAdd = IsPListFile(path); // appeared after the walk: tested on the spot
}

// --- the filter dialog's base -------------------------------------------------------------

TPListFilterActionForm::TPListFilterActionForm(QWidget* AOwner)
    : TJvwynForm(AOwner)
{
}

int TPListFilterActionForm::ShowModal(QString&)
{
    return exec();
}

void TPListFilterActionForm::reject()
{
    done(mrCancel);
}

void RegisterFilterForm(TPListFilterActionFormClass AClass)
{
    GFilterFormClass = AClass;
}

TPListFilterActionFormClass FilterFormClass()
{
    return GFilterFormClass;
}

// --- the commands -------------------------------------------------------------------------

TPListFilterShellListAction::TPListFilterShellListAction(QObject* AOwner)
    : TwynAction(AOwner)
{
    setCheckable(true);
}

TPListFilterShellListAction::~TPListFilterShellListAction()
{
    SetShellList(nullptr);
}

bool TPListFilterShellListAction::DoGetEnabled()
{
    return FShellList != nullptr;
}

TPListFilterAction::TPListFilterAction(QObject* AOwner)
    : TPListFilterShellListAction(AOwner)
{
    setText(LangText(QStringLiteral("MenuViewUseFilter")));
}

bool TPListFilterAction::DoGetEnabled()
{
    return TPListFilterShellListAction::DoGetEnabled() && FilterFormClass() != nullptr;
}

bool TPListFilterAction::DoGetChecked()
{
    TPListShellList* list = GetShellList();
    if (!list)
        return false;
    const QString filter = list->GetFilter();
    return !filter.isEmpty() && filter != QLatin1String("*");
}

void TPListFilterAction::DoExecute()
{
    TPListShellList* list = GetShellList();
    const TPListFilterActionFormClass formClass = FilterFormClass();
    if (!list || !formClass)
        return;
    std::unique_ptr<TPListFilterActionForm> dialog(formClass(nullptr));
    QString filter = list->GetFilter();
    if (dialog->ShowModal(filter) == mrOk) {
        list->SetOnAddItem({});
        list->SetFilter(filter);
    }
}

TPListSignatureFilterAction::TPListSignatureFilterAction(QObject* AOwner)
    : TPListFilterShellListAction(AOwner)
{
    setText(LangText(QStringLiteral("MenuViewUseSignatureFilter")));
}

bool TPListSignatureFilterAction::DoGetChecked()
{
    TPListShellList* list = GetShellList();
    return list && list->GetSignatureFilter();
}

void TPListSignatureFilterAction::DoExecute()
{
    if (TPListShellList* list = GetShellList())
        list->SetSignatureFilter(!list->GetSignatureFilter());
}
