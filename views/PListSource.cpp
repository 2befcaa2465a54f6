#include "views/PListSource.h"

#include "platform/gui/MessageBox.h"
#include "plist/wynPList.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace {

// A FIFO, socket or device is never opened: opening a pipe without a writer waits for
// ever. Links are followed; a name that cannot be examined is left to the reader, which
// reports why it cannot be opened.
bool IsSpecialFile(const QString& AFileName)
{
    struct stat info {};
    if (::stat(QFile::encodeName(AFileName).constData(), &info) != 0)
        return false;
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

} // namespace

TPListSource::TPListSource(QObject* AOwner)
    : QObject(AOwner), FShellBrowser(std::make_unique<TShellBrowser>())
{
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
    APListViewer->SetPList(FPList.get());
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
            (*it)->SetPList(FPList.get());
    }
}

void TPListSource::SetPListFileName(const QString& AFileName)
{
    if (AFileName == FPListFileName)
        return;
    std::unique_ptr<TwynPList> old = std::move(FPList);
    NotifyClients();
    old.reset();

    FPListFileName = AFileName;
    if (FPListFileName.isEmpty())
        return;

    FPList = std::make_unique<TwynPList>();
    if (IsSpecialFile(FPListFileName)) {
        FPList->SetFileName(FPListFileName);
    } else {
        try {
            FPList->LoadFromFile(FPListFileName);
        } catch (const EPListWrongSignatureException&) {
            // Not a binary property list: a document without a root, and no message.
        } catch (const Exception& e) {
            MessageDlg(e.GetMessage(), TMsgDlgType::mtError, mbOK);
            FPList.reset();
        }
    }
    NotifyClients();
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
