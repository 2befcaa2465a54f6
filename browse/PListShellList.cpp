#include "browse/PListShellList.h"

#include "app/wynLang.h"
#include "browse/JvwynProgressDialog.h"

#include <QFile>

#include <cerrno>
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

bool IsBinaryPListFile(const QString& FileName)
{
    static const char Signature[8] = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    const QByteArray path = QFile::encodeName(FileName);

    // Opening a FIFO with no writer would block for ever; such entries hold no document.
    struct stat st;
    if (::stat(path.constData(), &st) != 0)
        return true;
    if (!S_ISREG(st.st_mode))
        return false;

    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool result = true;
    if (::fstat(fd, &st) == 0) {
        if (st.st_size <= 8) {
            result = false;
        } else {
            char head[8];
            ssize_t got;
            do {
                got = ::read(fd, head, sizeof head);
            } while (got < 0 && errno == EINTR);
            if (got == ssize_t(sizeof head))
                result = std::memcmp(head, Signature, sizeof head) == 0;
        }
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
    return IsBinaryPListFile(APath);
}

void TTPListShellListFullRefreshThread::DoWork()
{
    StartTiming();
    SetIntProgress0(0);
    const qsizetype count = FList.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QString& path = FList.at(i);
        if (TestFile(path))
            FTrueList.append(path);
        else
            FFalseList.append(path);
        SetIntProgress0(double(i + 1) / double(count));
    }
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
    if (!FSignatureFilter) {
        TFileList::FullRefresh();
        return;
    }

    QStringList paths;
    TShellBrowser* browser = GetShellBrowser();
    browser->ResetWalk();
    while (browser->Next()) {
        if (!browser->IsFolder())
            paths.append(browser->GetFullPath());
    }

    std::unique_ptr<TTPListShellListFullRefreshThread> worker = CreateRefreshThread(paths);
    if (!worker->WaitFor(ProgressDelayMs) && !worker->GetFinished()) {
        TJvwynProgressDialogForm dialog(nullptr, worker.get(), true);
        dialog.exec();
    }
    worker->WaitFor();

    TScopeExit cleanup([this] {
        SetOnAddItem({});
        FFalseList.reset();
        FTrueList.reset();
    });
    FTrueList = CountPaths(worker->GetTrueList());
    FFalseList = CountPaths(worker->GetFalseList());
    worker.reset();
    SetOnAddItem([this](TFileList*, const TShellListItem& AItem, bool& CanAdd) { FilterAddItem(AItem, CanAdd); });
    TFileList::FullRefresh();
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
        CanAdd = IsBinaryPListFile(path); // appeared after the walk: tested on the spot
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
