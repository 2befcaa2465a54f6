/*
 * Checks how actions derived from TwynAction take their defaults, refresh their state, run and
 * report failures. The fixture restarts the language unit around each test, and small subclasses
 * override the Do hooks to count runs, log getter calls or throw. A test creates its action
 * through NewAction, drives it with Update, Execute, trigger or the event loop, and reads the
 * outcome from the action. Expected failures end up in the Boxes of a MessageBoxSpy, which has to
 * exist before Execute is called.
 */
#include "platform/Exceptions.h"
#include "platform/gui/wynAction.h"
#include "platform/wynLang.h"
#include "support/MessageBoxSpy.h"
#include "support/QtPrinters.h"

#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// Start-up of the language unit, then English as the main window selects it.
class ActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wynLangFinalize();
        wynLangInitialize();
        // English has to be selected before a test creates an action, because the expected
        // captions, such as Exit and About, are the English ones.
        SetLanguage(1033);
    }
    void TearDown() override
    {
        // The form class is registered globally. Left in place, it would make the check that About
        // is disabled without a box depend on the order of the tests.
        SetAboutFormClass(nullptr);
        wynLangFinalize();
    }
};

// Fails the first FFailures runs with an Exception, then succeeds.
class TFailingAction : public TwynAction {
public:
    using TwynAction::TwynAction;
    int FFailures = 0;
    int Runs = 0;

protected:
    void DoExecute() override
    {
        ++Runs;
        // Runs is already raised here: with FFailures at 1, the first run throws (1 <= 1) and the
        // second succeeds (2 <= 1 is false).
        if (Runs <= FFailures)
            throw Exception(QStringLiteral("Cannot do it"));
    }
};

// Records the order of the getters and returns the values it was given.
class TRecordingAction : public TwynAction {
public:
    using TwynAction::TwynAction;
    QStringList Calls;
    QString Caption = QStringLiteral("Recorded");
    bool Enabled = true;
    bool Checked = true;
    bool Visible = true;
    int ImageIndex = 7;
    QKeySequence ShortCut = QKeySequence(Qt::CTRL | Qt::Key_R);
    int Runs = 0;

protected:
    QString DoGetCaption() override { Calls << "Caption"; return Caption; }
    bool DoGetEnabled() override { Calls << "Enabled"; return Enabled; }
    bool DoGetChecked() override { Calls << "Checked"; return Checked; }
    bool DoGetVisible() override { Calls << "Visible"; return Visible; }
    int DoGetImageIndex() override { Calls << "ImageIndex"; return ImageIndex; }
    QKeySequence DoGetShortCut() override { Calls << "ShortCut"; return ShortCut; }
    void DoExecute() override { ++Runs; }
};

// Lets the event loop go idle once, as it does between user actions.
void RunEventLoopUntilIdle()
{
    QEventLoop loop;
    // The timer is started before exec, which blocks until quit is called.
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST_F(ActionTest, ExitTakesItsCaptionAndShortcutsAsDefaults)
{
    std::unique_ptr<TwynExitAction> exit(NewAction<TwynExitAction>(nullptr));
    EXPECT_EQ(exit->text(), "Exit");
    EXPECT_EQ(exit->shortcut(), QKeySequence(Qt::ALT | Qt::Key_F4));
    // shortcut() returns only the first key sequence, so the second one has to be looked up in
    // shortcuts().
    EXPECT_TRUE(exit->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    // Stored means different from the default taken at construction: false while both still match,
    // true below once the caption is Verlassen or the shortcut is F10.
    EXPECT_FALSE(exit->IsCaptionStored());
    EXPECT_FALSE(exit->IsShortCutStored());

    // The update pass keeps the second shortcut.
    exit->Update();
    EXPECT_TRUE(exit->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Q)));

    // Another language changes the caption but not the default taken at construction.
    SetLanguage(1031);
    // No Update call comes before this check, so SetLanguage itself has to reach actions that
    // already exist.
    EXPECT_EQ(exit->text(), "Verlassen");
    EXPECT_EQ(exit->GetDefCaption(), "Exit");
    EXPECT_TRUE(exit->IsCaptionStored());

    exit->setShortcut(QKeySequence(Qt::Key_F10));
    EXPECT_TRUE(exit->IsShortCutStored());
}

TEST_F(ActionTest, ExitClosesTheMainWindow)
{
    QMainWindow window;
    // Without show() the final check would pass even if the action did nothing.
    window.show();
    TwynExitAction* exit = NewAction<TwynExitAction>(&window);
    window.addAction(exit);
    exit->trigger();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ActionTest, AFailureIsShownAndRetriedOnlyOnRetry)
{
    struct Case {
        const char* Name;
        int Failures;
        TMsgDlgButtons Buttons;
        QVector<int> Answers;
        int ExpectedRuns;
        int ExpectedBoxes;
    };
    // In the last row, run 1 fails and shows a box, mrRetry starts run 2, and that succeeds: two
    // runs, one box. In the third row every run fails, so each of the three has its box until
    // mrCancel ends it.
    const Case cases[] = {
        {"default OK reports once", 5, mbOK, {mrOk}, 1, 1},
        {"Cancel ends", 5, mbRetry | mbCancel, {mrCancel}, 1, 1},
        {"Retry runs again until Cancel", 5, mbRetry | mbCancel, {mrRetry, mrRetry, mrCancel}, 3, 3},
        {"Retry that succeeds", 1, mbRetry | mbCancel, {mrRetry}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TFailingAction> action(NewAction<TFailingAction>(nullptr));
        action->FFailures = c.Failures;
        // The setter is skipped for mbOK so that the first row checks the default buttons.
        if (c.Buttons != mbOK)
            action->SetErrorButtons(c.Buttons);
        MessageBoxSpy spy(c.Answers);
        // The result is true in every row, even when the last run failed, so it does not tell
        // whether the command succeeded.
        EXPECT_TRUE(action->Execute());
        EXPECT_EQ(action->Runs, c.ExpectedRuns);
        ASSERT_EQ(spy.Boxes.size(), c.ExpectedBoxes);
        for (const TRecordedBox& box : spy.Boxes) {
            EXPECT_EQ(box.Text, "Cannot do it");
            EXPECT_EQ(box.Type, TMsgDlgType::mtError);
            EXPECT_EQ(box.Buttons, c.Buttons);
        }
    }
}

TEST_F(ActionTest, AFailureOfAnotherKindIsNotCaught)
{
    class TThrowing : public TwynAction {
    public:
        using TwynAction::TwynAction;

    protected:
        // An Exception thrown from this same hook becomes a message box, while this type has to
        // pass through Execute to the caller.
        void DoExecute() override { throw std::runtime_error("not ours"); }
    };
    std::unique_ptr<TThrowing> action(NewAction<TThrowing>(nullptr));
    EXPECT_THROW(action->Execute(), std::runtime_error);
}

TEST_F(ActionTest, UpdateAppliesTheGettersInOrder)
{
    std::unique_ptr<TRecordingAction> action(NewAction<TRecordingAction>(nullptr));
    // Qt ignores setChecked(true) on an action that is not checkable, so this has to precede the
    // pass.
    action->setCheckable(true);
    action->Calls.clear();
    EXPECT_TRUE(action->Update());
    EXPECT_EQ(action->Calls, QStringList({"Caption", "Enabled", "Checked", "Visible", "ImageIndex", "ShortCut"}));
    EXPECT_EQ(action->text(), "Recorded");
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(action->GetImageIndex(), 7);
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

    // The same values again still run every getter.
    action->Calls.clear();
    action->Update();
    EXPECT_EQ(action->Calls.size(), 6);

    // Changing the fields does nothing to the action until Update runs the getters again.
    action->Enabled = false;
    action->Visible = false;
    action->Checked = false;
    action->Update();
    EXPECT_FALSE(action->isEnabled());
    EXPECT_FALSE(action->isVisible());
    EXPECT_FALSE(action->isChecked());
}

TEST_F(ActionTest, ADisabledCommandDoesNothing)
{
    std::unique_ptr<TRecordingAction> action(NewAction<TRecordingAction>(nullptr));
    action->trigger();
    EXPECT_EQ(action->Runs, 1);

    // Disabled by its getter since the last pass: Execute refreshes first and stops.
    action->Enabled = false;
    // True comes back although the command did not run, so callers cannot take it as proof of a
    // run.
    EXPECT_TRUE(action->Execute());
    EXPECT_EQ(action->Runs, 1);
    action->trigger();
    EXPECT_EQ(action->Runs, 1);
}

TEST_F(ActionTest, StateIsRefreshedWhenIdleAndBeforeAMenuOpens)
{
    std::unique_ptr<TRecordingAction> action(NewAction<TRecordingAction>(nullptr));
    action->Caption = QStringLiteral("First");
    RunEventLoopUntilIdle();
    EXPECT_EQ(action->text(), "First");

    // A pass that changes nothing lets the loop sleep instead of waking it again.
    action->Calls.clear();
    QEventLoop loop;
    QTimer::singleShot(200, &loop, &QEventLoop::quit);
    loop.exec();
    // One pass logs six getters, so size / 6 is the number of full passes. Up to five are accepted
    // in 200 ms; a pass that woke the loop each time would give far more.
    EXPECT_LE(action->Calls.size() / 6, 5);

    QMenu menu;
    menu.addAction(action.get());
    UpdateActionsBeforeShow(&menu);
    // The event loop does not run after this change, so only the refresh on aboutToShow can bring
    // the new caption across.
    action->Caption = QStringLiteral("Second");
    Q_EMIT menu.aboutToShow();
    EXPECT_EQ(action->text(), "Second");
}

TEST_F(ActionTest, AdditionalActionIsDroppedWhenItIsDestroyed)
{
    std::unique_ptr<TwynAction> action(NewAction<TwynAction>(nullptr));
    auto other = std::make_unique<QAction>();
    action->SetAdditionalAction(other.get());
    EXPECT_EQ(action->GetAdditionalAction(), other.get());
    other.reset();
    EXPECT_EQ(action->GetAdditionalAction(), nullptr);
}

// An About box that records its showing and destruction, and may fail.
struct TAboutRecord {
    int Shown = 0;
    quint32 Timer = 0;
    bool Destroyed = false;
    bool Fail = false;
};
// The form is created and freed inside Execute, where the test holds no pointer to it, so its
// traces are kept outside the object.
TAboutRecord gAbout;

class TRecordingAboutForm : public TwynAboutForm {
public:
    using TwynAboutForm::TwynAboutForm;
    ~TRecordingAboutForm() override { gAbout.Destroyed = true; }
    int ShowModal(quint32 ATimer) override
    {
        // Showing and timer are recorded before the throw, so a failing box counts as shown too.
        ++gAbout.Shown;
        gAbout.Timer = ATimer;
        if (gAbout.Fail)
            throw Exception(QStringLiteral("No box today"));
        return mrOk;
    }
};

TEST_F(ActionTest, AboutNeedsARegisteredBoxAndFreesIt)
{
    std::unique_ptr<TwynAboutAction> about(NewAction<TwynAboutAction>(nullptr));
    EXPECT_EQ(about->text(), "About");
    EXPECT_EQ(about->shortcut(), QKeySequence(Qt::Key_F1));

    gAbout = {};
    about->Update();
    EXPECT_FALSE(about->isEnabled());
    about->Execute();
    EXPECT_EQ(gAbout.Shown, 0);

    SetAboutFormClass([](QWidget* owner) -> TwynAboutForm* { return new TRecordingAboutForm(owner); });
    about->SetTimer(3000);
    // No Update call follows the registration: Execute has to notice the new class and enable the
    // action by itself.
    about->Execute();
    EXPECT_TRUE(about->isEnabled());
    EXPECT_EQ(gAbout.Shown, 1);
    EXPECT_EQ(gAbout.Timer, 3000u);
    EXPECT_TRUE(gAbout.Destroyed);

    // A box that fails to show is still freed, and the failure reported once.
    gAbout = {};
    // Fail is set after the reset, which would clear it.
    gAbout.Fail = true;
    MessageBoxSpy spy;
    about->Execute();
    EXPECT_TRUE(gAbout.Destroyed);
    ASSERT_EQ(spy.Boxes.size(), 1);
    EXPECT_EQ(spy.Boxes[0].Text, "No box today");
}

} // namespace
