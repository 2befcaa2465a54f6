#pragma once
// The document source: joins the shell link as one more control, and when a file (not a
// folder) is selected, loads it and hands the document to every registered view.
//
// States: nothing selected (no name, no document); loaded (a document with a root); not
// a property list (a document without a root: wrong signature, or a FIFO, socket or
// device, which is never opened because opening one can block); failed (no document,
// after an error box showed the reader's message, or, where the window shows it in line,
// with GetLoadProblem saying why). Any change of folder, any folder
// selection and the source's destruction go back to nothing selected. The same name
// again changes nothing.
//
// The open file is followed on disk: when it changes it is read again (Reload) shortly
// after, and when it is gone the document is closed.

#include "platform/gui/ShellControls.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class TPListFileWatch;
class TwynPList;

// A view of the current document. It borrows the document until its next SetPList.
class IPListClient {
public:
    virtual ~IPListClient() = default;
    virtual void SetPList(TwynPList* APList) = 0;
    // The same file read again after it changed on disk: APList (a document, one without
    // a root, or none) replaces the one held. A view may keep its place in it.
    virtual void ReloadPList(TwynPList* APList) { SetPList(APList); }
};

// What the last load or reload of the named file found wrong.
struct TPListLoadProblem {
    enum class TKind { None, NotPList, Failed };
    TKind Kind = TKind::None;
    QString FileName;
    QString Message; // for Failed: the failure's message

    bool operator==(const TPListLoadProblem& AOther) const
    {
        return Kind == AOther.Kind && FileName == AOther.FileName && Message == AOther.Message;
    }
};

class TPListSource : public QObject, public IShellControl {
    Q_OBJECT
public:
    explicit TPListSource(QObject* AOwner = nullptr);
    // Closes the document (clients receive none), then leaves the link.
    ~TPListSource() override;

    // Appends the client and hands it the current document (maybe none) at once.
    void AddClient(IPListClient* APListViewer);
    // Hands the client none, then removes it.
    void RemoveClient(IPListClient* APListViewer);

    // Writing a different name closes the current document (clients receive none, last
    // registered first), then loads the new file (see above) and hands the outcome to
    // every client, last registered first. "" only closes.
    const QString& GetPListFileName() const { return FPListFileName; }
    void SetPListFileName(const QString& AFileName);
    TwynPList* GetPList() const { return FPList.get(); }
    // With archive as objects on, a keyed archive is handed to the clients as the objects
    // it holds (TUnarchivedPList over the loaded document, which GetPList still gives);
    // any other document as it is. Switching hands the clients the document anew.
    bool GetArchiveAsObjects() const { return FArchiveAsObjects; }
    void SetArchiveAsObjects(bool AOn);
    // The document the clients are handed.
    TwynPList* GetShownPList() const { return FShownPList ? FShownPList.get() : FPList.get(); }

    // The file named is not a property list (a document without a root), or failed to
    // load or to reload (the old document stays after a failed reload); None otherwise.
    // A reload that fails while the file is still changing does not count.
    const TPListLoadProblem& GetLoadProblem() const { return FLoadProblem; }
    // Whether a failure is shown in an error box as well (the default); a window that
    // shows GetLoadProblem in line turns it off.
    bool GetShowsFailureBoxes() const { return FShowsFailureBoxes; }
    void SetShowsFailureBoxes(bool AValue) { FShowsFailureBoxes = AValue; }

    // Reads the current file again and hands the outcome to every client (ReloadPList,
    // last registered first); the old document is freed after that. A file that fails to
    // read, or is empty or too short to hold a signature (caught half written), leaves the
    // old document with the clients until the next change; a failure shows its box,
    // unless the file changed again meanwhile. Nothing when no file is named.
    void Reload();
    // A worker thread reads the document (a copy, an export) from BeginLoan to EndLoan. A
    // document is used from one thread at a time, so meanwhile it is neither replaced nor
    // freed (a reload, another name or a vanished file waits, and is dealt with when the
    // loan ends) and the views leave it alone: they are told by LoanChanged and look at
    // IsLent. Loans nest.
    void BeginLoan();
    void EndLoan();
    bool IsLent() const { return FLoans > 0; }

    // The watch that follows the current file.
    TPListFileWatch* GetFileWatch() const { return FFileWatch; }

    // The source's own browser: the window reads and sets its folder and item to save and
    // restore the last selection.
    TShellBrowser* GetShellBrowser() const { return FShellBrowser.get(); }

    // IShellControl.
    TShellLink* GetShellLink() const override;
    void SetShellLink(TShellLink* AShellLink) override;
    // Points the browser at the folder (failures swallowed) and closes the document.
    void PathChanged(const QString& AFolder) override;
    // Loads the item when it is a file; a folder item, or a missing identity, closes the
    // document. Failures of the browser are swallowed and leave the document as it was.
    void FileChanged(const QString& AFolder, const QString& AItem) override;

Q_SIGNALS:
    // GetLoadProblem changed; told after the clients have their document.
    void LoadProblemChanged();
    // A loan is about to begin (true: the document may still be read during the call),
    // or the last one ended (false).
    void LoanChanged(bool ALent);

private:
    // Hands the current document to every client, last registered first.
    void NotifyClients();
    // Decodes FPList into FShownPList when archive as objects is on and it is an archive.
    void MakeShownPList();
    void SetLoadProblem(TPListLoadProblem::TKind AKind, const QString& AMessage = QString());
    void ReportFailure(const QString& AMessage);
    // Reads a file into a new document: one without a root for a file that is not a
    // property list; none, with the failure's message, for any other failure.
    static std::unique_ptr<TwynPList> ReadDocument(const QString& AFileName, QString& AFailure);

    std::vector<IPListClient*> FClients;
    std::unique_ptr<TShellBrowser> FShellBrowser;
    TShellLink* FShellLink = nullptr; // the link sets it to none when it goes first
    QString FPListFileName;
    std::unique_ptr<TwynPList> FPList;
    // The decoded archive of FPList, which it borrows from; freed before it.
    std::unique_ptr<TwynPList> FShownPList;
    bool FArchiveAsObjects = false;
    bool FShownWaiting = false; // switched during a loan: made when it ends
    TPListFileWatch* FFileWatch = nullptr; // owned as a child QObject
    int FLoans = 0;
    TPListLoadProblem FLoadProblem;
    bool FShowsFailureBoxes = true;
    // What waits for the loan to end: a reload, or another name (which comes first).
    bool FReloadWaiting = false;
    bool FNameWaiting = false;
    QString FWaitingName;
};
