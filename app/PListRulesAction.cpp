#include "app/PListRulesAction.h"

#include "app/PListLang.h"
#include "app/PListUserFiles.h"
#include "platform/Exceptions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>

TPListRulesAction::TPListRulesAction(QObject* AOwner) : TwynAction(AOwner)
{
    SetOpener(nullptr);
}

void TPListRulesAction::ReloadLang()
{
    setText(LangText(QStringLiteral("MenuHelpRules")));
}

void TPListRulesAction::SetOpener(TOpener AOpener)
{
    FOpener = AOpener ? std::move(AOpener) : TOpener(&QDesktopServices::openUrl);
}

void TPListRulesAction::DoExecute()
{
    QString file = FRulesFileName;
    const QString user = FUserRulesFileName;
    if (!user.isEmpty() && file != user && !IsWritablePath(file)) {
        const int answer = MessageDlg(LangFormat(QStringLiteral("RulesCopyQuestion"), {file, user}),
                                      TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel);
        if (answer == mrCancel)
            return;
        if (answer == mrYes) {
            // A user file made since start-up (by another window) is kept as it is.
            if (!QFileInfo(user).isFile()) {
                QDir().mkpath(QFileInfo(user).absolutePath());
                if (!QFile::copy(file, user))
                    throw Exception(LangFormat(QStringLiteral("RulesCopyFailed"), {user}));
                // The copy keeps the default's permissions, which may deny writing.
                QFile::setPermissions(user, QFile::permissions(user) | QFileDevice::WriteOwner);
            }
            file = user;
            FRulesFileName = user;
        }
    }
    if (!FOpener(QUrl::fromLocalFile(file)))
        throw Exception(LangFormat(QStringLiteral("RulesOpenFailed"), {file}));
}
