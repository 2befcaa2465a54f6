#pragma once
// Help > "Highlight rules": opens the rules file in use with the desktop's editor.
//
// When the user may not write the file in use (the default rules of an installed copy),
// the command first offers to copy it to the user's own rules file and opens the copy,
// which is then the file in use; an existing user file is never overwritten. Declining
// opens the file in use as it is. The rules are read at start-up, so changes made in the
// editor show from the next start on.

#include "platform/gui/wynAction.h"

#include <QString>
#include <QUrl>

#include <functional>

class TPListRulesAction : public TwynAction {
    Q_OBJECT
public:
    explicit TPListRulesAction(QObject* AOwner);
    void ReloadLang() override;

    const QString& GetRulesFileName() const { return FRulesFileName; }
    void SetRulesFileName(const QString& value) { FRulesFileName = value; }
    // Where the copy goes.
    const QString& GetUserRulesFileName() const { return FUserRulesFileName; }
    void SetUserRulesFileName(const QString& value) { FUserRulesFileName = value; }

    // Hands a file to the desktop; QDesktopServices::openUrl unless replaced (tests).
    using TOpener = std::function<bool(const QUrl& AUrl)>;
    void SetOpener(TOpener AOpener);

protected:
    bool DoGetEnabled() override { return !FRulesFileName.isEmpty(); }
    // Raises when the copy or the opening fails.
    void DoExecute() override;

private:
    QString FRulesFileName;
    QString FUserRulesFileName;
    TOpener FOpener;
};
