// The filter dialog with its history in the settings, and the View menu's two commands
// driving a real file list: enabled states, check marks, OK, Cancel and the registration.

#include "app/PListLang.h"
#include "app/PListOptions.h"
#include "browse/PListFilterFormUnit.h"
#include "browse/PListShellList.h"
#include "platform/wynLang.h"
#include "support/EnglishTextsTest.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// These tests drive the real modal filter dialog, first alone and then through the two View menu
// actions on a real file list. The fixture starts the options in a temporary folder and hands the
// dialog a pointer to their filter history, so tests set and check the same list that the dialog
// uses. ShowModal and Execute do not return until the dialog closes, so each test queues its
// answer with AnswerNextDialog before it opens one.
class FilterForm : public EnglishTextsTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        PListOptionsInitialize(Dir.filePath(QStringLiteral("lodestar")));
        ASSERT_NE(Options(), nullptr);
        // The options own the history list, so they must exist before the dialog gets a pointer to
        // it.
        PListFilterFormInitialize(&Options()->GetFilterHistory());
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the dialog lets go of the history before the options that own it
        // are finalized.
        PListFilterFormFinalize();
        PListOptionsFinalize();
        RegisterFilterForm(nullptr);
    }

    // Returns a reference, so assigning to it replaces the contents of the very list the dialog
    // was given.
    QStringList& History() { return Options()->GetFilterHistory(); }

    QTemporaryDir Dir;
};

// While the next modal filter dialog is up: what it showed, then AAnswer acts on it.
struct TSeen {
    QString EditText;
    QStringList Items;
};
// Call this before the code that opens the dialog. ASeen may be null; otherwise it must live until
// the dialog has closed. Items are appended, so pass a fresh TSeen each time.
void AnswerNextDialog(TSeen* ASeen, std::function<void(TFilterForm&)> AAnswer)
{
    // The zero timer fires once an event loop runs, which is the dialog's own. This function has
    // returned by then, hence the captures by value.
    QTimer::singleShot(0, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* form = qobject_cast<TFilterForm*>(modal);
        if (!form) {
            ADD_FAILURE() << "no filter dialog is up";
            // Closing an unexpected modal window lets the blocked caller return, so the test fails
            // instead of hanging.
            if (modal)
                modal->close();
            return;
        }
        // Recorded before AAnswer runs, because the answer overwrites the edit text.
        if (ASeen) {
            ASeen->EditText = form->GetFilterEdit()->currentText();
            for (int i = 0; i < form->GetFilterEdit()->count(); ++i)
                ASeen->Items.append(form->GetFilterEdit()->itemText(i));
        }
        AAnswer(*form);
    });
}

std::function<void(TFilterForm&)> TypeAndOk(const QString& AText)
{
    return [AText](TFilterForm& form) {
        form.GetFilterEdit()->setEditText(AText);
        form.GetOkButton()->click();
    };
}

TEST_F(FilterForm, HistoryRules)
{
    // The whole typed text is one entry, neither split at semicolons nor trimmed, and it goes to
    // the front. In the third case "*.PLIST" replaces both "*.plist" and "*.PList", leaving
    // "*.PLIST", "*.txt".
    const struct {
        QStringList Before;
        QString Typed;
        QStringList After;
    } cases[] = {
        {{"*.plist"}, "*.plist;*.list", {"*.plist;*.list", "*.plist"}},
        {{"*.plist", "*.txt"}, "*.txt", {"*.txt", "*.plist"}},
        // One entry per mask list ignoring case, in the new letter case.
        {{"*.plist", "*.txt", "*.PList"}, "*.PLIST", {"*.PLIST", "*.txt"}},
        // An empty text leaves the history alone; nothing caps its length.
        {{"*.a", "*.b"}, "", {"*.a", "*.b"}},
        {{}, " *.x ", {" *.x "}},
    };
    for (const auto& c : cases) {
        History() = c.Before;
        TFilterForm form;
        // Passed in as the text to show first and, after OK, holds what was typed.
        QString filter = QStringLiteral("*");
        TSeen seen;
        AnswerNextDialog(&seen, TypeAndOk(c.Typed));
        EXPECT_EQ(form.ShowModal(filter), mrOk);
        EXPECT_EQ(seen.EditText, QStringLiteral("*"));
        // The starting "*" shows in the edit without becoming an entry of the drop-down list.
        EXPECT_EQ(seen.Items, c.Before);
        EXPECT_EQ(filter, c.Typed); // exactly as typed
        EXPECT_EQ(History(), c.After) << c.Typed.toStdString();
    }
}

TEST_F(FilterForm, CancelAndEscapeChangeNothing)
{
    // Both answers type a new mask first, so there is a change for the cancel to discard.
    const std::function<void(TFilterForm&)> answers[] = {
        [](TFilterForm& form) {
            form.GetFilterEdit()->setEditText(QStringLiteral("*.new"));
            form.GetCancelButton()->click();
        },
        [](TFilterForm& form) {
            form.GetFilterEdit()->setEditText(QStringLiteral("*.new"));
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&form, &escape);
        },
    };
    for (const auto& answer : answers) {
        History() = QStringList{QStringLiteral("*.plist")};
        TFilterForm form;
        // Differs from the typed text and from the history entry, so a value copied from either
        // would be noticed.
        QString filter = QStringLiteral("*.old");
        AnswerNextDialog(nullptr, answer);
        EXPECT_EQ(form.ShowModal(filter), mrCancel);
        EXPECT_EQ(filter, QStringLiteral("*.old"));
        EXPECT_EQ(History(), QStringList{QStringLiteral("*.plist")});
    }
}

TEST_F(FilterForm, EnterInTheEditAccepts)
{
    History() = QStringList{QStringLiteral("*.plist")};
    TFilterForm form;
    QString filter = QStringLiteral("*");
    AnswerNextDialog(nullptr, [](TFilterForm& form) {
        form.GetFilterEdit()->setEditText(QStringLiteral("*.bin"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // Sent to the combo box rather than the form, to cover Enter pressed while typing.
        QApplication::sendEvent(form.GetFilterEdit(), &enter);
        // If Enter left the dialog open, Cancel ends it so that ShowModal can return.
        if (form.isVisible()) {
            ADD_FAILURE() << "Enter did not accept the dialog";
            form.GetCancelButton()->click();
        }
    });
    EXPECT_EQ(form.ShowModal(filter), mrOk);
    EXPECT_EQ(filter, QStringLiteral("*.bin"));
    EXPECT_EQ(History(), (QStringList{QStringLiteral("*.bin"), QStringLiteral("*.plist")}));
}

// One running scenario: each step starts from the filter state the step before it left, so the
// order matters.
TEST_F(FilterForm, CommandsFollowTheList)
{
    QObject owner;
    auto* filterAction = NewAction<TPListFilterAction>(&owner);
    auto* signatureAction = NewAction<TPListSignatureFilterAction>(&owner);
    EXPECT_EQ(filterAction->text(), QStringLiteral("Use filter..."));
    EXPECT_EQ(signatureAction->text(), QStringLiteral("Use signature filter"));

    // Without a list neither is enabled.
    filterAction->Update();
    signatureAction->Update();
    EXPECT_FALSE(filterAction->isEnabled());
    EXPECT_FALSE(signatureAction->isEnabled());

    auto list = std::make_unique<TPListShellList>();
    // The temporary QFile creates an empty file and closes it at the end of the statement. It has
    // to exist before PathChanged reads the folder.
    QFile(Dir.filePath(QStringLiteral("a.plist"))).open(QIODevice::WriteOnly);
    list->PathChanged(Dir.path());
    filterAction->SetShellList(list.get());
    signatureAction->SetShellList(list.get());
    // Updates both actions before reading them, so the pair (filter, signature) reflects the list
    // as it is now.
    auto state = [&] {
        filterAction->Update();
        signatureAction->Update();
        return std::make_pair(filterAction->isChecked(), signatureAction->isChecked());
    };
    using TChecks = std::pair<bool, bool>;

    // The filter command needs a registered dialog.
    RegisterFilterForm(nullptr);
    // A list is set by now, so the missing dialog alone keeps the command disabled.
    filterAction->Update();
    EXPECT_FALSE(filterAction->isEnabled());
    PListFilterFormInitialize(&Options()->GetFilterHistory());
    EXPECT_EQ(state(), TChecks(false, false));
    EXPECT_TRUE(filterAction->isEnabled());
    EXPECT_TRUE(signatureAction->isEnabled());

    // OK with a mask list sets it, with "*" in the edit at first.
    TSeen seen;
    AnswerNextDialog(&seen, TypeAndOk(QStringLiteral("*.plist;*.list")));
    filterAction->Execute();
    EXPECT_EQ(seen.EditText, QStringLiteral("*"));
    EXPECT_EQ(list->GetFilter(), QStringLiteral("*.plist;*.list"));
    EXPECT_EQ(state(), TChecks(true, false));
    EXPECT_EQ(History().first(), QStringLiteral("*.plist;*.list"));

    // The signature command clears the masks.
    signatureAction->Execute();
    EXPECT_TRUE(list->GetSignatureFilter());
    EXPECT_EQ(list->GetFilter(), QStringLiteral("*"));
    EXPECT_EQ(state(), TChecks(false, true));

    // Cancel changes nothing.
    AnswerNextDialog(nullptr, [](TFilterForm& form) { form.GetCancelButton()->click(); });
    filterAction->Execute();
    EXPECT_EQ(state(), TChecks(false, true));

    // OK with the current masks turns the signature filter off.
    AnswerNextDialog(nullptr, TypeAndOk(QStringLiteral("*")));
    // The masks are already "*" here, so OK has to take effect even when the text equals the
    // current filter.
    filterAction->Execute();
    EXPECT_FALSE(list->GetSignatureFilter());
    EXPECT_EQ(state(), TChecks(false, false));

    // OK with an empty text shows every file and leaves the command unchecked.
    AnswerNextDialog(nullptr, TypeAndOk(QStringLiteral("*.txt")));
    filterAction->Execute();
    EXPECT_EQ(state(), TChecks(true, false));
    AnswerNextDialog(nullptr, TypeAndOk(QString()));
    filterAction->Execute();
    EXPECT_EQ(state(), TChecks(false, false));
    // The "*.txt" filter did not match a.plist; counting it again shows that an empty text means
    // every file, not none.
    EXPECT_EQ(list->GetItemCount(), 1);

    // A destroyed list is forgotten.
    list.reset();
    // Nobody called SetShellList(nullptr): the action drops its pointer by itself, so the Update
    // below does not touch a destroyed list.
    EXPECT_EQ(filterAction->GetShellList(), nullptr);
    filterAction->Update();
    EXPECT_FALSE(filterAction->isEnabled());
}

} // namespace
