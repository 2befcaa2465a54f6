#pragma once
// File > Export... (Ctrl+E): writes the open document as an XML property list or JSON to
// a file the user picks, atomically, and never over the open file itself. Enabled while a
// document with values is open. The dialog proposes ProposedFileName for the type chosen;
// a finished export is told by Exported.

#include "platform/gui/wynAction.h"
#include "plist/PListExport.h"

#include <QPointer>

class TPListSource;

class TPListExportAction : public TwynAction {
    Q_OBJECT
public:
    explicit TPListExportAction(QObject* AOwner);
    void ReloadLang() override;

    // The source whose document is exported; not owned.
    TPListSource* GetSource() const { return FSource; }
    void SetSource(TPListSource* ASource) { FSource = ASource; }

    // Writes the document to AFileName; a large one on a worker behind the progress
    // window, where the user may stop it (the file is then left as it was). Raises an
    // Exception when AFileName is the open file (by any name: the same device and inode),
    // or the exporter's or the file's failure; the file is then left as it was.
    void Export(const QString& AFileName, TPListFormat AFormat);

    // The file the dialog proposes for an export of AOpenFile as AFormat: NAME.xml or
    // NAME.json in its folder; when that is the open file itself, the first of
    // NAME-export.EXT, NAME-export-2.EXT, ... that does not exist.
    static QString ProposedFileName(const QString& AOpenFile, TPListFormat AFormat);

Q_SIGNALS:
    // An export wrote AFileName whole.
    void Exported(const QString& AFileName);

protected:
    bool DoGetEnabled() override;
    // Asks for the file (the filter chosen gives the format), then Export.
    void DoExecute() override;

private:
    QPointer<TPListSource> FSource;
};
