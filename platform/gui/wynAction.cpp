#include "platform/gui/wynAction.h"

#include "platform/Exceptions.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QThread>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

// Every live command, in creation order; the update pass walks it.
std::vector<TwynAction*>& LiveActions()
{
    static std::vector<TwynAction*> actions;
    return actions;
}

TwynAboutFormClass gAboutFormClass = nullptr;

// The update pass runs whenever the main thread's event loop is about to wait. It runs
// right there rather than from a posted event or timer, which would wake the loop again
// and spin it; a pass that changes nothing posts nothing, so the loop then sleeps.
void InstallIdleUpdate()
{
    static QPointer<QAbstractEventDispatcher> installedOn;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread());
    if (!dispatcher || installedOn == dispatcher)
        return;
    installedOn = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &UpdateAllActions);
}

// The window Exit closes: the one the command belongs to, else the active one, else the
// first visible one; always a main window, never a dialog in front of it.
QMainWindow* MainWindowFor(const QAction* AAction)
{
    if (auto owner = qobject_cast<QWidget*>(AAction->parent())) {
        if (auto window = qobject_cast<QMainWindow*>(owner->window()))
            return window;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        if (auto window = qobject_cast<QMainWindow*>(active->window()))
            return window;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto window = qobject_cast<QMainWindow*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

// --- TwynAction ----------------------------------------------------------------------------

TwynAction::TwynAction(QObject* AOwner) : QAction(AOwner)
{
    LiveActions().push_back(this);
    InstallIdleUpdate();
    connect(this, &QAction::triggered, this, [this] { Execute(); });
}

TwynAction::~TwynAction()
{
    if (FRegistered)
        UnregisterLangClient(this);
    FAdditionalAction = nullptr;
    auto& actions = LiveActions();
    actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
}

void TwynAction::AfterConstruction()
{
    if (!FRegistered) {
        FRegistered = true;
        RegisterLangClient(this);
    }
    FDefCaption = text();
    FDefShortCut = shortcut();
}

bool TwynAction::Update()
{
    setText(DoGetCaption());
    setEnabled(DoGetEnabled());
    setChecked(DoGetChecked());
    setVisible(DoGetVisible());
    FImageIndex = DoGetImageIndex();
    // The getter gives the primary shortcut; further ones (such as Exit's Ctrl+Q) stay.
    QList<QKeySequence> shortcuts = this->shortcuts();
    const QKeySequence primary = DoGetShortCut();
    if (shortcuts.isEmpty())
        shortcuts.append(primary);
    else
        shortcuts[0] = primary;
    shortcuts.removeAll(QKeySequence());
    setShortcuts(shortcuts);
    return true;
}

bool TwynAction::Execute()
{
    Update();
    if (!isEnabled())
        return true;
    // The work may close the window that owns this command and so destroy it.
    const QPointer<TwynAction> self(this);
    for (;;) {
        QString failure;
        try {
            DoExecute();
            return true;
        } catch (const Exception& e) {
            failure = e.GetMessage();
        } catch (const std::bad_alloc&) {
            failure = OutOfMemoryMessage();
        }
        const TMsgDlgButtons buttons = self ? FErrorButtons : TMsgDlgButtons(mbOK);
        if (MessageDlg(failure, TMsgDlgType::mtError, buttons) != mrRetry || !self)
            return true;
    }
}

void UpdateAllActions()
{
    // A getter may create or destroy commands; walk a guarded copy.
    std::vector<QPointer<TwynAction>> actions(LiveActions().begin(), LiveActions().end());
    for (const QPointer<TwynAction>& action : actions) {
        if (action)
            action->Update();
    }
}

void UpdateActionsBeforeShow(QMenu* AMenu)
{
    if (!AMenu)
        return;
    QObject::connect(AMenu, &QMenu::aboutToShow, AMenu, [AMenu] {
        for (QAction* action : AMenu->actions()) {
            if (auto command = qobject_cast<TwynAction*>(action))
                command->Update();
        }
    });
}

// --- TwynExitAction ------------------------------------------------------------------------

TwynExitAction::TwynExitAction(QObject* AOwner) : TwynAction(AOwner)
{
    QList<QKeySequence> shortcuts{QKeySequence(Qt::ALT | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_Q)};
    for (const QKeySequence& quit : QKeySequence::keyBindings(QKeySequence::Quit)) {
        if (!shortcuts.contains(quit))
            shortcuts.append(quit);
    }
    setShortcuts(shortcuts);
}

void TwynExitAction::ReloadLang()
{
    setText(LangText(QStringLiteral("MenuFileExit")));
}

void TwynExitAction::DoExecute()
{
    if (QMainWindow* window = MainWindowFor(this))
        window->close();
}

// --- About box -----------------------------------------------------------------------------

TwynAboutForm::TwynAboutForm(QWidget* AOwner) : QDialog(AOwner) {}

int TwynAboutForm::ShowModal(quint32)
{
    return exec();
}

void TwynAboutForm::reject()
{
    done(mrCancel);
}

void SetAboutFormClass(TwynAboutFormClass AClass)
{
    gAboutFormClass = AClass;
}

TwynAboutFormClass GetAboutFormClass()
{
    return gAboutFormClass;
}

TwynAboutAction::TwynAboutAction(QObject* AOwner) : TwynAction(AOwner)
{
    setShortcut(QKeySequence(Qt::Key_F1));
}

void TwynAboutAction::ReloadLang()
{
    setText(LangText(QStringLiteral("MenuHelpAbout")));
}

bool TwynAboutAction::DoGetEnabled()
{
    return gAboutFormClass != nullptr;
}

void TwynAboutAction::DoExecute()
{
    if (!gAboutFormClass)
        return;
    // Owned here; the active window is only its Qt parent for placement, and may take
    // the box with it if it goes first, hence the guard.
    QPointer<TwynAboutForm> form = gAboutFormClass(QApplication::activeWindow());
    struct TFree {
        QPointer<TwynAboutForm>& Form;
        ~TFree() { delete Form.data(); }
    } free{form};
    form->ShowModal(FTimer);
}
