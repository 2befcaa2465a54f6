#pragma once
// Stands in for the message boxes while it lives: records every box and answers each
// with the next of the given results (the last one repeats). Afterwards an unexpected box
// fails the test again.

#include "platform/gui/MessageBox.h"

#include <gtest/gtest.h>

#include <QString>
#include <QVector>

#include <utility>

struct TRecordedBox {
    QString Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
};

// Outside a spy every box fails the test that shows it and is answered with its first
// button, so no test ever waits on one.
inline void FailOnMessageBoxes()
{
    SetMessageBoxHandler([](const QString& text, TMsgDlgType, TMsgDlgButtons buttons) {
        ADD_FAILURE() << "unexpected message box: " << text.toStdString();
        const std::pair<TMsgDlgBtn, TModalResult> answers[] = {
            {mbYes, mrYes}, {mbNo, mrNo}, {mbOK, mrOk}, {mbCancel, mrCancel},
            {mbAbort, mrAbort}, {mbRetry, mrRetry}, {mbIgnore, mrIgnore}};
        for (const auto& [button, result] : answers) {
            if (buttons & button)
                return int(result);
        }
        return int(mrOk);
    });
}

class MessageBoxSpy {
public:
    explicit MessageBoxSpy(QVector<int> answers = {mrOk}) : FAnswers(std::move(answers))
    {
        SetMessageBoxHandler([this](const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
            Boxes.append({text, type, buttons});
            const int i = qMin(int(Boxes.size()) - 1, int(FAnswers.size()) - 1);
            return i >= 0 ? FAnswers[i] : int(mrOk);
        });
    }
    ~MessageBoxSpy() { FailOnMessageBoxes(); }
    MessageBoxSpy(const MessageBoxSpy&) = delete;
    MessageBoxSpy& operator=(const MessageBoxSpy&) = delete;

    QVector<TRecordedBox> Boxes;

private:
    QVector<int> FAnswers;
};
