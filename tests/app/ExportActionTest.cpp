// File > Export...: the open document written as XML or JSON to another file, atomically,
// never over the open file.

#include "app/PListExportAction.h"

#include "support/BPlistBuilder.h"
#include "support/EnglishTextsTest.h"
#include "views/PListSource.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class ExportActionTest : public EnglishTextsTest {};

} // namespace

TEST_F(ExportActionTest, WritesTheOpenDocumentButNeverOverIt)
{
    QTemporaryDir dir;
    const QString open = dir.filePath(QStringLiteral("open.plist"));
    BPlistBuilder b;
    b.Add(b.Dict({1}, {2}));
    b.Add(BPlistBuilder::Ascii("k"));
    b.Add(BPlistBuilder::Int(1));
    const QByteArray binary = b.Build();
    WriteAll(open, binary);

    TPListSource source;
    auto* action = NewAction<TPListExportAction>(&source);
    action->SetSource(&source);
    action->Update();
    EXPECT_FALSE(action->isEnabled()); // nothing open
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    EXPECT_EQ(action->text(), QStringLiteral("Export..."));

    source.SetPListFileName(open);
    action->Update();
    EXPECT_TRUE(action->isEnabled());

    const QString json = dir.filePath(QStringLiteral("out.json"));
    action->Export(json, TPListFormat::Json);
    EXPECT_EQ(ReadAll(json), QByteArray("{\n  \"k\": 1\n}\n"));
    const QString xml = dir.filePath(QStringLiteral("out.xml"));
    action->Export(xml, TPListFormat::Xml);
    EXPECT_TRUE(ReadAll(xml).contains("<key>k</key>\n\t<integer>1</integer>"));

    // The open file, by any name, is refused and left alone.
    QFile::link(open, dir.filePath(QStringLiteral("link.plist")));
    for (const QString& name : {open, dir.filePath(QStringLiteral("./open.plist")), dir.filePath(QStringLiteral("link.plist"))}) {
        try {
            action->Export(name, TPListFormat::Xml);
            ADD_FAILURE() << "exported over " << name.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetMessage(), QStringLiteral("The open file cannot be overwritten: choose another name."));
        }
    }
    EXPECT_EQ(ReadAll(open), binary);
}
