#include "views/PListFindBar.h"

#include "platform/gui/ElidedLabel.h"
#include "views/PListTree.h"

#include <QAction>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

// One slice of the count: the user-interface thread is given back after this long. The
// clock is read after every row, since one row may take up to PCRE2's limits.
constexpr qint64 kSliceMs = 12;
// How often a count waiting for a worker that reads the document looks again.
constexpr int kLentWaitMs = 50;
// A shown status (a PCRE2 message) is cut short beyond this.
constexpr qsizetype kMaxStatusChars = 200;
// The find field is never narrower than this many average characters.
constexpr int kFieldMinChars = 25;
constexpr int kStatusMinChars = 16;

// The caption with its mnemonic on ALetter: the first such letter of the caption, or
// "(&C)" after it in languages whose words lack it.
QString WithMnemonic(QString ACaption, QChar ALetter)
{
    // Ampersands of the caption itself are doubled so that they show as text. This has to come
    // before the mnemonic's own ampersand is added, which would otherwise be doubled too.
    ACaption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The letter is looked up in any case and need not begin a word: "Match case" with C gives
    // "Mat&ch case".
    const qsizetype at = ACaption.indexOf(ALetter, 0, Qt::CaseInsensitive);
    if (at >= 0)
        return ACaption.insert(at, QLatin1Char('&'));
    return ACaption + QStringLiteral(" (&") + ALetter + QLatin1Char(')');
}

// Qt reports the main key as Key_Return and the keypad's as Key_Enter.
bool IsEnter(const QKeyEvent* AEvent)
{
    return AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter;
}

} // namespace

// The option boxes' row: as wide as its boxes when there is room, but it asks for no
// width of its own, so that a narrow window shows the boxes by their mnemonic letters
// alone (their full captions as tooltips; their keys still work), and a narrower one
// cuts them short, instead of the bar pushing the panes beside it aside.
class TFindOptionsRow : public QWidget {
public:
    explicit TFindOptionsRow(QWidget* AOwner) : QWidget(AOwner)
    {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
    }

    void AddBox(QCheckBox* ABox)
    {
        auto* row = static_cast<QHBoxLayout*>(layout());
        row->insertWidget(int(FBoxes.size()), ABox);
        FBoxes.push_back({ABox, QString(), QString()});
    }
    // The box's caption with its mnemonic, and the mnemonic alone.
    void SetCaption(QCheckBox* ABox, const QString& AFull, const QString& ACompact)
    {
        for (TBox& box : FBoxes) {
            if (box.Box == ABox) {
                box.Full = AFull;
                box.Compact = ACompact;
            }
        }
        // The width of the full captions, measured with them in place.
        FFullWidth = 0;
        for (const TBox& box : FBoxes) {
            SetText(box.Box, box.Full);
            FFullWidth += box.Box->sizeHint().width() + layout()->spacing();
        }
        ApplyWidth();
    }

    QSize sizeHint() const override { return {FFullWidth, QWidget::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return {0, QWidget::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* AEvent) override
    {
        QWidget::resizeEvent(AEvent);
        ApplyWidth();
    }

private:
    void ApplyWidth()
    {
        const bool compact = width() < FFullWidth;
        for (const TBox& box : FBoxes) {
            const QString& text = compact ? box.Compact : box.Full;
            if (box.Box->text() != text)
                SetText(box.Box, text);
        }
    }

    // The caption shows the mnemonic letter, but the bar's own keys act on it (see the bar's
    // constructor): the box's key would answer anywhere in the window.
    static void SetText(QCheckBox* ABox, const QString& AText)
    {
        ABox->setText(AText);
        ABox->setShortcut(QKeySequence());
    }

    struct TBox {
        QCheckBox* Box;
        QString Full;
        QString Compact;
    };
    std::vector<TBox> FBoxes;
    int FFullWidth = 0;
};

TPListFindBar::TPListFindBar(QWidget* AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("FindBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);

    FLabel = new QLabel(this);
    FField = new QLineEdit(this);
    FField->setObjectName(QStringLiteral("FindField"));
    FField->setClearButtonEnabled(true);
    FField->setMinimumWidth(FField->fontMetrics().averageCharWidth() * kFieldMinChars);
    FField->installEventFilter(this);
    FLabel->setBuddy(FField);
    FPrevious = new QToolButton(this);
    FPrevious->setArrowType(Qt::UpArrow);
    FPrevious->setAutoRaise(true);
    FNext = new QToolButton(this);
    FNext->setArrowType(Qt::DownArrow);
    FNext->setAutoRaise(true);
    FOptions = new TFindOptionsRow(this);
    FMatchCase = new QCheckBox(FOptions);
    FRegExp = new QCheckBox(FOptions);
    FPaths = new QCheckBox(FOptions);
    // Alt+C, Alt+R and Alt+P toggle an option while the focus is in the bar, and leave it
    // there, so typing goes on into the field; elsewhere in the window the keys (and Alt+F)
    // stay with the menu bar.
    const std::pair<QCheckBox*, Qt::Key> options[] = {{FMatchCase, Qt::Key_C}, {FRegExp, Qt::Key_R}, {FPaths, Qt::Key_P}};
    for (const auto& [box, key] : options) {
        FOptions->AddBox(box);
        auto* toggle = new QAction(this);
        toggle->setShortcut(QKeySequence(Qt::ALT | key));
        toggle->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(toggle, &QAction::triggered, box, &QCheckBox::toggle);
        addAction(toggle);
    }
    // The message takes what is left and is cut short to it: a long one (a PCRE2 error)
    // never widens the bar.
    FStatus = new TElidedLabel(this);
    FStatus->setObjectName(QStringLiteral("FindStatus"));
    // Room for "12345 of 67890" or the start of an error, before the options give way.
    FStatus->setMinimumWidth(FStatus->fontMetrics().averageCharWidth() * kStatusMinChars);
    FClose = new QToolButton(this);
    FClose->setAutoRaise(true);
    FClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));

    layout->addWidget(FLabel);
    layout->addWidget(FField, 3);
    layout->addWidget(FPrevious);
    layout->addWidget(FNext);
    layout->addWidget(FOptions);
    layout->addWidget(FStatus, 2);
    layout->addWidget(FClose);

    FSliceTimer = new QTimer(this);
    FSliceTimer->setSingleShot(true);
    FSliceTimer->setInterval(0);
    connect(FSliceTimer, &QTimer::timeout, this, &TPListFindBar::CountSlice);

    connect(FField, &QLineEdit::textChanged, this, &TPListFindBar::PatternChanged);
    for (QCheckBox* box : {FMatchCase, FRegExp, FPaths})
        connect(box, &QCheckBox::toggled, this, &TPListFindBar::PatternChanged);
    connect(FNext, &QToolButton::clicked, this, &TPListFindBar::FindNext);
    connect(FPrevious, &QToolButton::clicked, this, &TPListFindBar::FindPrevious);
    connect(FClose, &QToolButton::clicked, this, &TPListFindBar::CloseBar);

    hide();
    RegisterLangClient(this);
}

TPListFindBar::~TPListFindBar()
{
    UnregisterLangClient(this);
}

void TPListFindBar::ReloadLang()
{
    // No mnemonic: Ctrl+F reaches the field, and Alt+F stays with the File menu.
    const QString find = LangText(QStringLiteral("FindLabel"));
    FLabel->setText(QString(find).replace(QLatin1Char('&'), QStringLiteral("&&")));
    FField->setAccessibleName(find);
    FField->setPlaceholderText(find);
    const std::pair<QCheckBox*, std::pair<const char*, char>> boxes[] = {
        {FMatchCase, {"FindMatchCase", 'C'}},
        {FRegExp, {"FindRegExp", 'R'}},
        {FPaths, {"FindPaths", 'P'}},
    };
    for (const auto& [box, text] : boxes) {
        const QString caption = LangText(QLatin1String(text.first));
        FOptions->SetCaption(box, WithMnemonic(caption, QLatin1Char(text.second)), QStringLiteral("&") + QLatin1Char(text.second));
        box->setAccessibleName(caption);
        box->setToolTip(caption.toHtmlEscaped());
    }
    const std::pair<QToolButton*, const char*> buttons[] = {
        {FPrevious, "MenuEditFindPrevious"},
        {FNext, "MenuEditFindNext"},
        {FClose, "ButtonClose"},
    };
    for (const auto& [button, key] : buttons) {
        button->setAccessibleName(LangText(QLatin1String(key)));
        button->setToolTip(LangText(QLatin1String(key)).toHtmlEscaped());
    }
    FStatus->setAccessibleName(LangText(QStringLiteral("FindStatus")));
    UpdateStatus();
}

void TPListFindBar::SetTree(TPListTree* ATree)
{
    // Setting the same tree again must not throw away the count and the anchor.
    if (ATree == FTree)
        return;
    // Without this, a reset of the former tree's rows would still drop the count over the new one.
    disconnect(FRowsReset);
    FTree = ATree;
    if (FTree)
        FRowsReset = connect(FTree, &TPListTree::RowsReset, this, &TPListFindBar::RowsReset);
    RowsReset();
}

// --- opening and closing -------------------------------------------------------------------

void TPListFindBar::OpenBar()
{
    // Read before show(), which changes it. A bar that is already open only gets the focus and its
    // text selected; its count goes on undisturbed.
    const bool wasHidden = isHidden();
    show();
    FField->setFocus(Qt::ShortcutFocusReason);
    FField->selectAll();
    if (wasHidden) {
        FSearchJumped = false;
        FWrapped = false;
        const quint32 focused = FTree ? FTree->GetFocusedTreeRow() : TPListTreeRows::kNoRow;
        FAnchor = focused == TPListTreeRows::kNoRow ? 0 : focused;
        // Opening counts the matches of the text left in the field but leaves the tree's focus
        // where it is.
        StartCount(false);
    }
}

void TPListFindBar::CloseBar()
{
    // Only the timer stops here. The pattern stays, so FindNext and FindPrevious still work with
    // the bar closed, and opening it again starts a new count.
    FSliceTimer->stop();
    hide();
    if (FTree)
        FTree->setFocus(Qt::OtherFocusReason);
}

void TPListFindBar::keyPressEvent(QKeyEvent* AEvent)
{
    // Reached when the focus is on another part of the bar that leaves Escape unhandled; the
    // field's own Escape is taken in eventFilter.
    if (AEvent->key() == Qt::Key_Escape) {
        CloseBar();
        AEvent->accept();
        return;
    }
    QWidget::keyPressEvent(AEvent);
}

bool TPListFindBar::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AWatched == FField && AEvent->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(AEvent);
        if (IsEnter(key)) {
            if (key->modifiers() & Qt::ShiftModifier)
                FindPrevious();
            else
                FindNext();
            // Enter is consumed even when nothing was found, so neither the field nor a parent
            // acts on it.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            CloseBar();
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

// --- searching -----------------------------------------------------------------------------

bool TPListFindBar::CanFind() const
{
    // The row count must be above zero also because Step takes remainders by it. A row found too
    // costly blocks searching until StartCount replaces the scan.
    return FTree && FPatternValid && FPattern.CanMatch() && FTree->GetRows().GetCount() > 0
        && FScan.GetTooCostlyRow() == TPListTreeRows::kNoRow;
}

void TPListFindBar::PatternChanged()
{
    // The anchor is left alone, so typing "a" and then "ab" searches from the same row both times
    // instead of creeping forward from the last match shown.
    FWrapped = false;
    StartCount(true);
}

void TPListFindBar::StartCount(bool AShowFirst)
{
    FSliceTimer->stop();
    TPListFindOptions options;
    options.Text = FField->text();
    options.MatchCase = FMatchCase->isChecked();
    options.RegExp = FRegExp->isChecked();
    options.Paths = FPaths->isChecked();
    FPatternValid = FPattern.SetOptions(options);
    // The former scan refers to the pattern just changed, so it is replaced even when the new
    // pattern cannot be searched for; IsStarted is then false.
    FScan = TPListFindScan();
    FShowFirst = AShowFirst;
    if (FTree && FPatternValid && FPattern.CanMatch()) {
        FScan.Start(FTree->GetRows(), FPattern, FAnchor);
        // The first slice runs at once, so a small document may be counted completely before this
        // returns.
        CountSlice();
    }
    UpdateStatus();
}

void TPListFindBar::CountSlice()
{
    if (!FScan.IsStarted() || FScan.IsDone())
        return;
    // A worker reads the document (a copy, an export): the count waits for it.
    if (FTree && FTree->IsDocumentLent()) {
        // Stopping the slice timer does not cancel this delayed start; the check at the top makes
        // a late call harmless when no count is running.
        QTimer::singleShot(kLentWaitMs, FSliceTimer, qOverload<>(&QTimer::start));
        return;
    }
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    while (!done && clock.elapsed() < kSliceMs) {
        done = FScan.Step(1);
        if (FShowFirst && FScan.GetFirstMatch() != TPListTreeRows::kNoRow) {
            // Cleared before the match is shown, so later slices leave the tree's focus alone.
            FShowFirst = false;
            ShowMatch(FScan.GetFirstMatch(), !FSearchJumped);
            FSearchJumped = true;
        }
    }
    if (done)
        UpdateStatus();
    else
        FSliceTimer->start();
}

void TPListFindBar::ShowMatch(quint32 ARow, bool AJump)
{
    if (!FTree)
        return;
    if (AJump)
        FTree->JumpToTreeRow(ARow);
    else
        FTree->ShowTreeRow(ARow);
    // Comes after the tree has moved, since "3 of 17" is worked out from the focused row.
    UpdateStatus();
}

bool TPListFindBar::FindNext()
{
    return Step(true);
}

bool TPListFindBar::FindPrevious()
{
    return Step(false);
}

bool TPListFindBar::Step(bool AForward)
{
    if (!CanFind())
        return false;
    const TPListTreeRows& rows = FTree->GetRows();
    const quint32 count = rows.GetCount();
    const quint32 focused = FTree->GetFocusedTreeRow();
    quint32 target = TPListTreeRows::kNoRow;
    bool wrapped = false;
    if (FScan.IsDone()) {
        const std::vector<quint32>& matches = FScan.GetMatches();
        if (matches.empty())
            return false;
        if (AForward) {
            // The bound skips the focused row itself. With matches 3, 8 and 12 and row 8 focused,
            // this gives 12; from 12 it gives the end, which wraps to 3. A sole match that is
            // focused wraps to itself.
            auto it = focused == TPListTreeRows::kNoRow ? matches.begin()
                                                         : std::upper_bound(matches.begin(), matches.end(), focused);
            wrapped = it == matches.end();
            target = wrapped ? matches.front() : *it;
        } else {
            // The element before the lower bound is the last match above the focused row: from 8
            // it is 3, and from 3 it wraps to 12. With no focused row the search starts past the
            // end and gives the last match.
            auto it = focused == TPListTreeRows::kNoRow ? matches.end()
                                                         : std::lower_bound(matches.begin(), matches.end(), focused);
            wrapped = it == matches.begin();
            target = wrapped ? matches.back() : *(it - 1);
        }
    } else {
        // Still counting: test the rows one by one from the focused row.
        TPListRowMatcher matcher(FPattern);
        // With no focused row, the start is chosen so that the first row tested is row 0 going
        // forward and the last row going back.
        const quint32 from = focused == TPListTreeRows::kNoRow ? (AForward ? count - 1 : 0) : focused;
        for (quint32 i = 1; i <= count; ++i) {
            // With 10 rows, forward from 8 tests 9, 0, 1 and so on; back from 1 tests 0, then 9.
            // Adding the count before subtracting keeps the unsigned value from passing below
            // zero. The last turn tests the starting row itself.
            const quint32 row = AForward ? (from + i) % count : (from + count - i % count) % count;
            const TRegExpMatch result = matcher.Test(rows.GetObject(row));
            if (result == TRegExpMatch::TooCostly) {
                // The count would stop there too: it stops now and says so.
                FSliceTimer->stop();
                FScan.StopTooCostly(row);
                UpdateStatus();
                return false;
            }
            if (result == TRegExpMatch::Match) {
                target = row;
                wrapped = AForward ? row <= from : row >= from;
                break;
            }
        }
        if (target == TPListTreeRows::kNoRow)
            return false;
        // The start was then only a device of the loop, so passing it is no wrap to report.
        if (focused == TPListTreeRows::kNoRow)
            wrapped = false;
    }
    FWrapped = wrapped && focused != TPListTreeRows::kNoRow;
    // A count still running must not pull the tree back to its own first match after the user has
    // moved on.
    FShowFirst = false;
    // Typing after this searches from the match just reached.
    FAnchor = target;
    ShowMatch(target, true);
    FSearchJumped = true;
    return true;
}

// --- status --------------------------------------------------------------------------------

bool TPListFindBar::IsCounting() const
{
    return FScan.IsStarted() && !FScan.IsDone();
}

qint64 TPListFindBar::GetMatchCount() const
{
    return qint64(FScan.GetMatches().size());
}

// The order of the cases matters: a pattern that failed to compile has no scan, and a scan ended
// by a too costly row also counts as done, so both are told apart before the match count is looked
// at.
void TPListFindBar::UpdateStatus()
{
    QString text;
    if (!FPatternValid) {
        text = LangText(QStringLiteral("FindPatternError")).arg(FPattern.GetError()).arg(FPattern.GetErrorOffset());
    } else if (!FPattern.CanMatch() || !FScan.IsStarted()) {
        text.clear();
    } else if (FScan.GetTooCostlyRow() != TPListTreeRows::kNoRow) {
        // Rows are numbered from 0 inside and from 1 in the message; the sum is made in 64 bits so
        // it cannot overflow.
        text = LangText(QStringLiteral("FindTooCostly")).arg(qint64(FScan.GetTooCostlyRow()) + 1);
    } else if (!FScan.IsDone()) {
        text = LangText(QStringLiteral("FindSearching"));
    } else if (FScan.GetMatches().empty()) {
        text = LangText(QStringLiteral("FindNoMatches"));
    } else {
        const qint64 total = qint64(FScan.GetMatches().size());
        const qint64 index = FTree ? FScan.IndexOf(FTree->GetFocusedTreeRow()) : -1;
        // The index counts from 0: with matches 3, 8 and 12 and row 8 focused it is 1, shown as 2
        // of 3. When the focused row is no match, only the total is shown.
        text = index >= 0 ? LangText(QStringLiteral("FindMatchOf")).arg(index + 1).arg(total)
                          : LangText(QStringLiteral("FindMatchCount")).arg(total);
        if (FWrapped)
            text += QStringLiteral(" \u2014 ") + LangText(QStringLiteral("FindWrapped"));
    }
    if (text.size() > kMaxStatusChars)
        text = text.left(kMaxStatusChars) + QChar(0x2026);
    FStatus->setText(text);
    const bool problem = !FPatternValid || FScan.GetTooCostlyRow() != TPListTreeRows::kNoRow
        || (FScan.IsDone() && FScan.GetMatches().empty() && FPattern.CanMatch());
    QPalette pal = FField->palette();
    // The normal colours come from the bar's palette, because the field's own may still hold the
    // tint. The text colour is set along with the base so that it stays readable on the pale tint
    // under a dark theme.
    pal.setColor(QPalette::Base, problem ? QColor(0xFF, 0xDD, 0xDD) : palette().color(QPalette::Base));
    pal.setColor(QPalette::Text, problem ? QColor(Qt::black) : palette().color(QPalette::Text));
    FField->setPalette(pal);
}

void TPListFindBar::RowsReset()
{
    // The tree's rows are gone: the count over them stops, and starts again over the new
    // rows once they are built.
    FSliceTimer->stop();
    FScan = TPListFindScan();
    // Row numbers of the former rows mean nothing in the new ones.
    FAnchor = 0;
    FSearchJumped = false;
    FWrapped = false;
    UpdateStatus();
    // A hidden bar needs no restart, as OpenBar begins a count itself.
    if (isVisible() && !FField->text().isEmpty())
        QTimer::singleShot(0, this, [this] {
            // A count may have been started between the reset and this call, for instance by
            // typing, and must not be started over.
            if (!FScan.IsStarted())
                StartCount(false);
        });
}
