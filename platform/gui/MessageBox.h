#pragma once
// Modal message boxes, and the hook that replaces them in tests so that no test ever
// waits on a box nobody will close.

#include <QString>
#include <QtGlobal>

#include <functional>

class QWidget;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

// Buttons of a box, as a set of flags.
enum TMsgDlgBtn : quint32 {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
};
using TMsgDlgButtons = quint32;

// What closed a modal window or box.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

// Shows a modal box of the given type with the given buttons (OK when none) and returns
// the button that closed it; closing the box without a button gives Cancel when the box
// has one, otherwise the first button. AParent places it; nullptr centres it on the
// active window.
int MessageDlg(const QString& AText, TMsgDlgType AType, TMsgDlgButtons AButtons, QWidget* AParent = nullptr);

// Replaces every box with a call to the handler, which returns the answer. An empty
// handler brings the real boxes back.
using TMessageBoxHandler = std::function<int(const QString& AText, TMsgDlgType AType, TMsgDlgButtons AButtons)>;
void SetMessageBoxHandler(TMessageBoxHandler AHandler);

// Runs AWork where a user's action enters the program (a key, a click, a typed path)
// outside the menu commands: a failure in it is shown in an error box, as a command's
// failure is, instead of leaving the event handler; a silent abort shows nothing. True
// when AWork ended normally.
bool ReportFailures(const std::function<void()>& AWork, QWidget* AParent = nullptr);
