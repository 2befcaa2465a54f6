// The window as the user meets it every day: panes that stay where they are put, the
// menus' mnemonics and shortcuts, the language menu and the recent files.

#include "app/LodestarMainFormUnit.h"
#include "app/PListOptions.h"
#include "browse/PListShellList.h"
#include "platform/gui/AddressCombo.h"
#include "platform/gui/MenuMnemonics.h"
#include "platform/wynLang.h"
#include "support/BPlistBuilder.h"
#include "support/MessageBoxSpy.h"
#include "support/TestFiles.h"
#include "support/WindowTest.h"
#include "views/PListFindBar.h"
#include "views/PListHexViewer.h"
#include "views/PListTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// { Name = "Lodestar" }
QByteArray SmallDocument()
{
    BPlistBuilder b;
    b.Add(b.Dict({1}, {2}));
    b.Add(BPlistBuilder::Ascii("Name"));
    b.Add(BPlistBuilder::Ascii("Lodestar"));
    return b.Build();
}

class WindowMenus : public TWindowTest {
protected:
    QString SmallFile(const QString& AName = QStringLiteral("small.plist"))
    {
        const QString file = Dir.filePath(AName);
        WriteFile(file, SmallDocument());
        return file;
    }
};

// The menus of the bar and their submenus, each as it is about to open.
QList<QMenu*> OpenedMenus(TLodestarForm& AWindow)
{
    QList<QMenu*> menus;
    for (QAction* title : AWindow.menuBar()->actions())
        menus << title->menu();
    for (int i = 0; i < menus.size(); ++i) {
        Q_EMIT menus[i]->aboutToShow();
        for (QAction* action : menus[i]->actions()) {
            if (action->menu())
                menus << action->menu();
        }
    }
    return menus;
}

QStringList ItemTexts(const QMenu* AMenu)
{
    QStringList texts;
    for (const QAction* action : AMenu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    return texts;
}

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

// Every item of every menu has a mnemonic of its own, in each language of the table.
TEST_F(WindowMenus, EveryMenuItemHasAMnemonicOfItsOwnInEveryLanguage)
{
    TLodestarForm window(RulesFile());
    for (const qint32 langId : {1033, 1031, 3082, 1036, 1041, 1049}) {
        SetLanguage(langId);
        QList<QList<QAction*>> groups{window.menuBar()->actions()};
        for (QMenu* menu : OpenedMenus(window)) {
            if (menu->objectName() != QStringLiteral("FileRecentMenu")) // numbered instead
                groups << menu->actions();
        }
        for (const QList<QAction*>& group : groups) {
            QSet<QChar> letters;
            for (const QAction* action : group) {
                if (action->isSeparator())
                    continue;
                const QChar letter = MnemonicOf(action->text());
                EXPECT_FALSE(letter.isNull()) << langId << ": " << action->text().toStdString();
                EXPECT_FALSE(letters.contains(letter)) << langId << ": " << action->text().toStdString();
                letters.insert(letter);
            }
        }
    }
}

TEST_F(WindowMenus, AltVThenSTurnsTheSignatureFilterOn)
{
    TLodestarForm window(RulesFile());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_FALSE(window.GetShellList()->GetSignatureFilter());
    QTest::keyClick(&window, Qt::Key_V, Qt::AltModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), QStringLiteral("ViewMenuItem"));
    QTest::keyClick(menu, Qt::Key_S);
    EXPECT_TRUE(window.GetShellList()->GetSignatureFilter());
    EXPECT_EQ(window.GetAction(QStringLiteral("FileExitAction"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

// Alt+D goes to the address bar, as in file managers, in every language, and each menu
// opens with its own letter from anywhere in the window, the find bar's field too: the
// menu bar's mnemonics leave the window's Alt keys alone (German's "Datei" takes another
// letter than D), and the find bar's option keys answer only inside the bar.
TEST_F(WindowMenus, AltKeysOfTheWindowAndOfTheMenuBarNeverClash)
{
    TLodestarForm window(RulesFile(), nullptr, false);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(window.OpenPath(SmallFile()));
    window.GetAction(QStringLiteral("EditFindAction"))->trigger();
    auto* bar = window.findChild<TPListFindBar*>();
    ASSERT_TRUE(bar->isVisible());
    QWidget* list = window.GetShellList();
    QLineEdit* address = window.GetShellCombo()->lineEdit();
    for (const qint32 langId : {1033, 1031, 3082, 1036, 1041, 1049}) {
        SCOPED_TRACE(langId);
        SetLanguage(langId);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_D, Qt::AltModifier);
        EXPECT_TRUE(address->hasFocus());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        for (QWidget* from : {list, static_cast<QWidget*>(bar->GetField())}) {
            for (QAction* title : window.menuBar()->actions()) {
                SCOPED_TRACE(title->text().toStdString());
                const QKeySequence mnemonic = QKeySequence::mnemonic(title->text());
                ASSERT_EQ(mnemonic.count(), 1);
                from->setFocus();
                // With its text: QTest makes none for a Cyrillic key.
                QTest::sendKeyEvent(QTest::Click, from, mnemonic[0].key(), QString(QChar(mnemonic[0].key()).toLower()),
                                    Qt::AltModifier);
                QWidget* popup = QApplication::activePopupWidget();
                EXPECT_EQ(popup, title->menu());
                if (popup)
                    popup->close();
            }
        }
        // Outside the bar its option keys do nothing.
        list->setFocus();
        QTest::keyClick(list, Qt::Key_C, Qt::AltModifier);
        EXPECT_FALSE(bar->GetMatchCaseBox()->isChecked());
    }
    SetLanguage(1033);
}

// View > Language switches at once and is kept as LangID; a stored LangID the table does
// not have (0 on a first start, or any other) keeps English.
TEST_F(WindowMenus, TheLanguageMenuSwitchesAtOnceAndIsKept)
{
    {
        TLodestarForm window(RulesFile());
        QMenu* languages = window.findChild<QMenu*>(QStringLiteral("ViewLanguageMenu"));
        ASSERT_NE(languages, nullptr);
        Q_EMIT languages->aboutToShow();
        QStringList names;
        for (const QString& text : ItemTexts(languages))
            names << StripMnemonic(text);
        EXPECT_EQ(names, (QStringList{"English", "Deutsch", "Español", "Français", "日本語", "Русский"}));
        UpdateAllActions();
        EXPECT_TRUE(languages->actions().at(0)->isChecked());
        languages->actions().at(1)->trigger();
        EXPECT_EQ(StripMnemonic(window.menuBar()->actions().at(0)->text()), QStringLiteral("Datei"));
        UpdateAllActions();
        EXPECT_TRUE(languages->actions().at(1)->isChecked());
        EXPECT_FALSE(languages->actions().at(0)->isChecked());
        EXPECT_EQ(Options()->GetLangID(), 1031);
    }
    const std::pair<qint32, const char*> starts[] = {{1031, "Datei"}, {0, "File"}, {12345, "File"}, {1049, "Файл"}};
    for (const auto& [langId, file] : starts) {
        Restart();
        Options()->SetLangID(langId);
        TLodestarForm window(RulesFile());
        EXPECT_EQ(StripMnemonic(window.menuBar()->actions().at(0)->text()), QString::fromUtf8(file)) << langId;
    }
}

// File > Open recent holds the last ten files opened, most recent first, across starts;
// one gone since says so and leaves the list.
TEST_F(WindowMenus, OpenRecentKeepsTheLastTenFiles)
{
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files << SmallFile(QStringLiteral("doc%1 & co.plist").arg(i));
    {
        TLodestarForm window(RulesFile());
        for (const QString& file : files)
            ASSERT_TRUE(window.OpenPath(file));
        ASSERT_TRUE(window.OpenPath(files[5])); // again: to the top
    }
    Restart();
    QStringList expected{files[5], files[11], files[10], files[9], files[8], files[7], files[6], files[4], files[3], files[2]};
    EXPECT_EQ(Options()->GetRecentFiles(), expected);

    TLodestarForm window(RulesFile(), nullptr, false);
    QMenu* recent = window.findChild<QMenu*>(QStringLiteral("FileRecentMenu"));
    ASSERT_NE(recent, nullptr);
    EXPECT_TRUE(recent->menuAction()->isEnabled());
    Q_EMIT recent->aboutToShow();
    const QStringList items = ItemTexts(recent);
    ASSERT_EQ(items.size(), 11);
    EXPECT_TRUE(items[0].startsWith(QStringLiteral("&1  "))) << items[0].toStdString();
    EXPECT_TRUE(items[0].endsWith(QStringLiteral("doc5 && co.plist"))) << items[0].toStdString();
    EXPECT_TRUE(items[9].startsWith(QStringLiteral("1&0  "))) << items[9].toStdString();
    EXPECT_EQ(items[10], QStringLiteral("&Clear list"));

    recent->actions().at(2)->trigger();
    EXPECT_EQ(window.GetSource()->GetPListFileName(), files[10]);
    ASSERT_TRUE(QFile::remove(files[9]));
    Q_EMIT recent->aboutToShow();
    {
        MessageBoxSpy boxes;
        recent->actions().at(3)->trigger();
        ASSERT_EQ(boxes.Boxes.size(), 1);
        EXPECT_TRUE(boxes.Boxes[0].Text.contains(files[9]));
    }
    Q_EMIT recent->aboutToShow();
    EXPECT_EQ(ItemTexts(recent).size(), 10);
    EXPECT_TRUE(ItemTexts(recent).at(0).endsWith(QStringLiteral("doc10 && co.plist")));
    recent->actions().last()->trigger(); // Clear list
    EXPECT_FALSE(recent->menuAction()->isEnabled());
}

TEST_F(WindowMenus, ReloadReadsTheFileAgain)
{
    const QString file = SmallFile();
    TLodestarForm window(RulesFile());
    QAction* reload = window.GetAction(QStringLiteral("FileReloadAction"));
    ASSERT_NE(reload, nullptr);
    EXPECT_EQ(reload->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    UpdateAllActions();
    EXPECT_FALSE(reload->isEnabled());
    ASSERT_TRUE(window.OpenPath(file));
    BPlistBuilder b;
    b.Add(b.Dict({1}, {2}));
    b.Add(BPlistBuilder::Ascii("Name"));
    b.Add(BPlistBuilder::Ascii("Reloaded"));
    WriteFile(file, b.Build());
    UpdateAllActions();
    ASSERT_TRUE(reload->isEnabled());
    reload->trigger();
    EXPECT_EQ(window.GetPListTree()->GetCellText(1, 2), QStringLiteral("Reloaded"));
}

TEST_F(WindowMenus, TheOpenDialogOffersPropertyListsFirst)
{
    TLodestarForm window(RulesFile());
    window.show();
    QStringList filters;
    QTimer::singleShot(0, &window, [&filters] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                filters = dialog->nameFilters();
                dialog->reject();
            }
        }
    });
    window.GetAction(QStringLiteral("FileOpenAction"))->trigger();
    EXPECT_EQ(filters, (QStringList{"Property lists (*.plist *.bplist *.strings *.xml)", "All files (*)"}));
}
