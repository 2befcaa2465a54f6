#include "views/PListSource.h"

#include "platform/gui/MessageBox.h"
#include "plist/PListUnarchivedPList.h"
#include "plist/wynPList.h"
#include "views/PListFileWatch.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <utility>

namespace {

// A FIFO, socket or device under the name: nothing to follow. Links are followed.
bool IsSpecialFile(const QString& AFileName)
{
    struct stat info {};
    if (::stat(QFile::encodeName(AFileName).constData(), &info) != 0)
        return false;
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// A regular file too short to hold any signature: empty, or caught just begun.
bool IsTooShortToTell(const QString& AFileName)
{
    struct stat info {};
    return ::stat(QFile::encodeName(AFileName).constData(), &info) == 0 && S_ISREG(info.st_mode)
        && info.st_size < qint64(sizeof "bplist00" - 1);
}

} // namespace

TPListSource::TPListSource(QObject* AOwner)
    : QObject(AOwner), FShellBrowser(std::make_unique<TShellBrowser>()), FFileWatch(new TPListFileWatch(this))
{
    connect(FFileWatch, &TPListFileWatch::Changed, this, &TPListSource::Reload);
    connect(FFileWatch, &TPListFileWatch::Vanished, this, [this] { SetPListFileName(QString()); });
}

TPListSource::~TPListSource()
{
    SetPListFileName(QString());
    SetShellLink(nullptr);
}

void TPListSource::AddClient(IPListClient* APListViewer)
{
    if (!APListViewer)
        return;
    FClients.push_back(APListViewer);
    APListViewer->SetPList(GetShownPList());
}

void TPListSource::RemoveClient(IPListClient* APListViewer)
{
    if (!APListViewer)
        return;
    APListViewer->SetPList(nullptr);
    const auto it = std::find(FClients.begin(), FClients.end(), APListViewer);
    if (it != FClients.end())
        FClients.erase(it);
}

void TPListSource::NotifyClients()
{
    // A copy: a client may leave while it is being told.
    const std::vector<IPListClient*> clients = FClients;
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        if (std::find(FClients.begin(), FClients.end(), *it) != FClients.end())
            (*it)->SetPList(GetShownPList());
    }
}

void TPListSource::MakeShownPList()
{
    FShownPList.reset();
    if (!FArchiveAsObjects || !FPList || !FPList->GetRoot())
        return;
    try {
        FShownPList = TUnarchivedPList::Decode(*FPList);
    } catch (const std::bad_alloc&) {
        // Too large to decode in the memory left: the archive is shown as it stands.
        FShownPList.reset();
    }
}

void TPListSource::SetArchiveAsObjects(bool AOn)
{
    if (AOn == FArchiveAsObjects)
        return;
    FArchiveAsObjects = AOn;
    if (IsLent()) {
        FShownWaiting = true;
        return;
    }
    std::unique_ptr<TwynPList> old = std::move(FShownPList);
    MakeShownPList();
    NotifyClients();
}

void TPListSource::SetPListFileName(const QString& AFileName)
{
    if (IsLent()) {
        FNameWaiting = true;
        FWaitingName = AFileName;
        return;
    }
    if (AFileName == FPListFileName)
        return;
    std::unique_ptr<TwynPList> oldShown = std::move(FShownPList);
    std::unique_ptr<TwynPList> old = std::move(FPList);
    NotifyClients();
    oldShown.reset();
    old.reset();

    FPListFileName = AFileName;
    // A FIFO, socket or device is not followed: what passes through it is no stored file.
    FFileWatch->SetFileName(IsSpecialFile(FPListFileName) ? QString() : FPListFileName);
    if (FPListFileName.isEmpty()) {
        SetLoadProblem(TPListLoadProblem::TKind::None);
        return;
    }

    QString failure;
    FPList = ReadDocument(FPListFileName, failure);
    if (!FPList)
        ReportFailure(failure);
    MakeShownPList();
    NotifyClients();
    if (FPList)
        SetLoadProblem(FPList->GetRoot() ? TPListLoadProblem::TKind::None : TPListLoadProblem::TKind::NotPList);
    else
        SetLoadProblem(TPListLoadProblem::TKind::Failed, failure);
}

void TPListSource::ReportFailure(const QString& AMessage)
{
    if (FShowsFailureBoxes)
        MessageDlg(AMessage, TMsgDlgType::mtError, mbOK);
}

void TPListSource::SetLoadProblem(TPListLoadProblem::TKind AKind, const QString& AMessage)
{
    TPListLoadProblem problem;
    problem.Kind = AKind;
    if (AKind != TPListLoadProblem::TKind::None) {
        problem.FileName = FPListFileName;
        problem.Message = AMessage;
    }
    if (problem == FLoadProblem)
        return;
    FLoadProblem = std::move(problem);
    Q_EMIT LoadProblemChanged();
}

std::unique_ptr<TwynPList> TPListSource::ReadDocument(const QString& AFileName, QString& AFailure)
{
    auto document = std::make_unique<TwynPList>();
    try {
        // Never waits: a FIFO, socket or device under the name is not read.
        document->LoadFromStoredFile(AFileName);
    } catch (const EPListWrongSignatureException&) {
        // Not a binary property list: a document without a root, and no message.
    } catch (const Exception& e) {
        AFailure = e.GetMessage();
        return nullptr;
    } catch (const std::bad_alloc&) {
        AFailure = OutOfMemoryMessage();
        return nullptr;
    }
    return document;
}

void TPListSource::BeginLoan()
{
    // Told before the loan begins: the views may still read the document meanwhile.
    if (FLoans == 0)
        Q_EMIT LoanChanged(true);
    ++FLoans;
}

void TPListSource::EndLoan()
{
    if (FLoans == 0 || --FLoans > 0)
        return;
    Q_EMIT LoanChanged(false);
    if (std::exchange(FShownWaiting, false)) {
        std::unique_ptr<TwynPList> old = std::move(FShownPList);
        MakeShownPList();
        NotifyClients();
    }
    const bool reload = std::exchange(FReloadWaiting, false);
    const QString before = FPListFileName;
    if (std::exchange(FNameWaiting, false))
        SetPListFileName(std::exchange(FWaitingName, QString()));
    if (reload && FPListFileName == before)
        Reload();
}

void TPListSource::Reload()
{
    if (IsLent()) {
        FReloadWaiting = true;
        return;
    }
    if (FPListFileName.isEmpty())
        return;
    const QString fileName = FPListFileName;
    QString failure;
    std::unique_ptr<TwynPList> next = ReadDocument(fileName, failure);
    // A file that cannot be read, or is caught empty or half written, leaves the old
    // document shown, and the views their places in it, until the next change. A damaged
    // file says why, unless the change is still under way.
    if (!next) {
        if (!FFileWatch->HasChangedSinceSeen()) {
            ReportFailure(failure);
            SetLoadProblem(TPListLoadProblem::TKind::Failed, failure);
        }
        return;
    }
    if (!next->GetRoot() && IsTooShortToTell(fileName))
        return;
    // The decoded document borrows from the loaded one: it goes first.
    std::unique_ptr<TwynPList> old = std::move(FPList);
    std::unique_ptr<TwynPList> oldShown = std::move(FShownPList);
    FPList = std::move(next);
    MakeShownPList();
    // A copy: a client may leave while it is being told.
    const std::vector<IPListClient*> clients = FClients;
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        if (std::find(FClients.begin(), FClients.end(), *it) != FClients.end())
            (*it)->ReloadPList(GetShownPList());
    }
    if (FPListFileName == fileName)
        SetLoadProblem(FPList && FPList->GetRoot() ? TPListLoadProblem::TKind::None : TPListLoadProblem::TKind::NotPList);
}

TShellLink* TPListSource::GetShellLink() const
{
    return FShellLink;
}

void TPListSource::SetShellLink(TShellLink* AShellLink)
{
    SwitchShellLink(this, FShellLink, AShellLink);
}

void TPListSource::PathChanged(const QString& AFolder)
{
    try {
        FShellBrowser->SetFolderIdList(AFolder);
    } catch (const Exception&) {
        // The folder is left as it was; the document is closed all the same.
    }
    SetPListFileName(QString());
}

void TPListSource::FileChanged(const QString& AFolder, const QString& AItem)
{
    if (AFolder.isEmpty() || AItem.isEmpty()) {
        SetPListFileName(QString());
        return;
    }
    QString fileName;
    try {
        FShellBrowser->SetFolderIdList(AFolder);
        FShellBrowser->SetItemIdList(AItem);
        if (!FShellBrowser->IsFolder())
            fileName = FShellBrowser->GetFolder() + FShellBrowser->GetObjectName();
    } catch (const Exception&) {
        return; // the document stays as it was
    }
    SetPListFileName(fileName);
}
