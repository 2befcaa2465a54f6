#pragma once
// Helpers of the shell-control tests: a control that records what its link tells it, and
// a way to fill a temporary folder.

#include "platform/gui/ShellControls.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// Records each notification as "Name:path" or "Name:folder|item" in a shared log.
class TRecorder : public IShellControl {
public:
    TRecorder(QString AName, QStringList* ALog) : FName(std::move(AName)), FLog(ALog) {}
    ~TRecorder() override { SetShellLink(nullptr); }

    TShellLink* GetShellLink() const override { return FLink; }
    void SetShellLink(TShellLink* ALink) override
    {
        if (ALink == FLink)
            return;
        if (FLink)
            FLink->UnregisterShellControl(this);
        FLink = ALink;
        if (FLink)
            FLink->RegisterShellControl(this);
    }
    void PathChanged(const QString& AFolder) override { FLog->append(FName + ':' + AFolder); }
    void FileChanged(const QString& AFolder, const QString& AItem) override
    {
        FLog->append(FName + ':' + AFolder + '|' + AItem);
    }

private:
    QString FName;
    QStringList* FLog;
    TShellLink* FLink = nullptr;
};

// Creates the entries under ARoot: a name ending in "/" is a folder, any other an empty file.
inline void MakeEntries(const QString& ARoot, const QStringList& AEntries)
{
    for (const QString& entry : AEntries) {
        if (entry.endsWith('/')) {
            QDir(ARoot).mkpath(entry);
        } else {
            QDir(ARoot).mkpath(QFileInfo(entry).path());
            QFile file(QDir(ARoot).filePath(entry));
            file.open(QIODevice::WriteOnly);
        }
    }
}
