// The file-name row: the middle ellipsis as a function of the font's metrics, the URL
// rule, and the row's use of the width left after its prefix.

#include "platform/gui/JvwynFileNameLabel2.h"
#include "support/QtPrinters.h"
#include "support/ShownAsText.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

namespace {

// The size in pixels keeps the glyphs independent of the screen's DPI, and the style hint asks for
// another monospaced font when the named family is absent. The path cases count in equal character
// cells, so a proportional font would change which letters survive.
QFont TestFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(10);
    return font;
}

QFontMetrics Metrics() { return QFontMetrics(TestFont()); }

int Width(const QString& text) { return Metrics().horizontalAdvance(text); }

TEST(FileNameLabel, IsHttpUrl)
{
    // The scheme is matched without regard to case, and the two slashes after the colon are
    // required, so "http:relative" is refused.
    const struct {
        const char* Text;
        bool Expected;
    } cases[] = {
        {"http://example.com/a/b.plist", true},
        {"HTTPS://example.com/", true},
        {"ftp://example.com/a", false},
        {"file:///home/a.plist", false},
        {"/home/user/a.plist", false},
        {"http:relative", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsHttpUrl(QString::fromUtf8(c.Text)), c.Expected) << c.Text;
}

TEST(FileNameLabel, PathEllipsisKeepsStartAndFileName)
{
    const QString path = QStringLiteral("/home/user/Library/Preferences/com.example.app.plist");
    const QString tail = QStringLiteral("/com.example.app.plist");
    // The path has 52 characters, 22 of them in the tail. One pixel less than its full width
    // leaves 51 whole cells: the tail takes 22 and the dots 3, so 26 characters of the start
    // remain, ending in "Prefere".
    const struct {
        int Width;
        QString Expected;
    } cases[] = {
        {Width(path), path},                                         // fits: unchanged
        {Width(path) - 1, QStringLiteral("/home/user/Library/Prefere...") + tail},
        {Width(QStringLiteral("/h...") + tail), QStringLiteral("/h...") + tail},
        {Width(QStringLiteral("...") + tail), QStringLiteral("...") + tail},
        // Narrower than the file name: as much of its end as fits.
        {Width(QStringLiteral("...app.plist")), QStringLiteral("...app.plist")},
        {0, QStringLiteral("...")},
    };
    for (const auto& c : cases) {
        const QString shortened = PathEllipsis(path, Metrics(), c.Width, QLatin1Char('/'));
        EXPECT_EQ(shortened, c.Expected) << "width " << c.Width;
        // The dots come back even at width 0, so the result is bound by the width only where the
        // dots themselves fit.
        if (c.Width >= Width(QStringLiteral("..."))) {
            EXPECT_LE(Width(shortened), c.Width);
        }
    }
}

TEST(FileNameLabel, UrlKeepsForwardSlashesAndLastSegment)
{
    const QString url = QStringLiteral("https://example.com/files/2024/archive/data.bplist");
    const int width = Width(QStringLiteral("https://ex...") + QStringLiteral("/data.bplist"));
    EXPECT_EQ(ShortenFileName(url, Metrics(), width), QStringLiteral("https://ex.../data.bplist"));
}

TEST(FileNameLabel, RowShortensInTheWidthLeftAfterItsPrefix)
{
    TJvwynFileNameLabel2 row;
    row.setFont(TestFont());
    EXPECT_EQ(row.height(), Metrics().height());

    const QString prefix = QStringLiteral("File: ");
    const QString path = QStringLiteral("/var/tmp/some/deep/folder/name.plist");
    row.SetPrefix(prefix);
    row.SetCaption(path);
    // This makes 24 cells: the prefix takes 6 and leaves 18, exactly the shortened name.
    row.resize(Width(prefix) + Width(QStringLiteral("/var...") + QStringLiteral("/name.plist")), row.height());
    EXPECT_EQ(row.GetDisplayText(), QStringLiteral("/var.../name.plist"));

    // Widening brings the whole path back, so shortening must start from the stored caption and
    // not from the text last displayed.
    row.resize(Width(prefix + path), row.height());
    EXPECT_EQ(row.GetDisplayText(), path);
}

TEST(FileNameLabel, ToolTipShowsTheFileNameAsPlainText)
{
    TJvwynFileNameLabel2 row;
    for (const QString& text : kMarkupTexts) {
        const QString path = QStringLiteral("/tmp/") + text + QStringLiteral(".plist");
        row.SetCaption(path);
        // Qt guesses whether a tool tip is rich text, so a name containing markup is compared by
        // what the reader sees, not by the raw string.
        EXPECT_EQ(ShownAsText(row.toolTip()), path);
    }
}

} // namespace
