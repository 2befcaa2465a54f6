#include "platform/gui/MessageBox.h"

#include "platform/Exceptions.h"
#include "platform/ShownText.h"
#include "platform/wynLang.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <new>

namespace {

TMessageBoxHandler& Handler()
{
    static TMessageBoxHandler handler;
    return handler;
}

struct TButtonInfo {
    TMsgDlgBtn Button;
    TModalResult Result;
    const char* LangKey;
    QMessageBox::ButtonRole Role;
};

// In the order the box shows them.
const TButtonInfo kButtons[] = {
    {mbYes, mrYes, "ButtonYes", QMessageBox::YesRole},
    {mbNo, mrNo, "ButtonNo", QMessageBox::NoRole},
    {mbOK, mrOk, "ButtonOk", QMessageBox::AcceptRole},
    {mbCancel, mrCancel, "ButtonCancel", QMessageBox::RejectRole},
    {mbAbort, mrAbort, "ButtonAbort", QMessageBox::RejectRole},
    {mbRetry, mrRetry, "ButtonRetry", QMessageBox::AcceptRole},
    {mbIgnore, mrIgnore, "ButtonIgnore", QMessageBox::AcceptRole},
};

QMessageBox::Icon IconOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

QString CaptionOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning: return QStringLiteral("Warning");
    case TMsgDlgType::mtError: return QStringLiteral("Error");
    case TMsgDlgType::mtInformation: return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation: return QStringLiteral("Confirm");
    }
    return QString();
}

} // namespace

void SetMessageBoxHandler(TMessageBoxHandler AHandler)
{
    Handler() = std::move(AHandler);
}

int MessageDlg(const QString& AText, TMsgDlgType AType, TMsgDlgButtons AButtons, QWidget* AParent)
{
    if (AButtons == 0)
        AButtons = mbOK;
    if (Handler())
        return Handler()(AText, AType, AButtons);

    QMessageBox box(IconOf(AType), CaptionOf(AType), HeadAndTailText(AText, kShownTextChars), QMessageBox::NoButton,
                    AParent ? AParent : QApplication::activeWindow());
    // The text may hold a file name or a value from a file: never markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* first = nullptr;
    QPushButton* escape = nullptr;
    for (const TButtonInfo& info : kButtons) {
        if (!(AButtons & info.Button))
            continue;
        QPushButton* button = box.addButton(LangText(QLatin1String(info.LangKey)), info.Role);
        button->setProperty("modalResult", int(info.Result));
        if (!first)
            first = button;
        if (info.Button == mbCancel || (!escape && info.Role == QMessageBox::RejectRole))
            escape = button;
    }
    box.setTextFormat(Qt::PlainText); // file names in the text are data, never markup
    box.setDefaultButton(first);
    box.setEscapeButton(escape ? escape : first);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        clicked = escape ? escape : first;
    return clicked->property("modalResult").toInt();
}

bool ReportFailures(const std::function<void()>& AWork, QWidget* AParent)
{
    try {
        AWork();
        return true;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        MessageDlg(e.GetMessage(), TMsgDlgType::mtError, mbOK, AParent);
    } catch (const std::bad_alloc&) {
        MessageDlg(OutOfMemoryMessage(), TMsgDlgType::mtError, mbOK, AParent);
    } catch (const std::exception& e) {
        MessageDlg(QString::fromLocal8Bit(e.what()), TMsgDlgType::mtError, mbOK, AParent);
    }
    return false;
}
