// File > Export...: the open document written as XML or JSON to another file, atomically,
// never over the open file.

#include "app/PListExportAction.h"

#include "support/BPlistBuilder.h"
#include "support/EnglishTextsTest.h"
#include "views/PListSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened apart from one that is empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// Only a void function may use ASSERT_TRUE, and a failure there leaves just this helper, so the
// calling test runs on. The file is flushed and closed when the local QFile goes out of scope.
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
    // The numbers are object indexes in the order of the Add calls: object 0 is the dictionary,
    // its key is object 1 ("k") and its value object 2 (1).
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
    const QString hardLink = dir.filePath(QStringLiteral("second name.plist"));
    // A hard link has its own path and is no symbolic link, so resolving names cannot tie it to
    // the open file; only the identity of the file itself can.
    ASSERT_EQ(::link(QFile::encodeName(open).constData(), QFile::encodeName(hardLink).constData()), 0);
    for (const QString& name : {open, dir.filePath(QStringLiteral("./open.plist")), dir.filePath(QStringLiteral("link.plist")),
                                hardLink}) {
        try {
            action->Export(name, TPListFormat::Xml);
            // Reached only when Export returns without throwing. The failure is not fatal, so the
            // remaining names are still tried.
            ADD_FAILURE() << "exported over " << name.toStdString();
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetMessage(), QStringLiteral("The open file cannot be overwritten: choose another name."));
        }
    }
    // The bytes are compared with the built ones because a refusal that came after the file was
    // truncated would still give the right message.
    EXPECT_EQ(ReadAll(open), binary);
}

TEST_F(ExportActionTest, TheProposedNameFollowsTheTypeAndIsNeverTheOpenFile)
{
    QTemporaryDir dir;
    const QString prefsXml = dir.filePath(QStringLiteral("prefs.xml"));
    const QString prefsJson = dir.filePath(QStringLiteral("prefs.json"));
    const QString archive = dir.filePath(QStringLiteral("archive.v2.plist"));
    // The files have to be on disk, since the proposal depends on what is there: prefs.json
    // already exists when it is proposed for the open prefs.xml.
    for (const QString& name : {prefsXml, prefsJson, archive})
        WriteAll(name, "<plist/>");
    // Only the last suffix is exchanged, so archive.v2.plist keeps its ".v2". "-export" is added
    // when the exchange would give the open file back, also when that file is spelled with "./".
    const struct {
        QString Open;
        TPListFormat Format;
        const char* Proposed;
    } cases[] = {
        {archive, TPListFormat::Xml, "archive.v2.xml"},
        {archive, TPListFormat::Json, "archive.v2.json"},
        {prefsXml, TPListFormat::Xml, "prefs-export.xml"},
        {prefsXml, TPListFormat::Json, "prefs.json"}, // another file: the dialog asks before replacing it
        {prefsJson, TPListFormat::Json, "prefs-export.json"},
        {dir.filePath(QStringLiteral("./prefs.xml")), TPListFormat::Xml, "prefs-export.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TPListExportAction::ProposedFileName(c.Open, c.Format), dir.filePath(QLatin1String(c.Proposed)))
            << c.Open.toStdString();

    // Taken export names are passed over.
    WriteAll(dir.filePath(QStringLiteral("prefs-export.xml")), "taken");
    // With prefs.xml open, the plain name is the open file, "-export" and "-export-2" are taken,
    // and the count arrives at 3.
    WriteAll(dir.filePath(QStringLiteral("prefs-export-2.xml")), "taken");
    EXPECT_EQ(TPListExportAction::ProposedFileName(prefsXml, TPListFormat::Xml), dir.filePath(QStringLiteral("prefs-export-3.xml")));
}

TEST_F(ExportActionTest, AFailedWriteSaysWhyAndLeavesTheTargetAsItWas)
{
    QTemporaryDir dir;
    const QString open = dir.filePath(QStringLiteral("open.plist"));
    BPlistBuilder b;
    b.Add(b.Array({1}));
    // 3 MiB of data becomes about 4 MiB of base64 in XML, well beyond the 1 MiB limit set further
    // down.
    b.Add(BPlistBuilder::Data(QByteArray(3 << 20, 'z')));
    WriteAll(open, b.Build());
    TPListSource source;
    auto* action = NewAction<TPListExportAction>(&source);
    action->SetSource(&source);
    source.SetPListFileName(open);

    // A device is written into, never replaced; a full one says so.
    struct stat full {};
    // The device is not there on every system, so this part is skipped where it is missing.
    if (::stat("/dev/full", &full) == 0 && S_ISCHR(full.st_mode)) {
        try {
            action->Export(QStringLiteral("/dev/full"), TPListFormat::Xml);
            ADD_FAILURE() << "a write to /dev/full succeeded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.GetMessage(), QStringLiteral("Cannot create file \"/dev/full\". No space left on device"));
        }
        // Asked again after the export: a temporary file renamed over the device would have left a
        // regular file here.
        ASSERT_EQ(::stat("/dev/full", &full), 0);
        EXPECT_TRUE(S_ISCHR(full.st_mode));
    }

    // A file that cannot grow as far as the document: the system's reason, the old file.
    const QString target = dir.filePath(QStringLiteral("out.xml"));
    WriteAll(target, "old");
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 1 << 20;
    // By default this signal ends the process. When it is ignored, the write that passes the limit
    // fails with an error that can be reported.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // Stays empty if Export does not throw, which makes the comparison below fail.
    QString message;
    try {
        action->Export(target, TPListFormat::Xml);
    } catch (const Exception& e) {
        message = e.GetMessage();
    }
    // The limit and the signal handler belong to the whole process, so both are put back before
    // anything is checked or any other file is written.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(message, QStringLiteral("Cannot create file \"%1\". File too large").arg(target));
    EXPECT_EQ(ReadAll(target), QByteArray("old"));
    // Hidden files are listed too, so a temporary file left behind by the failed write would show
    // up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"open.plist", "out.xml"}));
}
