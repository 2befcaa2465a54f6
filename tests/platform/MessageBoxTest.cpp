// The real message box, closed by the test as soon as it shows.

#include "platform/gui/MessageBox.h"
#include "support/ShownAsText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

TEST(MessageBox, ShowsTextFromFilesAsPlainText)
{
    // An empty handler leaves MessageDlg to open the real box.
    SetMessageBoxHandler({});
    for (const QString& text : kMarkupTexts) {
        const QString message = QStringLiteral("Cannot open file \"/tmp/%1\".").arg(text);
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        QTimer closer;
        // MessageDlg blocks in the box's own event loop, so only a timer running there can close
        // it. It polls until the box is the active modal window, and copies the format and text
        // before the click ends the box.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                closer.stop();
                format = box->textFormat();
                shown = box->text();
                box->buttons().first()->click();
            }
        });
        closer.start(10);
        EXPECT_EQ(MessageDlg(message, TMsgDlgType::mtError, mbOK), mrOk);
        EXPECT_EQ(format, Qt::PlainText);
        EXPECT_EQ(shown, message);
    }
}
