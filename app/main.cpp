// Lodestar: a viewer for binary property lists.
//
//   lodestar [FILE | FOLDER]
//
// Starts the program's units in their order, shows the main window and runs the event
// loop; the units shut down in the reverse order after the window is gone, and the
// settings are written last. A FILE is opened at start as if it had been clicked; a
// FOLDER is where browsing starts.

#include "app/JvwynSelfInfo.h"
#include "app/LodestarMainFormUnit.h"
#include "app/PListAboutFormUnit.h"
#include "app/PListLang.h"
#include "app/PListOptions.h"
#include "app/wynLang.h"
#include "browse/PListFilterFormUnit.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/gui/MessageBox.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

#include <cstdio>
#include <memory>

namespace {

void StartUnits()
{
    wynLangInitialize();
    JvwynSelfInfoInitialize();
    PListLangInitialize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        SetPrimaryScreenSize(screen->geometry().width(), screen->geometry().height());
    PListOptionsInitialize(QCoreApplication::applicationFilePath());
    PListFilterFormInitialize();
    PListAboutFormInitialize();
}

void StopUnits()
{
    PListOptionsFinalize();
    JvwynSelfInfoFinalize();
    wynLangFinalize();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lodestar"));
    QApplication::setDesktopFileName(QStringLiteral("lodestar"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lodestar.svg")));
    SetFormatSettings(TFormatSettings::FromSystemLocale());

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() > 1 || (arguments.size() == 1 && arguments[0].startsWith(QLatin1Char('-')))) {
        std::fprintf(stderr, "usage: lodestar [FILE | FOLDER]\n");
        return 2;
    }

    StartUnits();
    int result = 0;
    {
        std::unique_ptr<TLodestarForm> window;
        try {
            window = std::make_unique<TLodestarForm>();
        } catch (const Exception& error) {
            // The rules file is required: without it the program does not start.
            std::fprintf(stderr, "lodestar: %s\n", error.what());
            MessageDlg(error.GetMessage(), TMsgDlgType::mtError, mbOK);
            result = 1;
        }
        if (window) {
            window->show();
            if (!arguments.isEmpty() && !window->OpenPath(arguments[0]))
                MessageDlg(QStringLiteral("\"%1\" does not exist.").arg(arguments[0]), TMsgDlgType::mtError, mbOK);
            result = app.exec();
        }
    }
    StopUnits();
    return result;
}
