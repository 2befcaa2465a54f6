/*
 * Builds the About box, fills its labels once from the version record and the language texts, and
 * registers it as the box the program shows. The constructor first gives some labels a design
 * text, then replaces it in guarded steps, and measures the layout only when all texts are in
 * place. OK and Escape both end in the button's click handler, while the timer closes the window
 * instead.
 */
#include "app/PListAboutFormUnit.h"

#include "platform/FormatSettings.h"
#include "platform/gui/JvwynForm.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <climits>

namespace {

// The client area of the box's design; a larger desktop font may widen it, never shrink it.
constexpr int kClientWidth = 333;
constexpr int kClientHeight = 192;

// Runs one filling step; a failure leaves the label with its design text.
template <class Step>
void Guarded(Step step)
{
    // Catches everything, because one unreadable version value should not keep the whole box from
    // opening.
    try {
        step();
    } catch (...) {
    }
}

QLabel* NewLinkLabel(QWidget* AParent, const QString& AName)
{
    auto label = new QLabel(AParent);
    label->setObjectName(AName);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // With this set to true QLabel would open links itself and not emit linkActivated, and the
    // handler below would never run.
    label->setOpenExternalLinks(false);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& url) { QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)); });
    return label;
}

// Shows AText as a link to AUrl, or hides the label when AText is empty.
void SetLink(QLabel* ALabel, const QString& AText, const QString& AUrl)
{
    // Both values go into one arg call, which fills the markers in a single pass. In a chain of
    // calls, a "%2F" inside the address could be taken for the second marker.
    ALabel->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(AUrl.toHtmlEscaped(), AText.toHtmlEscaped()));
    ALabel->setVisible(!AText.isEmpty());
}

} // namespace

TAboutForm::TAboutForm(QWidget* AOwner) : TwynAboutForm(AOwner)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    NameLabel = new QLabel(QStringLiteral("Lodestar"), this);
    NameLabel->setObjectName(QStringLiteral("NameLabel"));
    QFont nameFont = NameLabel->font();
    nameFont.setBold(true);
    // Scales the desktop font by 16/11: 11 points become 16, and 9 become about 13.1.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 16.0 / 11.0);
    NameLabel->setFont(nameFont);
    VersionLabel = new QLabel(QStringLiteral("Version"), this);
    VersionLabel->setObjectName(QStringLiteral("VersionLabel"));
    BuildLabel = new QLabel(QStringLiteral("BuildTime"), this);
    BuildLabel->setObjectName(QStringLiteral("BuildLabel"));
    WebSiteLabel = NewLinkLabel(this, QStringLiteral("WebSiteLabel"));
    EmailLabel = NewLinkLabel(this, QStringLiteral("EmailLabel"));
    OkButton = new QPushButton(this);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    OkButton->setMinimumSize(75, 25);
    connect(OkButton, &QPushButton::clicked, this, [this] { done(mrOk); });

    // Plain text keeps a name or version that contains markup characters from being read as rich
    // text.
    for (QLabel* label : {NameLabel, VersionLabel, BuildLabel})
        label->setTextFormat(Qt::PlainText);

    setWindowTitle(LangText(QStringLiteral("About")));
    Guarded([this] { NameLabel->setText(GetProductName()); });
    Guarded([this] { VersionLabel->setText(GetFileVersion()); });
    Guarded([this] {
        QString text = LangText(QStringLiteral("AboutBuildTime"));
        text.replace(QLatin1String("%s"), DateTimeToStr(GetBuildTime()));
        BuildLabel->setText(text);
    });
    FWebSiteUrl = LangText(QStringLiteral("URLMainPage")) + LangText(QStringLiteral("URLHomePage"));
    SetLink(WebSiteLabel, FWebSiteUrl, FWebSiteUrl);
    const QString email = LangText(QStringLiteral("URLSupportEMail"));
    // The address always starts with "mailto:" and is never empty, so SetLink decides on the
    // e-mail text whether to hide the label.
    FEmailUrl = QStringLiteral("mailto:") + email;
    SetLink(EmailLabel, email, FEmailUrl);
    OkButton->setText(LangText(QStringLiteral("ButtonOk")));

    // The design's rows: name, version and build time at the top, the links in the
    // middle, the button at the bottom; every control centred on its own width.
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 15);
    layout->setSpacing(3);
    layout->addWidget(NameLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(2);
    layout->addWidget(VersionLabel, 0, Qt::AlignHCenter);
    layout->addWidget(BuildLabel, 0, Qt::AlignHCenter);
    layout->addStretch(3);
    layout->addWidget(WebSiteLabel, 0, Qt::AlignHCenter);
    layout->addWidget(EmailLabel, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    layout->addWidget(OkButton, 0, Qt::AlignHCenter);

    // Takes the larger value for each side: a layout that asks for 360 x 180 gives a box of 360 x
    // 192. This has to follow the texts and precede the centring, which depends on the final size.
    setFixedSize(QSize(kClientWidth, kClientHeight).expandedTo(layout->sizeHint()));
    CenterWindowOnMonitor(this);
}

int TAboutForm::ShowModal(quint32 ATimer)
{
    if (ATimer != 0) {
        auto timer = new QTimer(this);
        // QTimer takes an int, so values above INT_MAX are cut down to it; a plain cast could turn
        // them negative.
        timer->setInterval(int(qMin<quint32>(ATimer, quint32(INT_MAX))));
        connect(timer, &QTimer::timeout, this, &QWidget::close);
        timer->start();
    }
    return TwynAboutForm::ShowModal(ATimer);
}

void TAboutForm::keyPressEvent(QKeyEvent* AEvent)
{
    // The OK button is also the cancel button: Escape closes with OK.
    if (AEvent->key() == Qt::Key_Escape && AEvent->modifiers() == Qt::NoModifier) {
        // Clicks the button so that Escape takes the same way out as OK. With a modifier held, the
        // key goes to the base class.
        OkButton->click();
        return;
    }
    TwynAboutForm::keyPressEvent(AEvent);
}

// Has to run before the About box is first asked for. The function registered here creates a new
// box on each call, so its texts are read afresh each time.
void PListAboutFormInitialize()
{
    SetAboutFormClass([](QWidget* AOwner) -> TwynAboutForm* { return new TAboutForm(AOwner); });
}
