// The window as the user meets it every day: panes that stay where they are put, the
// menus' mnemonics and shortcuts, the language menu and the recent files.

#include "app/LodestarMainFormUnit.h"
#include "app/PListLang.h"
#include "app/PListOptions.h"
#include "platform/JvwynSelfInfo.h"
#include "platform/wynLang.h"
#include "support/BPlistBuilder.h"
#include "support/TestFiles.h"
#include "views/PListFindBar.h"
#include "views/PListHexViewer.h"
#include "views/PListTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString RulesFile()
{
    return QStringLiteral(LODESTAR_SOURCE_DIR) + QStringLiteral("/rules.txt");
}

// { Name = "Lodestar" }
QByteArray SmallDocument()
{
    BPlistBuilder b;
    b.Add(b.Dict({1}, {2}));
    b.Add(BPlistBuilder::Ascii("Name"));
    b.Add(BPlistBuilder::Ascii("Lodestar"));
    return b.Build();
}

class WindowMenus : public ::testing::Test {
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
    void Restart()
    {
        SaveOptions();
        LoadOptions(&TPListOptions::Create, ConfigFile);
    }
    QString SmallFile(const QString& AName = QStringLiteral("small.plist"))
    {
        const QString file = Dir.filePath(AName);
        WriteFile(file, SmallDocument());
        return file;
    }

    QTemporaryDir Dir;
    QString ConfigFile;
};

QList<int> SplitterSizes(const TLodestarForm& AWindow)
{
    QList<int> sizes;
    for (const QSplitter* splitter : AWindow.findChildren<QSplitter*>())
        sizes += splitter->sizes();
    return sizes;
}

} // namespace

// Neither opening the find bar nor its longest message moves a splitter, even in a
// narrow window.
TEST_F(WindowMenus, TheFindBarNeverMovesThePanes)
{
    TLodestarForm window(RulesFile());
    ASSERT_TRUE(window.OpenPath(SmallFile()));
    window.resize(800, 600);
    window.show();
    QApplication::processEvents();
    const QList<int> before = SplitterSizes(window);

    TPListFindBar* bar = window.GetFindBar();
    bar->OpenBar();
    QApplication::processEvents();
    EXPECT_EQ(SplitterSizes(window), before);
    bar->GetRegExpBox()->setChecked(true);
    bar->GetField()->setText(QString(150, QLatin1Char('(')) + QStringLiteral("name"));
    QApplication::processEvents();
    EXPECT_EQ(SplitterSizes(window), before);
    bar->GetRegExpBox()->setChecked(false);
    bar->GetField()->setText(QStringLiteral("a"));
    QApplication::processEvents();
    EXPECT_EQ(SplitterSizes(window), before);
}

// On a first start the hex pane shows its lines whole, characters included; a layout
// from the settings is kept as it was.
TEST_F(WindowMenus, TheHexPaneShowsWholeLinesAtTheDefaultSize)
{
    {
        TLodestarForm window(RulesFile());
        window.show();
        QApplication::processEvents();
        EXPECT_GE(window.GetHexViewer()->width(), window.GetHexViewer()->WholeLineWidth());
    }
    Restart();
    Options()->GetMainFormSplitter1().SetWidth(300);
    Options()->GetMainFormSplitter2().SetWidth(200);
    TLodestarForm window(RulesFile());
    window.show();
    QApplication::processEvents();
    const QList<int> sizes = window.findChild<QSplitter*>(QStringLiteral("MainPanel"))->sizes();
    EXPECT_EQ(sizes.mid(0, 2), (QList<int>{200, 300}));
}
