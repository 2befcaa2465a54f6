/*
 * Checks that the hex pane and the status bar show one selected property-list value, and that the
 * labels in the bar shorten long paths without losing them. A selection arrives either as a direct
 * call to OnSelectPListObject or through a tree the views are attached to, whose focused row they
 * then follow. The pane views the payload's own bytes, so the document must outlive what is shown.
 * The later tests need no document and cover panel geometry, eliding, tool tips and the copy
 * command.
 */
#include "views/PListHexViewer.h"
#include "views/PListStatusBar.h"

#include "app/PListLang.h"
#include "platform/Exceptions.h"
#include "platform/wynLang.h"
#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/ShownAsText.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A loaded document: a dictionary with a string, a Boolean, an array and a long data value.
class HexPane : public ::testing::Test {
protected:
    // The numbers given to Dict and Array are positions in the order of the Add calls, counted
    // from 0. Key 1 "Name" pairs with value 5 "Lodestar", key 4 "Blob" with value 8, and the
    // array's one entry is 9, the integer. An object inserted in the middle shifts the later
    // numbers, so the references must change with it.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        BPlistBuilder b;
        QByteArray blob;
        for (int i = 0; i < 400; ++i)
            blob.append(char(i * 7));
        b.Add(b.Dict({1, 2, 3, 4}, {5, 6, 7, 8}));
        b.Add(BPlistBuilder::Ascii("Name"));
        b.Add(BPlistBuilder::Ascii("Flag"));
        b.Add(BPlistBuilder::Ascii("List"));
        b.Add(BPlistBuilder::Ascii("Blob"));
        b.Add(BPlistBuilder::Ascii("Lodestar"));
        b.Add(BPlistBuilder::Bool(true));
        b.Add(b.Array({9}));
        b.Add(BPlistBuilder::Data(blob));
        b.Add(BPlistBuilder::Int(1));
        FileName = Dir.filePath(QStringLiteral("x.plist"));
        QFile file(FileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(b.Build());
        file.close();
        Doc.LoadFromFile(FileName);
        Root = Doc.GetRoot();
        ASSERT_EQ(Root->GetCount(), 4);
    }

    // Looks the value up by name, so the tests do not depend on the order of the entries. The
    // pointer is borrowed from Doc; an unknown name gives nullptr.
    TwynPListObject* Child(const QString& name) const
    {
        for (int i = 0; i < Root->GetCount(); ++i) {
            if (Root->GetItems(i)->GetNameAsString() == name)
                return Root->GetItems(i);
        }
        return nullptr;
    }

    QTemporaryDir Dir;
    QString FileName;
    TwynPList Doc;
    TwynPListRootObject* Root = nullptr;
};

// The status bar as the main window sets it up: a label in panel 0, a narrow panel 1.
struct TWindowStatusBar {
    TWindowStatusBar()
    {
        Bar.SetPanelCount(2);
        Bar.SetPanelWidth(1, 50);
        Bar.SetPanelControl(0, Label);
    }
    TPListStatusBar Bar;
    TStatusLabel* Label = new TStatusLabel; // owned by the bar once placed
};

// Compares addresses, not contents, so an equal copy would fail. This is how the tests prove that
// the pane views the document's bytes instead of duplicating them.
bool SameBytes(QByteArrayView a, QByteArrayView b) { return a.data() == b.data() && a.size() == b.size(); }

} // namespace

// One pane and one bar go through the cases in turn, so a case also checks that the one before it
// left nothing behind: after the 400 bytes of "Blob" the root dictionary must bring the size back
// to 0.
TEST_F(HexPane, PaneAndStatusBarShowTheSelectedValue)
{
    TPListHexViewer pane;
    TWindowStatusBar status;
    const QString prefix = FileName + QStringLiteral("\\Dictionary:");
    const struct {
        const char* what;
        TwynPListObject* object;
        // Kept apart from the size because a Boolean has a stream of length 0, while an array has
        // no stream at all.
        bool hasStream;
        qsizetype size;
        QString path;
    } cases[] = {
        {"string", Child("Name"), true, 8, prefix + "\\AnsiString:Name"},
        {"Boolean: an empty dump", Child("Flag"), true, 0, prefix + "\\Boolean:Flag"},
        {"array: no payload, the path still shown", Child("List"), false, 0, prefix + "\\Array:List"},
        {"data", Child("Blob"), true, 400, prefix + "\\Data:Blob"},
        {"the root dictionary", Root, false, 0, prefix},
        {"no value", nullptr, false, 0, QString()},
    };
    for (const auto& c : cases) {
        pane.OnSelectPListObject(c.object);
        status.Bar.OnSelectPListObject(c.object);
        EXPECT_EQ(pane.HasStream(), c.hasStream) << c.what;
        EXPECT_EQ(pane.GetStream().size(), c.size) << c.what;
        if (c.hasStream) {
            EXPECT_TRUE(SameBytes(pane.GetStream(), c.object->GetData()->GetStream())) << c.what << ": the payload's own bytes";
        }
        EXPECT_EQ(status.Label->property("text").toString(), c.path) << c.what;
        // Panel 0 holds a control, so the path goes to the label and the bar's own text stays
        // empty.
        EXPECT_EQ(status.Bar.GetSimpleText(), QString()) << c.what;
    }
}

TEST_F(HexPane, StatusBarWithoutAPanelControlShowsThePathAsItsOwnText)
{
    TPListStatusBar bar;
    TwynPListObject* name = Child("Name");
    bar.OnSelectPListObject(name);
    EXPECT_EQ(bar.GetSimpleText(), name->GetPath()) << "no panels";
    bar.SetPanelCount(2);
    bar.OnSelectPListObject(Child("Flag"));
    EXPECT_EQ(bar.GetSimpleText(), Child("Flag")->GetPath()) << "panel 0 without a control";
    bar.OnSelectPListObject(nullptr);
    EXPECT_EQ(bar.GetSimpleText(), QString());
}

TEST_F(HexPane, PaneAndStatusBarFollowATree)
{
    // Held by pointer so that the test can destroy the tree while the pane and the bar still live.
    auto tree = std::make_unique<TPListTree>();
    tree->SetPList(&Doc);
    TPListHexViewer pane;
    TWindowStatusBar status;
    pane.SetTree(tree.get());
    status.Bar.SetTree(tree.get());
    EXPECT_FALSE(pane.HasStream()) << "no row focused";

    int blobRow = -1;
    for (int row = 0; row < tree->GetRowCount(); ++row) {
        if (tree->GetRowObject(row) == Child("Blob"))
            blobRow = row;
    }
    ASSERT_GE(blobRow, 0);
    // The height is kept far below what 400 bytes need, so that there is a range to scroll;
    // otherwise setValue(4) would be clamped.
    pane.resize(300, 80);
    pane.show();
    tree->SetFocusedCell(blobRow, 0);
    const QByteArrayView blob = Child("Blob")->GetData()->GetStream();
    EXPECT_TRUE(SameBytes(pane.GetStream(), blob));
    EXPECT_EQ(status.Label->property("text").toString(), Child("Blob")->GetPath());

    // Another column of the same row keeps the scroll position and the cursor.
    pane.verticalScrollBar()->setValue(4); // lines
    // One pixel down is the top visible line. With four lines of 16 bytes scrolled away it begins
    // at 4 * 16 = 64, the cursor position asserted below.
    const QPoint at(10 * pane.GetMetrics().CharWidth, 1);
    QMouseEvent move(QEvent::MouseMove, at, pane.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pane.viewport(), &move);
    ASSERT_EQ(pane.GetCursorPos(), 64);
    // The tree repeats the same object to its listeners on a column change, so the pane has to
    // recognise it and leave its position alone.
    tree->SetFocusedCell(blobRow, 2);
    EXPECT_EQ(pane.verticalScrollBar()->value(), 4);
    EXPECT_EQ(pane.GetCursorPos(), 64);

    // Leaving the tree empties the view; following it again shows the focused row at once.
    pane.SetTree(nullptr);
    EXPECT_FALSE(pane.HasStream());
    pane.SetTree(tree.get());
    EXPECT_TRUE(SameBytes(pane.GetStream(), blob));

    // A rebuild tells both none.
    tree->SetPList(&Doc);
    EXPECT_FALSE(pane.HasStream());
    EXPECT_EQ(status.Label->property("text").toString(), QString());

    // A tree destroyed first is dropped; the views empty and destroy cleanly afterwards.
    tree->SetFocusedCell(blobRow, 0);
    ASSERT_TRUE(pane.HasStream());
    tree.reset();
    // Both views must have let go of the tree by now, because their own destructors run later and
    // would otherwise reach for a dead object.
    EXPECT_EQ(pane.GetTree(), nullptr);
    EXPECT_EQ(status.Bar.GetTree(), nullptr);
    EXPECT_FALSE(pane.HasStream());
    EXPECT_EQ(status.Label->property("text").toString(), QString());
}

TEST(PanelStatusBar, LaysOutPanelsAndTheirControls)
{
    TPanelStatusBar bar;
    EXPECT_THROW(bar.GetPanelWidth(0), EListError);
    bar.SetPanelCount(2);
    auto* label = new QLabel(QStringLiteral("path"));
    bar.SetPanelControl(0, label);
    EXPECT_EQ(label->parentWidget(), &bar);
    EXPECT_EQ(bar.GetPanelControl(0), label);
    EXPECT_EQ(bar.GetPanelControl(1), nullptr);
    EXPECT_THROW(bar.SetPanelWidth(2, 10), EListError);

    // The window's handler: panel 1 keeps 50 pixels, panel 0 the rest.
    int resized = 0;
    // In a bar 400 pixels wide this gives panel 0 the first 350, so panel 1 starts at x = 350.
    QObject::connect(&bar, &TPanelStatusBar::Resized, [&] {
        ++resized;
        bar.SetPanelWidth(0, bar.width() - 50);
    });
    bar.resize(400, bar.sizeHint().height());
    bar.show();
    EXPECT_GE(resized, 1);
    EXPECT_EQ(bar.PanelRect(0), QRect(0, 0, 350, bar.height()));
    EXPECT_EQ(bar.PanelRect(1), QRect(350, 0, 50, bar.height()));
    EXPECT_TRUE(bar.PanelRect(0).contains(label->geometry()));
    EXPECT_GT(label->width(), 300);
    bar.SetPanelWidth(1, 10);
    // QRect::right() is x + width - 1, so the edge is 399. Taken literally, a width of 10 would
    // end the panel at 359.
    EXPECT_EQ(bar.PanelRect(1).right(), bar.width() - 1) << "the last panel runs to the edge";
}

// The label keeps two texts: the whole path, returned by text() and the property, and the
// shortened one handed to the base class. The qualified call QLabel::text() reads the second.
TEST(StatusLabel, ElidesALongPathInTheMiddleAndCopiesItWhole)
{
    TStatusLabel label;
    label.resize(120, label.sizeHint().height());
    label.show();
    const QString path = QStringLiteral("/home/user/a/long/folder/name/file.plist\\Dictionary:\\AnsiString:Name");
    label.setText(path);
    EXPECT_EQ(label.property("text").toString(), path);
    EXPECT_EQ(label.text(), path);
    const QString shown = label.QLabel::text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/h"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("e"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(shown), label.contentsRect().width());
    EXPECT_EQ(ShownAsText(label.toolTip()), path);
    label.CopyText();
    EXPECT_EQ(QApplication::clipboard()->text(), path);

    label.resize(label.fontMetrics().horizontalAdvance(path) + 10, label.height());
    EXPECT_EQ(label.QLabel::text(), path) << "room enough: shown whole";
    EXPECT_EQ(label.toolTip(), QString());
}

// Qt shows a tool tip as rich text when the string looks like markup, so tags in a file name would
// be interpreted. A width of 60 pixels forces the path to be cut, which is when the label sets a
// tool tip.
TEST(StatusLabel, ShowsPathsAsPlainText)
{
    TStatusLabel label;
    label.resize(60, label.sizeHint().height());
    label.show();
    for (const QString& text : kMarkupTexts) {
        const QString path = QStringLiteral("/home/user/") + text + QStringLiteral("\\Dictionary:\\AnsiString:") + text;
        label.setText(path);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(ShownAsText(label.toolTip()), path);
    }
}

TEST(StatusLabel, MeasuresTheBoundedEndsOfAHugePathAndCopiesItWhole)
{
    // The path of a value 90,000 levels deep, with a surrogate that has lost its pair.
    QString path = QStringLiteral("/data/deep.plist");
    for (int i = 0; i < 90000; ++i)
        path += QStringLiteral("\\Array:");
    path += QStringLiteral("\\AnsiString:end") + QChar(0xDC00);
    TStatusLabel label;
    label.resize(300, label.sizeHint().height());
    label.show();
    label.setText(path);
    EXPECT_EQ(label.text(), path);
    const QString shown = label.QLabel::text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/data"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0xDC00)));
    EXPECT_LE(label.sizeHint().width(), label.fontMetrics().horizontalAdvance(QString(1100, QLatin1Char('W'))));
    const QString tip = ShownAsText(label.toolTip());
    // Room for 1024 characters and an ellipsis, out of a path of 630,032.
    EXPECT_LE(tip.size(), 1025);
    EXPECT_TRUE(tip.startsWith(QStringLiteral("/data/deep.plist\\Array:")));

    label.CopyText();
    QString copied = path;
    // Text() above keeps the lone surrogate, but the clipboard receives the replacement character
    // in its place.
    copied.back() = QChar(QChar::ReplacementCharacter);
    EXPECT_EQ(QApplication::clipboard()->text(), copied);
}

TEST(StatusLabel, CopyCommandIsLocalised)
{
    wynLangInitialize();
    PListLangInitialize();
    SetLanguage(1031);
    TStatusLabel label;
    label.setText(QStringLiteral("/x.plist"));
    label.show();
    QStringList texts;
    // The menu runs its own event loop inside sendEvent, so this has to be queued first: it fires
    // in that loop, notes the entries and closes the menu, which lets sendEvent return. Without a
    // menu the list stays empty and the last check fails.
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (const QAction* action : menu->actions())
                texts << action->text();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), label.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&label, &event);
    wynLangFinalize();
    EXPECT_EQ(texts, QStringList{QStringLiteral("Kopieren")});
}
