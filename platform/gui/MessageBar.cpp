/*
 * Shows one message at a time in a tinted strip with an icon, selectable text and a close button.
 * ShowMessage stores the kind, from which the icon, the painted colours and the accessible
 * description all follow, then reveals the bar and alerts assistive technology if something
 * changed. Clear, also run by the close button, hides it again. The explicit hidden state decides
 * whether there is a message, so GetText and the change test both rely on isHidden.
 */
#include "platform/gui/MessageBar.h"

#include "platform/gui/AccessibleFactory.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolButton>

namespace {

constexpr int kIconSize = 22;
constexpr int kRadius = 4;

QAccessibleInterface* Factory(const QString&, QObject* AObject)
{
    // Null for other objects lets Qt go on to its other accessible factories.
    if (auto* bar = qobject_cast<TMessageBar*>(AObject))
        return new QAccessibleWidget(bar, QAccessible::AlertMessage);
    return nullptr;
}

} // namespace

void InstallMessageBarAccessible()
{
    InstallAccessibleFactory(&Factory);
}

TMessageBar::TMessageBar(QWidget* AParent) : QFrame(AParent)
{
    setObjectName(QStringLiteral("MessageBar"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 4, 6);
    layout->setSpacing(8);

    FIcon = new QLabel(this);
    FIcon->setFixedSize(kIconSize, kIconSize);
    FIcon->setAccessibleName(QString());
    layout->addWidget(FIcon, 0, Qt::AlignTop);

    FText = new QLabel(this);
    FText->setObjectName(QStringLiteral("MessageBarText"));
    FText->setTextFormat(Qt::PlainText);
    FText->setWordWrap(true);
    // Selectable with the mouse, so a message can be copied; the focus stays where it is.
    FText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FText->setFocusPolicy(Qt::NoFocus);
    FText->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(FText, 1);

    FClose = new QToolButton(this);
    FClose->setObjectName(QStringLiteral("MessageBarClose"));
    FClose->setAutoRaise(true);
    FClose->setIcon(QIcon::fromTheme(QStringLiteral("dialog-close"), style()->standardIcon(QStyle::SP_TitleBarCloseButton)));
    // Reachable with Tab, but a click on it leaves the focus where it was.
    FClose->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(FClose, 0, Qt::AlignTop);
    connect(FClose, &QToolButton::clicked, this, &TMessageBar::Clear);

    // Needs FClose to exist already; the two names are passed back to themselves, so only the
    // button's text changes.
    SetTexts(QStringLiteral("Close"), FErrorName, FInformationName);
    UpdateIcon();
    // An explicit hide keeps the bar hidden when its parent is shown.
    hide();
}

void TMessageBar::SetTexts(const QString& AClose, const QString& AError, const QString& AInformation)
{
    // Tool tips may be read as rich text, so markup characters in the caption are escaped.
    FClose->setToolTip(AClose.toHtmlEscaped());
    FClose->setAccessibleName(AClose);
    FErrorName = AError;
    FInformationName = AInformation;
    // Refreshes the description at once, so a bar already on show follows a change of language.
    setAccessibleDescription(FKind == TKind::Error ? FErrorName : FInformationName);
}

void TMessageBar::ShowMessage(TKind AKind, const QString& AText)
{
    // Compared before the fields are overwritten and the bar shown; afterwards the test could not
    // see a difference. Repeating the message on show raises no second alert.
    const bool changed = isHidden() || AKind != FKind || AText != FText->text();
    FKind = AKind;
    FText->setText(AText);
    setAccessibleName(AText);
    setAccessibleDescription(AKind == TKind::Error ? FErrorName : FInformationName);
    UpdateIcon();
    // The tint is painted by the bar itself, so a new kind needs a repaint even if the text stays
    // the same.
    update();
    show();
    if (changed) {
        // Sent after the name and description are set and the bar is shown, so a screen reader
        // that queries it finds the new message.
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

void TMessageBar::Clear()
{
    hide();
    FText->clear();
    setAccessibleName(QString());
}

QString TMessageBar::GetText() const
{
    // isHidden rather than isVisible: a message set while the parent window is not yet shown still
    // counts.
    return isHidden() ? QString() : FText->text();
}

QColor TMessageBar::KindColor() const
{
    return FKind == TKind::Error ? QColor(0xDA, 0x44, 0x53) : QColor(0x3D, 0xAE, 0xE9);
}

void TMessageBar::UpdateIcon()
{
    const QStyle::StandardPixmap standard =
        FKind == TKind::Error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation;
    const QIcon icon = QIcon::fromTheme(FKind == TKind::Error ? QStringLiteral("dialog-error")
                                                               : QStringLiteral("dialog-information"),
                                        style()->standardIcon(standard));
    FIcon->setPixmap(icon.pixmap(kIconSize, kIconSize));
}

void TMessageBar::paintEvent(QPaintEvent*)
{
    // The kind's colour over the window's, and a border in the colour itself.
    const QColor color = KindColor();
    QColor fill = palette().color(QPalette::Window);
    const qreal mix = 0.2;
    // Each channel is four fifths window and one fifth kind colour: on white, the error red's 218,
    // 68, 83 give about 248, 218, 221. A dark palette thus keeps a dark fill.
    fill.setRgbF(fill.redF() * (1 - mix) + color.redF() * mix, fill.greenF() * (1 - mix) + color.greenF() * mix,
                 fill.blueF() * (1 - mix) + color.blueF() * mix);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1));
    painter.setBrush(fill);
    // The one-pixel pen is centred on the outline, so half a pixel of inset keeps the border whole
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void TMessageBar::changeEvent(QEvent* AEvent)
{
    QFrame::changeEvent(AEvent);
    // The label holds a finished pixmap that would not follow a new style or palette by itself.
    if (AEvent->type() == QEvent::StyleChange || AEvent->type() == QEvent::PaletteChange)
        UpdateIcon();
}
