#pragma once
// Menu commands. Every command is a TwynAction: its caption, enabled, checked, visible,
// icon and shortcut state come from overridable getters, refreshed by an update pass
// when the event loop goes idle, before a menu that shows it opens, and before it runs;
// its work is DoExecute, and a failure there is shown in an error box (with Retry when
// ErrorButtons holds it).
//
// Create commands with NewAction<T>(...): the language registration and the default
// caption and shortcut need the whole object, so they happen after the last
// constructor (AfterConstruction).

#include "platform/gui/MessageBox.h"
#include "platform/wynLang.h"

#include <QAction>
#include <QDialog>
#include <QKeySequence>
#include <QPointer>

#include <utility>


class QWidget;

class TwynAction : public QAction, public ILangClient {
    Q_OBJECT
public:
    explicit TwynAction(QObject* AOwner);
    ~TwynAction() override;

    // Registers the command as a language client (which reloads its caption) and takes
    // the default caption and shortcut.
    virtual void AfterConstruction();

    // Applies the getters in the order caption, enabled, checked, visible, image index,
    // shortcut, even when they equal the current values. Always true.
    virtual bool Update();
    // Update; when enabled, DoExecute, with the error box (and Retry) on an Exception.
    // Always true.
    virtual bool Execute();

    TMsgDlgButtons GetErrorButtons() const { return FErrorButtons; }
    void SetErrorButtons(TMsgDlgButtons AButtons) { FErrorButtons = AButtons; }

    // Another command this one refers to, not owned; cleared when that one is destroyed.
    QAction* GetAdditionalAction() const { return FAdditionalAction; }
    void SetAdditionalAction(QAction* AAction) { FAdditionalAction = AAction; }

    // The image index (-1 for none), kept for the update pass; this desktop shows icons.
    int GetImageIndex() const { return FImageIndex; }
    void SetImageIndex(int AIndex) { FImageIndex = AIndex; }

    // The defaults taken after construction, and whether the current values differ
    // from them (whether a stored description would keep them).
    const QString& GetDefCaption() const { return FDefCaption; }
    const QKeySequence& GetDefShortCut() const { return FDefShortCut; }
    bool IsCaptionStored() const { return text() != FDefCaption; }
    bool IsShortCutStored() const { return shortcut() != FDefShortCut; }

    void ReloadLang() override {}

protected:
    virtual QString DoGetCaption() { return text(); }
    virtual bool DoGetEnabled() { return isEnabled(); }
    virtual bool DoGetChecked() { return isChecked(); }
    virtual int DoGetImageIndex() { return FImageIndex; }
    virtual QKeySequence DoGetShortCut() { return shortcut(); }
    virtual bool DoGetVisible() { return isVisible(); }
    // The command's work.
    virtual void DoExecute() {}

private:
    QString FDefCaption;
    QKeySequence FDefShortCut;
    TMsgDlgButtons FErrorButtons = mbOK;
    QPointer<QAction> FAdditionalAction;
    int FImageIndex = -1;
    bool FRegistered = false;
};

// Creates a command of class T and completes its construction.
template <class T, class... Args>
T* NewAction(Args&&... args)
{
    T* action = new T(std::forward<Args>(args)...);
    action->AfterConstruction();
    return action;
}

// Runs the update pass of every live command now (the idle pass calls this).
void UpdateAllActions();
// Makes AMenu run the update pass of its commands before it opens.
class QMenu;
void UpdateActionsBeforeShow(QMenu* AMenu);

// Exit: Alt+F4 (and this desktop's Quit shortcut, Ctrl+Q); closes the main window.
class TwynExitAction : public TwynAction {
    Q_OBJECT
public:
    explicit TwynExitAction(QObject* AOwner);
    void ReloadLang() override;

protected:
    void DoExecute() override;
};

// The base of an About box: a modal dialog that may close itself after a while.
class TwynAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TwynAboutForm(QWidget* AOwner = nullptr);
    // Shows the box modally and returns its result (a TModalResult); this base ignores
    // ATimer.
    virtual int ShowModal(quint32 ATimer);
    // Closing the box without its button (close box, a timer) gives Cancel.
    void reject() override;
};

// Creates the program's About box.
using TwynAboutFormClass = TwynAboutForm* (*)(QWidget* AOwner);
void SetAboutFormClass(TwynAboutFormClass AClass);
TwynAboutFormClass GetAboutFormClass();

// About: F1; enabled when an About box class is registered.
class TwynAboutAction : public TwynAction {
    Q_OBJECT
public:
    explicit TwynAboutAction(QObject* AOwner);
    void ReloadLang() override;
    // Milliseconds after which the box closes itself; 0 keeps it open.
    quint32 GetTimer() const { return FTimer; }
    void SetTimer(quint32 ATimer) { FTimer = ATimer; }

protected:
    bool DoGetEnabled() override;
    void DoExecute() override;

private:
    quint32 FTimer = 0;
};
