/*
 * Shows the path of a tree's focused value, or a passing message in its place. The bar hands path
 * and detail to the control in panel 0 by property name, so it need not know the control's class;
 * the label turns each new text, size or font into a freshly elided text and tool tip. FPath keeps
 * the path while a message covers it, and the single-shot timer or the next focused value puts it
 * back.
 */
#include "views/PListStatusBar.h"

#include "platform/ShownText.h"
#include "platform/gui/PlainToolTip.h"
#include "platform/wynLang.h"
#include "plist/PListUnarchivedPList.h"
#include "plist/wynPList.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

TStatusLabel::TStatusLabel(QWidget* AParent)
    : QLabel(AParent)
{
    setTextFormat(Qt::PlainText);
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

void TStatusLabel::SetFullText(const QString& AText)
{
    if (AText == FFullText)
        return;
    FFullText = AText;
    UpdateShownText();
}

void TStatusLabel::SetDetail(const QString& ADetail)
{
    if (ADetail == FDetail)
        return;
    FDetail = ADetail;
    UpdateShownText();
}

void TStatusLabel::UpdateShownText()
{
    // A path can run to megabytes (a long key, a deep document): only its bounded ends are
    // measured and elided.
    const QString bounded = HeadAndTailText(FFullText);
    const QString shown = fontMetrics().elidedText(bounded, Qt::ElideMiddle, contentsRect().width());
    // QLabel's setText is named outright: this class's own would store the elided text as the full
    // one.
    QLabel::setText(shown);
    // A text that fits needs no tip, so a detail may stand there alone, without a leading line
    // break.
    QString tip = shown == FFullText ? QString() : bounded;
    if (!FDetail.isEmpty())
        tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + HeadAndTailText(FDetail);
    setToolTip(tip.isEmpty() ? QString() : PlainToolTip(tip));
}

void TStatusLabel::CopyText() const
{
    QApplication::clipboard()->setText(ReplaceUnpairedSurrogates(FFullText));
}

QSize TStatusLabel::minimumSizeHint() const
{
    // A long path must never widen the window: the label shrinks and elides.
    return QSize(0, QLabel::minimumSizeHint().height());
}

QSize TStatusLabel::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(HeadAndTailText(FFullText)), QLabel::sizeHint().height());
}

void TStatusLabel::resizeEvent(QResizeEvent* AEvent)
{
    QLabel::resizeEvent(AEvent);
    UpdateShownText();
}

void TStatusLabel::changeEvent(QEvent* AEvent)
{
    QLabel::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange)
        UpdateShownText();
}

void TStatusLabel::contextMenuEvent(QContextMenuEvent* AEvent)
{
    if (FFullText.isEmpty())
        return;
    QMenu menu(this);
    menu.addAction(LangText(QStringLiteral("MenuEditCopy")), this, &TStatusLabel::CopyText);
    menu.exec(AEvent->globalPos());
}

TPListStatusBar::TPListStatusBar(QWidget* AParent)
    : TPanelStatusBar(AParent)
{
    FMessageTimer.setSingleShot(true);
    connect(&FMessageTimer, &QTimer::timeout, this, [this] { ShowText(FPath); });
}

void TPListStatusBar::ShowMessage(const QString& AText, int AMs)
{
    ShowText(AText);
    // Starting a running timer begins it anew, so a second message gets its full time.
    FMessageTimer.start(AMs);
}

void TPListStatusBar::ShowText(const QString& AText)
{
    QWidget* control = GetPanelCount() > 0 ? GetPanelControl(0) : nullptr;
    if (control)
        control->setProperty("text", AText);
    else
        SetSimpleText(AText);
}

TPListStatusBar::~TPListStatusBar()
{
    // Leaving the tree calls OnSelectPListObject(nullptr) on this bar, which needs its members and
    // panel still alive.
    SetTree(nullptr);
}

void TPListStatusBar::OnSelectPListObject(TwynPListObject* AObject)
{
    // A change of the focused column repeats the value: its path (megabytes, for a long
    // key) is not built again. The tree tells none before its values go away.
    if (AObject && AObject == FShownObject)
        return;
    // The pointer is only compared above. Null is let through and resets it, so a later object at
    // the same address is not taken for the one shown.
    FShownObject = AObject;
    FPath = AObject ? AObject->GetPath() : QString();
    const TUnarchivedOrigin* origin = UnarchivedOriginOf(AObject);
    const QString detail = origin ? LangText(QStringLiteral("StatusDecodedFrom")).arg(origin->Record->GetPath()) : QString();
    if (QWidget* control = GetPanelCount() > 0 ? GetPanelControl(0) : nullptr)
        control->setProperty("detail", detail);
    FMessageTimer.stop();
    ShowText(FPath);
}
