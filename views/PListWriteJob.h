#pragma once
// Copies and exports of a value as XML or JSON. A large value is written on a worker
// thread, so that the window stays drawn and the user can stop it, while the progress
// window shows: after ProgressDelayMs without an end, with a Stop button. A document
// is used from one thread at a time, so the document source lends it to the worker for
// that time (TPListSource::BeginLoan): reloads and other files wait, and the views leave
// the document alone.

#include "platform/JvwynProgressThread.h"
#include "plist/PListExport.h"

#include <QString>

#include <exception>

class TPListSource;
class TwynPListObject;

// Writes one value on the worker: into a file (atomically, see SavePListToFile) or,
// without a file name, into text kept for the caller. Stopping it (Terminate) leaves the
// file as it was and keeps no text. Create with MakeThread.
class TPListWriteThread : public TJvwynProgressThread {
public:
    // AValue is read from the worker: nobody else may use its document until WaitFor.
    TPListWriteThread(const TwynPListObject& AValue, TPListFormat AFormat, const QString& AFileName);
    ~TPListWriteThread() override;

    // After WaitFor: true when the whole value was written.
    bool GetWritten() const { return FWritten; }
    // After WaitFor: raises what stopped the write (the writer's or the file's failure,
    // std::bad_alloc), if anything but the user did.
    void RethrowFailure() const;
    // After WaitFor: the text of a write without a file; it is handed over once.
    QString TakeText();

    // 0: the window caption ("Copying" or "Exporting"); 1: "Please wait".
    qint32 GetLabelCount() const override { return 2; }
    QString GetLabelText(qint32 Index) const override;

    // A value of fewer nodes than this is written on the spot, without a worker.
    static inline quint64 SyncNodes = 50000;
    // How long the caller waits for the worker before the progress window shows.
    static inline quint32 ProgressDelayMs = 2000;

protected:
    void DoWork() override;

private:
    const TwynPListObject& FValue;
    TPListFormat FFormat;
    QString FFileName;
    QString FText;
    bool FWritten = false;
    std::exception_ptr FFailure;
};

// Writes AValue, a value of ASource's document, as AFormat: into AFileName, or, when
// that is empty, into AText (a value of a decoded archive as its objects, see
// WriteShownValue). A large value is written by a TPListWriteThread while
// ASource lends its document; without a source it is written on the spot. True when it
// was written; false when the user stopped it (the file is left as it was, AText
// untouched). Raises the write's failure: EPListException for a value the format cannot
// hold, EFCreateError for the file, std::bad_alloc.
bool WritePListValue(TPListSource* ASource, const TwynPListObject& AValue, TPListFormat AFormat,
                     const QString& AFileName, QString* AText);
