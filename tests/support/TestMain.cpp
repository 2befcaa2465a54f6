// Entry point of every test program: fixed regional formats, so renderings are
// predictable, and an application object for the Qt classes that want one. Widget tests
// run on the offscreen platform unless told otherwise, and no test ever waits on a
// message box: an unexpected box fails the test and is answered with its first button.
// The widgets' accessible interfaces are installed as the program installs them.

#include "platform/FormatSettings.h"

#include <gtest/gtest.h>

#ifdef LODESTAR_TEST_WIDGETS
#include "platform/gui/HexViewerAccessible.h"
#include "platform/gui/MessageBar.h"
#include "support/MessageBoxSpy.h"
#include "views/PListCompareAccessible.h"
#include "views/PListTreeAccessible.h"
#include <QApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv)
{
#ifdef LODESTAR_TEST_WIDGETS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FailOnMessageBoxes();
    InstallHexViewerAccessible();
    InstallPListTreeAccessible();
    InstallMessageBarAccessible();
    InstallPListCompareAccessible();
#else
    QCoreApplication app(argc, argv);
#endif
    SetFormatSettings(TFormatSettings::FixedFormats());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
