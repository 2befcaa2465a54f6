#pragma once
// The base of main-window tests: the language table laid down, the version record up,
// and the settings in a temporary folder, which Restart writes and reads again as the
// program does at exit and at start.

#include "app/PListLang.h"
#include "app/PListOptions.h"
#include "platform/JvwynSelfInfo.h"
#include "platform/wynLang.h"

#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The repository's default highlight rules.
inline QString RulesFile()
{
    return QStringLiteral(LODESTAR_SOURCE_DIR) + QStringLiteral("/rules.txt");
}

class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        wynLangFinalize();
        wynLangInitialize();
        PListLangInitialize();
        JvwynSelfInfoInitialize();
        ConfigFile = Dir.filePath(QStringLiteral("lodestar.config"));
        LoadOptions(&TPListOptions::Create, ConfigFile);
    }
    void TearDown() override
    {
        SaveOptions();
        JvwynSelfInfoFinalize();
        wynLangFinalize();
    }

    // Writes the settings as the program does at exit and reads them back as at start.
    void Restart()
    {
        SaveOptions();
        LoadOptions(&TPListOptions::Create, ConfigFile);
    }

    QTemporaryDir Dir;
    QString ConfigFile;
};
