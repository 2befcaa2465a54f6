#include "views/PListWriteJob.h"

#include "platform/gui/JvwynProgressDialog.h"
#include "platform/gui/MessageBox.h"
#include "platform/wynLang.h"
#include "plist/PListUnarchivedPList.h"
#include "plist/wynPList.h"
#include "views/PListSource.h"

#include <QPointer>
#include <QScopeGuard>
#include <QStringDecoder>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// How often the caller looks whether the worker is done while the window shows: the
// window itself looks only once a second.
constexpr int kFinishedPollMs = 50;

void WriteAtOnce(const TwynPListObject& AValue, TPListFormat AFormat, const QString& AFileName, QString* AText)
{
    if (AFileName.isEmpty())
        *AText = QString::fromUtf8(UnarchivedValueToBytes(AValue, AFormat));
    else
        SavePListToFile(AValue, AFormat, AFileName);
}

} // namespace

TPListWriteThread::TPListWriteThread(const TwynPListObject& AValue, TPListFormat AFormat, const QString& AFileName)
    : TJvwynProgressThread(false), FValue(AValue), FFormat(AFormat), FFileName(AFileName)
{
}

TPListWriteThread::~TPListWriteThread() = default;

void TPListWriteThread::RethrowFailure() const
{
    if (FFailure)
        std::rethrow_exception(FFailure);
}

QString TPListWriteThread::TakeText()
{
    return std::exchange(FText, QString());
}

QString TPListWriteThread::GetLabelText(qint32 Index) const
{
    if (Index == 0)
        return LangText(FFileName.isEmpty() ? QStringLiteral("WriteCopying") : QStringLiteral("WriteExporting"));
    return LangText(QStringLiteral("FilteringWait"));
}

void TPListWriteThread::DoWork()
{
    StartTiming();
    SetIntProgress0(0);
    try {
        const quint64 total = CountNodes(FValue, ~quint64(0));
        // For a copy the text is made after the writing: it takes the bar's last tenth.
        const double writing = FFileName.isEmpty() ? 0.9 : 1.0;
        const TPListWriteProgress progress = [this, total, writing](quint64 AWritten) {
            if (GetTerminated())
                throw EAbort();
            SetIntProgress0(writing * double(AWritten) / double(total));
        };
        if (!FFileName.isEmpty()) {
            SavePListToFile(FValue, FFormat, FFileName, progress);
        } else {
            // Pieces of a megabyte, then text of the exact size: the document's text is
            // held twice at most (as UTF-8 and as UTF-16), never in a buffer that doubles.
            std::vector<std::string> pieces;
            size_t bytes = 0;
            std::string out;
            // A decoded archive's value is written as its objects.
            WriteShownValue(FValue, FFormat, out, [&](const std::string& APiece) {
                pieces.push_back(APiece);
                bytes += APiece.size();
            }, [&progress, total](quint64 AWritten) { progress(std::min(AWritten, total)); });
            QString text(qsizetype(bytes), Qt::Uninitialized); // no more UTF-16 units than UTF-8 bytes
            QStringDecoder decoder(QStringDecoder::Utf8);
            QChar* end = text.data();
            for (size_t i = 0; i < pieces.size(); ++i) {
                if (GetTerminated())
                    throw EAbort();
                SetIntProgress0(writing + (1.0 - writing) * double(i) / double(pieces.size()));
                std::string& piece = pieces[i];
                end = decoder.appendToBuffer(end, QByteArrayView(piece.data(), qsizetype(piece.size())));
                std::string().swap(piece);
            }
            text.truncate(qsizetype(end - text.constData()));
            FText = std::move(text);
        }
        FWritten = true;
        SetIntProgress0(1.0);
    } catch (const EAbort&) {
        throw;
    } catch (...) {
        // Raised again on the caller's thread, where the user is told.
        FFailure = std::current_exception();
    }
}

bool WritePListValue(TPListSource* ASource, const TwynPListObject& AValue, TPListFormat AFormat,
                     const QString& AFileName, QString* AText)
{
    if (!ASource || CountNodes(AValue, TPListWriteThread::SyncNodes) < TPListWriteThread::SyncNodes) {
        WriteAtOnce(AValue, AFormat, AFileName, AText);
        return true;
    }
    const QPointer<TPListSource> source(ASource);
    source->BeginLoan();
    const auto endLoan = qScopeGuard([&source] {
        if (source)
            source->EndLoan();
    });
    std::unique_ptr<TPListWriteThread> worker;
    try {
        worker = MakeThread<TPListWriteThread>(AValue, AFormat, AFileName);
    } catch (const EThread&) {
        // No thread to spare: the window waits for the write.
        WriteAtOnce(AValue, AFormat, AFileName, AText);
        return true;
    }
    WaitWithProgressDialog(worker.get(), TPListWriteThread::ProgressDelayMs, kFinishedPollMs);
    worker->RethrowFailure();
    if (!worker->GetWritten())
        return false;
    if (AText)
        *AText = worker->TakeText();
    return true;
}
