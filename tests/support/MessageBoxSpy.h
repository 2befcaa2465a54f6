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
    ~MessageBoxSpy()
    {
        SetMessageBoxHandler([](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            ADD_FAILURE() << "unexpected message box: " << text.toStdString();
            return int(mrOk);
        });
    }
    MessageBoxSpy(const MessageBoxSpy&) = delete;
    MessageBoxSpy& operator=(const MessageBoxSpy&) = delete;

    QVector<TRecordedBox> Boxes;

private:
    QVector<int> FAnswers;
};
