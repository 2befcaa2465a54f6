// Lodestar: a viewer for binary property lists.
//
//   lodestar [OPTION]... [FILE | FOLDER]
//
// Reads the command line before anything needs a display, starts the program's units in
// their order, shows the main window and runs the event loop; the units shut down in the
// reverse order after the window is gone, and the settings are written last. A FILE is
// opened at start as if it had been clicked; a FOLDER is where browsing starts. While a
// window runs on the same settings, a start hands it the FILE or FOLDER and ends, unless
// it is told --new-window.

#include "app/LodestarMainFormUnit.h"
#include "app/PListAboutFormUnit.h"
#include "app/PListLang.h"
#include "app/PListOptions.h"
#include "app/PListSingleInstance.h"
#include "app/PListUserFiles.h"
#include "browse/PListFilterFormUnit.h"
#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/JvwynSelfInfo.h"
#include "platform/gui/HexViewerAccessible.h"
#include "platform/gui/MessageBar.h"
#include "platform/gui/MessageBox.h"
#include "views/PListCompareAccessible.h"
#include "views/PListTreeAccessible.h"
#include "platform/wynLang.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

const char kUsage[] = "Usage: lodestar [OPTION]... [FILE | FOLDER]\n"
                      "Try 'lodestar --help' for more information.\n";

const char kHelp[] =
    "Usage: lodestar [OPTION]... [FILE | FOLDER]\n"
    "\n"
    "Browses folders and shows property lists as a tree of typed values. A FILE is\n"
    "opened at start as if it had been clicked; a FOLDER is where browsing starts.\n"
    "While Lodestar runs, a FILE or FOLDER opens in its window, which comes to the\n"
    "front, and this start ends.\n"
    "\n"
    "Options:\n"
    "  --new-window  start a window of its own even while another one runs (the two\n"
    "                then share the settings file: the one closed last saves it)\n"
    "  --help        print this help and exit\n"
    "  --version     print the version and exit\n"
    "  --            end of options (for a name that begins with '-')\n"
    "Qt's own options (-style, -platform, -reverse ...) are passed on to Qt.\n"
    "\n"
    "Settings: lodestar.config beside the program when its folder can be written,\n"
    "otherwise $XDG_CONFIG_HOME/lodestar/lodestar.config (~/.config/lodestar/ when\n"
    "XDG_CONFIG_HOME is not set).\n"
    "Highlight rules: $XDG_CONFIG_HOME/lodestar/rules.txt when it exists, otherwise\n"
    "rules.txt beside the program; Help > Highlight rules opens the one in use.\n"
    "\n"
    "Exit status: 0 after a normal end; 1 when the highlight rules cannot be read;\n"
    "2 for a bad command line.\n";

// Qt's own options, which QApplication takes out of the command line itself.
const char* const kQtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                           "qwindowgeometry", "qwindowicon", "qwindowtitle", "session",
                                           "display", "geometry", "style", "stylesheet", "qmljsdebugger"};
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

struct TCommandLine {
    enum { Run, Help, Version, Error } Action = Run;
    QString Path;      // the FILE or FOLDER to show, or empty
    QString ErrorText; // for Error
    bool NewWindow = false;
};

// Qt's own option at argv[i]: how many arguments it takes up (0 when it is none).
int QtOptionLength(int argc, char** argv, int i)
{
    const char* name = argv[i] + 1;
    if (*name == '-')
        ++name;
    const char* equals = std::strchr(name, '=');
    const size_t length = equals ? size_t(equals - name) : std::strlen(name);
    for (const char* option : kQtOptionsWithValue) {
        if (std::strlen(option) == length && std::strncmp(name, option, length) == 0)
            return equals || i + 1 >= argc ? 1 : 2;
    }
    for (const char* flag : kQtFlags) {
        if (!equals && std::strcmp(name, flag) == 0)
            return 1;
    }
    return 0;
}

TCommandLine ParseCommandLine(int argc, char** argv)
{
    TCommandLine line;
    QStringList paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            paths.append(QFile::decodeName(arg));
        } else if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            line.Action = TCommandLine::Help;
            return line;
        } else if (std::strcmp(arg, "--version") == 0) {
            line.Action = TCommandLine::Version;
            return line;
        } else if (std::strcmp(arg, "--new-window") == 0) {
            line.NewWindow = true;
        } else if (const int length = QtOptionLength(argc, argv, i)) {
            i += length - 1;
        } else {
            line.Action = TCommandLine::Error;
            line.ErrorText = QStringLiteral("unknown option '%1'").arg(QString::fromLocal8Bit(arg));
            return line;
        }
    }
    if (paths.size() > 1) {
        line.Action = TCommandLine::Error;
        line.ErrorText = QStringLiteral("one FILE or FOLDER at most");
        return line;
    }
    if (!paths.isEmpty()) {
        // A file manager may hand over a URL instead of a path.
        const QUrl url(paths[0]);
        line.Path = url.isLocalFile() ? url.toLocalFile() : paths[0];
    }
    return line;
}

void PrintError(const QString& text)
{
    std::fprintf(stderr, "lodestar: %s\n", text.toLocal8Bit().constData());
}

// SIGTERM and SIGINT end the event loop the way closing the window does, so a session
// that ends or a Ctrl+C in the terminal still saves the settings.
int gSignalPipe[2] = {-1, -1};

extern "C" void OnTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[1], &byte, 1);
}

void QuitOnTerminationSignals(QCoreApplication& app)
{
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char byte;
        while (::read(gSignalPipe[0], &byte, 1) > 0) {
        }
        // exit() rather than quit(): it also ends a message box shown before the main
        // event loop runs.
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void StartUnits()
{
    wynLangInitialize();
    JvwynSelfInfoInitialize();
    PListLangInitialize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        SetPrimaryScreenSize(screen->geometry().width(), screen->geometry().height());
    PListOptionsInitialize(QCoreApplication::applicationFilePath());
    PListFilterFormInitialize(Options() ? &Options()->GetFilterHistory() : nullptr);
    PListAboutFormInitialize();
    InstallHexViewerAccessible();
    InstallMessageBarAccessible();
    InstallPListTreeAccessible();
    InstallPListCompareAccessible();
}

void StopUnits()
{
    PListFilterFormFinalize();
    PListOptionsFinalize();
    JvwynSelfInfoFinalize();
    wynLangFinalize();
}

// The rules in use; raises, naming both places looked at, when there are none.
QString FindRulesFile()
{
    const QString executable = QCoreApplication::applicationFilePath();
    const QString rules = RulesFileName(executable);
    if (!QFileInfo::exists(rules))
        throw Exception(LangFormat(QStringLiteral("RulesMissing"), {UserRulesFileName(), DefaultRulesFileName(executable)}));
    return rules;
}

// A path given on the command line (the program's own, or a later start's) that cannot
// be opened: reported, and browsing starts near it.
void ReportPathNotFound(TLodestarForm& AWindow, const QString& APath)
{
    const QString text = LangFormat(QStringLiteral("FileNotFound"), {APath});
    PrintError(text);
    AWindow.StartNear(QFileInfo(APath).absoluteFilePath());
    MessageDlg(text, TMsgDlgType::mtError, mbOK, &AWindow);
}

} // namespace

int main(int argc, char** argv)
{
    const TCommandLine line = ParseCommandLine(argc, argv);
    switch (line.Action) {
    case TCommandLine::Help:
        std::fputs(kHelp, stdout);
        return 0;
    case TCommandLine::Version:
        std::printf("lodestar %s\n", LODESTAR_VERSION);
        return 0;
    case TCommandLine::Error:
        std::fprintf(stderr, "lodestar: %s\n%s", line.ErrorText.toLocal8Bit().constData(), kUsage);
        return 2;
    case TCommandLine::Run:
        break;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lodestar"));
#ifdef LODESTAR_APP_ID
    QApplication::setDesktopFileName(QStringLiteral(LODESTAR_APP_ID));
#endif
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/lodestar.svg")));
    QuitOnTerminationSignals(app);

    // A window on the same settings takes the path, and this start ends.
    TPListSingleInstance instance(TPListSingleInstance::ServerName(SettingsFileName(QCoreApplication::applicationFilePath())));
    const QString path = line.Path.isEmpty() ? QString() : QFileInfo(line.Path).absoluteFilePath();
    if (!line.NewWindow && instance.HandOver(path))
        return 0;
    SetFormatSettings(TFormatSettings::FromSystemLocale());

    StartUnits();
    int result = 0;
    {
        std::unique_ptr<TLodestarForm> window;
        try {
            // A path of its own replaces the last session's selection, which is not
            // loaded first: it may be large, or damaged.
            window = std::make_unique<TLodestarForm>(FindRulesFile(), nullptr, line.Path.isEmpty());
        } catch (const Exception& error) {
            // The rules file is required: without it the program does not start.
            PrintError(error.GetMessage());
            MessageDlg(error.GetMessage(), TMsgDlgType::mtError, mbOK);
            result = 1;
        }
        if (window) {
            window->show();
            if (!line.Path.isEmpty()) {
                // Once the window is up, so the box has it as its parent.
                QTimer::singleShot(0, window.get(), [&window, path = line.Path] {
                    if (!window->OpenPath(path))
                        ReportPathNotFound(*window, path);
                });
            }
            // Later starts hand their paths to this window (a second window of its own
            // choosing leaves the first one in charge).
            if (!line.NewWindow) {
                QObject::connect(&instance, &TPListSingleInstance::PathReceived, window.get(),
                                 [&window](const QString& APath) {
                                     window->BringToFront();
                                     // The start is answered at once; a box waits for
                                     // the user after that.
                                     if (!APath.isEmpty() && !window->OpenPath(APath))
                                         QTimer::singleShot(0, window.get(),
                                                            [&window, APath] { ReportPathNotFound(*window, APath); });
                                 });
                instance.Listen();
            }
            result = app.exec();
        }
    }
    StopUnits();
    return result;
}
