/*
 * Checks the about box against fixed inputs instead of the running program's own data. The fixture
 * installs a fake version reader and a language provider, so each TAboutForm a test builds takes
 * its name, version and link texts from globals that the test can change first. Those globals are
 * read while the box is built or the language is set, so a test changes them before either step.
 * Tests that need a modal box go through one helper, which acts from inside the event loop and
 * returns the modal result.
 */
#include "app/PListAboutFormUnit.h"
#include "platform/FormatSettings.h"
#include "platform/wynLang.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>

namespace {

QString gProductName = QStringLiteral("Lodestar");

// Answers two names with fixed texts and any other name with a null string, so the labels can be
// compared with literals.
QString FakeVersionInfo(const QString& name)
{
    if (name == "ProductName")
        return gProductName;
    if (name == "FileVersion")
        return QStringLiteral("1.2.3.4");
    return QString();
}

// A language table that gives the link keys texts while FWithLinks is set.
bool gWithLinks = false;
// Ignores the language id, so the links get the same texts in each pass over the table. With the
// flag off it writes nothing, and the link labels stay hidden.
void LinkProvider(qint32)
{
    if (!gWithLinks)
        return;
    SetLangText(QStringLiteral("URLMainPage"), QStringLiteral("https://example.org"));
    SetLangText(QStringLiteral("URLHomePage"), QStringLiteral("/lodestar"));
    SetLangText(QStringLiteral("URLSupportEMail"), QStringLiteral("support@example.org"));
}

class AboutBoxTest : public ::testing::Test {
protected:
    // Finalizing first drops whatever an earlier test left in the table. Initializing selects the
    // system language, so the explicit 1033 is what makes the English texts independent of the
    // machine.
    void SetUp() override
    {
        wynLangFinalize();
        wynLangInitialize();
        RegisterLangProvider(&LinkProvider);
        SetLanguage(1033);
        SetVersionInfoReader(&FakeVersionInfo);
    }
    // The globals outlive a test, so each one goes back to its default here.
    // StartUpRegistersTheBox depends on the form class being null when it begins.
    void TearDown() override
    {
        gWithLinks = false;
        gProductName = QStringLiteral("Lodestar");
        SetVersionInfoReader(nullptr);
        SetAboutFormClass(nullptr);
        wynLangFinalize();
    }
};

// Receives the URLs the box asks the desktop to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public Q_SLOTS:
    // Must be a slot, because QDesktopServices finds the handler method by its name at run time.
    void Open(const QUrl& url) { Opened << url; }
};

// Shows the box modally and runs AWhileOpen from the event loop once it is open; a
// safety timer ends a box that would otherwise stay open, with Abort.
int ShowModalAnd(TAboutForm& ABox, quint32 ATimer, std::function<void()> AWhileOpen = {})
{
    // A zero timer fires only once an event loop runs, which here is the one inside ShowModal.
    if (AWhileOpen)
        QTimer::singleShot(0, &ABox, AWhileOpen);
    // The box is the timer's context object, so a timer still pending when the test ends dies with
    // the box. No test expects mrAbort, so a box that failed to close shows up as a wrong result
    // and not as a hang.
    QTimer::singleShot(5000, &ABox, [&ABox] { ABox.done(mrAbort); });
    return ABox.ShowModal(ATimer);
}

TEST_F(AboutBoxTest, ShowsNameVersionAndBuildTimeWithTheEnglishTable)
{
    TAboutForm box;
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.GetNameLabel()->text(), "Lodestar");
    EXPECT_EQ(box.GetVersionLabel()->text(), "1.2.3.4");
    // The expected text is built from the same GetBuildTime call, as the build time differs from
    // one build to the next.
    EXPECT_EQ(box.GetBuildLabel()->text(), "Build time " + DateTimeToStr(GetBuildTime()));
    EXPECT_EQ(box.GetOkButton()->text(), "Ok");
    EXPECT_TRUE(box.GetOkButton()->isDefault());
    // The box is never shown in this test, so isVisible would be false for every label. isHidden
    // tells an explicitly hidden label from one that merely waits for its parent.
    EXPECT_TRUE(box.GetWebSiteLabel()->isHidden());
    EXPECT_TRUE(box.GetEmailLabel()->isHidden());
    EXPECT_EQ(box.size(), QSize(333, 192));
}

TEST_F(AboutBoxTest, LinksAppearWhenTheTableGivesThemTexts)
{
    gWithLinks = true;
    // SetUp filled the table with the flag off. Setting the language again reruns the provider,
    // and the box built next finds the link texts.
    SetLanguage(1033);
    TAboutForm box;
    EXPECT_FALSE(box.GetWebSiteLabel()->isHidden());
    EXPECT_FALSE(box.GetEmailLabel()->isHidden());
    EXPECT_EQ(box.GetWebSiteUrl(), "https://example.org/lodestar");
    EXPECT_EQ(box.GetEmailUrl(), "mailto:support@example.org");
    // The angle brackets pin the match to the visible text between the tags, so the mail label
    // must show the bare address without "mailto:".
    EXPECT_TRUE(box.GetWebSiteLabel()->text().contains(">https://example.org/lodestar<"));
    EXPECT_TRUE(box.GetEmailLabel()->text().contains(">support@example.org<"));

    // Activating a link hands its URL to the desktop.
    UrlRecorder recorder;
    // The handlers apply to the whole process while the recorder is a local, so both are removed
    // before the recorded list is checked.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "Open");
    Q_EMIT box.GetWebSiteLabel()->linkActivated(box.GetWebSiteUrl());
    Q_EMIT box.GetEmailLabel()->linkActivated(box.GetEmailUrl());
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    EXPECT_EQ(recorder.Opened,
              QList<QUrl>({QUrl("https://example.org/lodestar"), QUrl("mailto:support@example.org")}));
}

TEST_F(AboutBoxTest, ALongNameStaysCentred)
{
    gProductName = QStringLiteral("Lodestar, the viewer of binary property lists");
    TAboutForm box;
    // The layout of a box that was never shown has not placed its widgets yet; activating it gives
    // the labels real geometry.
    box.layout()->activate();
    const QRect name = box.GetNameLabel()->geometry();
    EXPECT_GT(name.width(), 200);
    // QRect::right() is left + width - 1, so left + right + 1 is twice the centre and equals the
    // box width when centred. In a box 333 wide, a label 250 wide at 41 ends at 290 and gives 332;
    // the tolerance of 1 allows for that rounding.
    EXPECT_LE(std::abs((name.left() + name.right() + 1) - box.width()), 1);
    const QRect button = box.GetOkButton()->geometry();
    EXPECT_LE(std::abs((button.left() + button.right() + 1) - box.width()), 1);
}

TEST_F(AboutBoxTest, BuildTimeAtMidnightShowsTheDateAlone)
{
    // 2020-06-15 is day 43997.
    struct Case {
        TDateTime Value;
        const char* Text;
    };
    // The whole part counts days from 1899-12-30 and the fraction is the time of day. 13:45:30 is
    // 49530 seconds, or 49530 / 86400 of a day; a zero fraction drops the time from the text.
    const Case cases[] = {
        {43997.0, "2020-06-15"},
        {43997.0 + (13 * 3600 + 45 * 60 + 30) / 86400.0, "2020-06-15 13:45:30"},
        {0.0, "1899-12-30"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateTimeToStr(c.Value), c.Text) << c.Value;
}

TEST_F(AboutBoxTest, TimerClosesTheBoxWithCancel)
{
    TAboutForm box;
    QElapsedTimer clock;
    clock.start();
    // The box's own 300 ms timer must win over the helper's five seconds, which would give
    // mrAbort.
    EXPECT_EQ(ShowModalAnd(box, 300), mrCancel);
    EXPECT_GE(clock.elapsed(), 250); // the timer, not an immediate close (timers may fire a little early)
}

TEST_F(AboutBoxTest, WithoutATimerTheUserCloses)
{
    struct Case {
        const char* Name;
        std::function<void(TAboutForm&)> Close;
        int Result;
    };
    // Escape counts as OK here, unlike the usual QDialog reject, while closing the window counts
    // as Cancel. A timer of 0 means that the box does not close by itself.
    const Case cases[] = {
        {"OK button", [](TAboutForm& box) { box.GetOkButton()->click(); }, mrOk},
        {"Escape",
         [](TAboutForm& box) {
             // sendEvent delivers at once and does not take ownership, so the event can live on
             // the stack and the box needs no keyboard focus.
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QCoreApplication::sendEvent(&box, &escape);
         },
         mrOk},
        {"close box", [](TAboutForm& box) { box.close(); }, mrCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TAboutForm box;
        EXPECT_EQ(ShowModalAnd(box, 0, [&] { c.Close(box); }), c.Result);
    }
}

TEST_F(AboutBoxTest, StartUpRegistersTheBox)
{
    ASSERT_EQ(GetAboutFormClass(), nullptr);
    PListAboutFormInitialize();
    ASSERT_NE(GetAboutFormClass(), nullptr);
    // The registered class is a callable that returns a new box as its base type. The cast below
    // proves that it is this program's box.
    std::unique_ptr<TwynAboutForm> box(GetAboutFormClass()(nullptr));
    EXPECT_NE(dynamic_cast<TAboutForm*>(box.get()), nullptr);
}

} // namespace

#include "AboutBoxTest.moc"
