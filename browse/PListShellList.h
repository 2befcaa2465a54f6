#pragma once
// The file list of the main window with two ways of narrowing it, which exclude each
// other: the mask filter (wildcard masks on file names) and the signature filter (only
// files whose first bytes begin a property list of a format the readers know). Folders
// are always listed.
//
// With the signature filter on, every full rebuild walks the folder, hands the files to
// a worker thread that reads the first bytes of each, waits up to two seconds for
// it and then shows a modal progress window until it ends, and finally rebuilds the list
// with the worker's verdicts. A rebuild is synchronous for its caller. When no thread can
// be started for the worker, the refill tests the files itself. When files in the folder
// change later (added, renamed, written), only those are checked: on the spot when they
// are few, on a worker that the list does not wait for when there are many. A verdict
// holds for one state of a file (its device, inode, size and modification time): a file
// that is filled in or rewritten after it appeared is checked again.
//
// The View menu's commands that drive the two filters, the base of the filter dialog and
// the dialog's registration live here too.

#include "platform/JvwynProgressThread.h"
#include "platform/gui/FileList.h"
#include "platform/gui/JvwynForm.h"
#include "platform/gui/wynAction.h"

#include <QHash>
#include <QPointer>
#include <QPair>
#include <QStringList>

#include <memory>

// True when FileName is a regular file longer than eight bytes whose first bytes (at most
// kPListFormatProbeBytes, read at once) DetectPListFileFormat names a format: "bplist00",
// an XML property list, and every other format it tells. A FIFO, socket or device is never read and gives false (it holds no
// stored document), also when it takes the file's name while the file is being checked.
// A file that cannot be examined, opened or read gives true, so that it stays listed.
bool IsPListFile(const QString& FileName);

// Tests a list of paths on the worker thread; the results keep the test order.
class TTPListShellListFullRefreshThread : public TJvwynProgressThread {
public:
    // Takes the paths and leaves AList empty. Create with MakeThread.
    explicit TTPListShellListFullRefreshThread(QStringList& AList);
    ~TTPListShellListFullRefreshThread() override;

    // Read after WaitFor.
    const QStringList& GetTrueList() const { return FTrueList; }
    const QStringList& GetFalseList() const { return FFalseList; }

    qint32 GetLabelCount() const override { return 2; }
    // 0: the window caption "Filtering"; otherwise "Please wait".
    QString GetLabelText(qint32 Index) const override;
    // No button: the check cannot be stopped.
    QString GetButtonCaption() const override { return QString(); }

    // The checks are shared by this thread and up to MaxCheckHelpers helper threads (one
    // fewer than the processor cores), each taking CheckChunk paths at a time. Helpers
    // that cannot be started are done without.
    static constexpr qsizetype CheckChunk = 64;
    static constexpr qsizetype MaxCheckHelpers = 3;

protected:
    void DoWork() override;
    // The test of one path (IsPListFile); runs on the worker thread or one of its
    // helpers, so it must be safe to call from several threads at once.
    virtual bool TestFile(const QString& APath);

private:
    QStringList FList;
    QStringList FTrueList;
    QStringList FFalseList;
};

class TPListShellList : public TFileList {
    Q_OBJECT
public:
    explicit TPListShellList(QWidget* AParent = nullptr);
    ~TPListShellList() override;

    // Writing turns the signature filter off and always rebuilds the list, also when the
    // masks stay as they were.
    QString GetFilter() const override;
    void SetFilter(const QString& AFilter) override;

    // Switching it in either direction clears the masks and rebuilds; writing the
    // current value does nothing.
    bool GetSignatureFilter() const { return FSignatureFilter; }
    void SetSignatureFilter(bool AValue);

    void FullRefresh() override;

    // How long a rebuild waits for the worker before it shows the progress window.
    static constexpr quint32 ProgressDelayMs = 2000;
    // How often the list looks whether the worker behind a shown progress window is done.
    static constexpr int FinishedPollMs = 50;
    // After a change in the folder, at most this many changed files are checked on the
    // spot; more go to a worker.
    static constexpr qsizetype InlineCheckLimit = 64;

protected:
    // Creates and starts the worker for the walked paths (AList is left empty). Runs after
    // the walk and before the refill, and for many changed files.
    virtual std::unique_ptr<TTPListShellListFullRefreshThread> CreateRefreshThread(QStringList& AList);
    // With the signature filter on, a changed file keeps the verdict of the same state of
    // it, and is checked otherwise.
    bool JudgeChangedItems(std::vector<TChangedItem>& AItems) override;
    void JudgingCancelled() override;

private:
    // OnAddItem during a signature-filtered rebuild.
    void FilterAddItem(const TShellListItem& AItem, bool& CanAdd);

    bool FSignatureFilter = false;
    int FRefreshCount = 0;
    // A signature check is running; a rebuild was asked for meanwhile.
    bool FChecking = false;
    bool FCheckAgain = false;
    // During one signature-filtered rebuild: how many times the worker judged each path
    // true or false. Each entry is used once.
    std::unique_ptr<QHash<QString, int>> FTrueList;
    std::unique_ptr<QHash<QString, int>> FFalseList;
    // The verdicts on changed files, by device and inode, each with the size and
    // modification time it holds for; and the worker checking many changed files.
    struct TVerdict {
        qint64 Size = 0;
        qint64 ModifiedNs = 0;
        bool Signed = false;
    };
    QHash<QPair<quint64, quint64>, TVerdict> FVerdicts;
    std::unique_ptr<TTPListShellListFullRefreshThread> FFollowWorker;
};

// --- the filter dialog's base and registration -------------------------------------------

class TPListFilterActionForm : public TJvwynForm {
    Q_OBJECT
public:
    explicit TPListFilterActionForm(QWidget* AOwner = nullptr);
    // Shows the dialog modally and returns its result (mrOk, mrCancel); this base leaves
    // AFilter unchanged. Descendants show AFilter and write the accepted text back.
    virtual int ShowModal(QString& AFilter);

public Q_SLOTS:
    // Closing the window or Escape count as Cancel.
    void reject() override;
};

// Creates the registered filter dialog.
using TPListFilterActionFormClass = TPListFilterActionForm* (*)(QWidget* AOwner);
// A later call replaces an earlier one; nullptr unregisters.
void RegisterFilterForm(TPListFilterActionFormClass AClass);
TPListFilterActionFormClass FilterFormClass();

// --- the View menu's commands -------------------------------------------------------------

// A command bound to a file list (not owned; forgotten when the list is destroyed).
class TPListFilterShellListAction : public TwynAction {
    Q_OBJECT
public:
    explicit TPListFilterShellListAction(QObject* AOwner);
    ~TPListFilterShellListAction() override;

    TPListShellList* GetShellList() const { return FShellList; }
    void SetShellList(TPListShellList* AList) { FShellList = AList; }

protected:
    // Enabled while a list is set.
    bool DoGetEnabled() override;

private:
    QPointer<TPListShellList> FShellList;
};

// "Use filter...": the filter dialog; OK sets the list's masks. Checked while masks are
// in force; enabled while a dialog is registered.
class TPListFilterAction : public TPListFilterShellListAction {
    Q_OBJECT
public:
    explicit TPListFilterAction(QObject* AOwner);

protected:
    bool DoGetEnabled() override;
    bool DoGetChecked() override;
    void DoExecute() override;
};

// "Use signature filter": toggles the list's signature filter; checked while it is on.
class TPListSignatureFilterAction : public TPListFilterShellListAction {
    Q_OBJECT
public:
    explicit TPListSignatureFilterAction(QObject* AOwner);

protected:
    bool DoGetChecked() override;
    void DoExecute() override;
};
