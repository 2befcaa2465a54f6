// Entry point of every test program: fixed regional formats, so renderings are
// predictable, and an application object for the Qt classes that want one.

#include "platform/FormatSettings.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SetFormatSettings(TFormatSettings::FixedFormats());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
