#include "platform/gui/CollapsibleSplitter.h"

#include "platform/Exceptions.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <numeric>

namespace {

// The collapse button's length along the handle.
constexpr int kButtonLength = 48;

int AlongAxis(Qt::Orientation AOrientation, const QSize& ASize)
{
    return AOrientation == Qt::Horizontal ? ASize.width() : ASize.height();
}

} // namespace

// --- the handle with its button ---------------------------------------------------------

namespace {

class TCollapsibleSplitterHandle : public QSplitterHandle {
public:
    TCollapsibleSplitterHandle(Qt::Orientation AOrientation, TCollapsibleSplitter* AParent)
        : QSplitterHandle(AOrientation, AParent), FSplitter(AParent)
    {
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent* AEvent) override
    {
        QSplitterHandle::paintEvent(AEvent);
        const int handle = Index();
        if (handle < 1)
            return;
        const QRect button = ButtonRect();
        QPainter painter(this);
        QStyleOption option;
        option.initFrom(this);
        option.rect = button;
        option.state |= FPressed && FHover ? QStyle::State_Sunken : QStyle::State_Raised;
        if (FHover)
            option.state |= QStyle::State_MouseOver;
        style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
        option.rect = button.adjusted(1, 1, -1, -1);
        style()->drawPrimitive(ArrowPrimitive(handle), &option, &painter, this);
    }

    void mousePressEvent(QMouseEvent* AEvent) override
    {
        if (AEvent->button() == Qt::LeftButton && OnButton(AEvent->position().toPoint())) {
            FPressed = true;
            update();
            return;
        }
        QSplitterHandle::mousePressEvent(AEvent);
    }

    void mouseMoveEvent(QMouseEvent* AEvent) override
    {
        const bool hover = OnButton(AEvent->position().toPoint());
        if (hover != FHover) {
            FHover = hover;
            // The button keeps the ordinary pointer; the rest of the handle the split one.
            if (hover)
                setCursor(Qt::ArrowCursor);
            else
                setCursor(orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
            update();
        }
        if (!FPressed)
            QSplitterHandle::mouseMoveEvent(AEvent);
    }

    void mouseReleaseEvent(QMouseEvent* AEvent) override
    {
        if (FPressed && AEvent->button() == Qt::LeftButton) {
            FPressed = false;
            update();
            if (OnButton(AEvent->position().toPoint()))
                Toggle();
            return;
        }
        QSplitterHandle::mouseReleaseEvent(AEvent);
    }

    void mouseDoubleClickEvent(QMouseEvent* AEvent) override
    {
        if (AEvent->button() != Qt::LeftButton)
            return;
        // On the button the second click of a double-click is one more click.
        if (OnButton(AEvent->position().toPoint())) {
            FPressed = true;
            return;
        }
        Toggle();
    }

    void leaveEvent(QEvent* AEvent) override
    {
        FHover = false;
        update();
        QSplitterHandle::leaveEvent(AEvent);
    }

private:
    int Index() const { return FSplitter->indexOf(const_cast<TCollapsibleSplitterHandle*>(this)); }

    void Toggle()
    {
        const int handle = Index();
        if (handle >= 1 && handle < FSplitter->count())
            FSplitter->ToggleCollapsed(handle);
    }

    QRect ButtonRect() const
    {
        const QRect area = rect();
        if (orientation() == Qt::Horizontal) {
            const int length = std::min(kButtonLength, std::max(0, area.height() - 4));
            return QRect(area.left(), area.top() + (area.height() - length) / 2, area.width(), length);
        }
        const int length = std::min(kButtonLength, std::max(0, area.width() - 4));
        return QRect(area.left() + (area.width() - length) / 2, area.top(), length, area.height());
    }

    bool OnButton(const QPoint& APoint) const { return Index() >= 1 && ButtonRect().contains(APoint); }

    // The arrow points where the handle moves when clicked: toward the sized pane to
    // collapse it, away from it to restore it.
    QStyle::PrimitiveElement ArrowPrimitive(int AHandle) const
    {
        const bool paneBefore = FSplitter->GetSizedPane(AHandle) == AHandle - 1;
        const bool towardStart = paneBefore != FSplitter->IsCollapsed(AHandle);
        if (orientation() == Qt::Horizontal)
            return towardStart ? QStyle::PE_IndicatorArrowLeft : QStyle::PE_IndicatorArrowRight;
        return towardStart ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown;
    }

    TCollapsibleSplitter* FSplitter;
    bool FPressed = false;
    bool FHover = false;
};

} // namespace

// --- the splitter record's view of one handle ------------------------------------------

class TCollapsibleSplitter::TPaneSize : public IwynSizedControl {
public:
    TPaneSize(TCollapsibleSplitter* ASplitter, int AHandle) : FSplitter(ASplitter), FHandle(AHandle) {}

    qint32 GetWidth() const override { return Get(Qt::Horizontal); }
    qint32 GetHeight() const override { return Get(Qt::Vertical); }
    void SetWidth(qint32 value) override { Set(Qt::Horizontal, value); }
    void SetHeight(qint32 value) override { Set(Qt::Vertical, value); }

private:
    // Along the splitter's axis the pane's size; across it the pane's extent, which the
    // splitter decides, so setting it does nothing.
    qint32 Get(Qt::Orientation AAxis) const
    {
        const int pane = FSplitter->GetSizedPane(FHandle);
        if (FSplitter->orientation() == AAxis)
            return FSplitter->GetPaneSize(pane);
        return AlongAxis(AAxis, FSplitter->widget(pane)->size());
    }
    void Set(Qt::Orientation AAxis, qint32 AValue)
    {
        if (FSplitter->orientation() == AAxis)
            FSplitter->SetPaneSize(FSplitter->GetSizedPane(FHandle), AValue);
    }

    TCollapsibleSplitter* FSplitter;
    int FHandle;
};

class TCollapsibleSplitter::TSplitterPos : public IwynSplitter {
public:
    TSplitterPos(TCollapsibleSplitter* ASplitter, int AHandle)
        : FSplitter(ASplitter), FHandle(AHandle), FPane(ASplitter, AHandle)
    {
    }

    TwynAlign GetAlign() const override
    {
        const bool before = FSplitter->GetSizedPane(FHandle) == FHandle - 1;
        if (FSplitter->orientation() == Qt::Horizontal)
            return before ? TwynAlign::alLeft : TwynAlign::alRight;
        return before ? TwynAlign::alTop : TwynAlign::alBottom;
    }
    bool GetMaximized() const override { return FSplitter->IsCollapsed(FHandle); }
    void SetMaximized(bool value) override { FSplitter->SetCollapsed(FHandle, value); }
    bool GetMinimized() const override { return false; }
    qint32 GetRestorePos() const override { return FSplitter->GetRestorePos(FHandle); }
    void SetRestorePos(qint32 value) override { FSplitter->SetRestorePos(FHandle, value); }
    IwynSizedControl* FindSizedControl() override { return &FPane; }

private:
    TCollapsibleSplitter* FSplitter;
    int FHandle;
    TPaneSize FPane;
};

// --- TCollapsibleSplitter ----------------------------------------------------------------

TCollapsibleSplitter::TCollapsibleSplitter(Qt::Orientation AOrientation, QWidget* AParent)
    : QSplitter(AOrientation, AParent)
{
    setOpaqueResize(true);
    setChildrenCollapsible(false);
    setHandleWidth(8);
    connect(this, &QSplitter::splitterMoved, this, [this] { OnSplitterMoved(); });
}

TCollapsibleSplitter::~TCollapsibleSplitter() = default;

QSplitterHandle* TCollapsibleSplitter::createHandle()
{
    return new TCollapsibleSplitterHandle(orientation(), this);
}

void TCollapsibleSplitter::CheckHandle(int AHandle) const
{
    if (AHandle < 1 || AHandle >= count())
        throw EListError(AHandle);
}

void TCollapsibleSplitter::CheckPane(int APane) const
{
    if (APane < 0 || APane >= count())
        throw EListError(APane);
}

TCollapsibleSplitter::THandleState& TCollapsibleSplitter::State(int AHandle)
{
    auto [it, inserted] = FHandles.try_emplace(AHandle);
    if (inserted)
        it->second.SizedPane = AHandle - 1;
    return it->second;
}

const TCollapsibleSplitter::THandleState* TCollapsibleSplitter::FindState(int AHandle) const
{
    auto it = FHandles.find(AHandle);
    return it == FHandles.end() ? nullptr : &it->second;
}

void TCollapsibleSplitter::SetSizedPane(int AHandle, int APane)
{
    CheckHandle(AHandle);
    if (APane != AHandle - 1 && APane != AHandle)
        throw EListError(APane);
    State(AHandle).SizedPane = APane;
    if (QSplitterHandle* h = handle(AHandle))
        h->update();
}

int TCollapsibleSplitter::GetSizedPane(int AHandle) const
{
    CheckHandle(AHandle);
    const THandleState* state = FindState(AHandle);
    return state ? state->SizedPane : AHandle - 1;
}

bool TCollapsibleSplitter::IsCollapsed(int AHandle) const
{
    CheckHandle(AHandle);
    const THandleState* state = FindState(AHandle);
    return state && state->Collapsed;
}

int TCollapsibleSplitter::GetRestorePos(int AHandle) const
{
    CheckHandle(AHandle);
    const THandleState* state = FindState(AHandle);
    return state ? state->RestorePos : 0;
}

void TCollapsibleSplitter::SetRestorePos(int AHandle, int APos)
{
    CheckHandle(AHandle);
    State(AHandle).RestorePos = std::clamp(APos, 0, QWIDGETSIZE_MAX);
}

IwynSplitter& TCollapsibleSplitter::GetSplitterPos(int AHandle)
{
    CheckHandle(AHandle);
    std::unique_ptr<TSplitterPos>& position = FPositions[AHandle];
    if (!position)
        position = std::make_unique<TSplitterPos>(this, AHandle);
    return *position;
}

bool TCollapsibleSplitter::IsSizedByAnyHandle(int APane) const
{
    for (int h = 1; h < count(); ++h) {
        if (GetSizedPane(h) == APane)
            return true;
    }
    return false;
}

int TCollapsibleSplitter::FillPane(int AExcept) const
{
    int best = -1;
    int bestStretch = 0;
    bool bestSized = true;
    for (int i = 0; i < count(); ++i) {
        if (i == AExcept)
            continue;
        const QSizePolicy policy = widget(i)->sizePolicy();
        const int stretch = orientation() == Qt::Horizontal ? policy.horizontalStretch() : policy.verticalStretch();
        const bool sized = IsSizedByAnyHandle(i);
        // Highest stretch wins; among equals a pane no handle sizes, then the later one.
        if (best < 0 || stretch > bestStretch || (stretch == bestStretch && (bestSized || !sized))) {
            best = i;
            bestStretch = stretch;
            bestSized = sized;
        }
    }
    return best;
}

std::vector<int> TCollapsibleSplitter::CurrentSizes() const
{
    if (FLaidOut) {
        const QList<int> sizes = this->sizes();
        return std::vector<int>(sizes.begin(), sizes.end());
    }
    std::vector<int> sizes = FPendingSizes;
    sizes.resize(size_t(count()), -1);
    for (int i = 0; i < count(); ++i) {
        if (sizes[size_t(i)] < 0)
            sizes[size_t(i)] = std::max(0, AlongAxis(orientation(), widget(i)->sizeHint()));
    }
    return sizes;
}

void TCollapsibleSplitter::ApplySizes(std::vector<int> ASizes)
{
    if (FLaidOut)
        setSizes(QList<int>(ASizes.begin(), ASizes.end()));
    else
        FPendingSizes = std::move(ASizes);
}

int TCollapsibleSplitter::GetPaneSize(int APane) const
{
    CheckPane(APane);
    return CurrentSizes()[size_t(APane)];
}

void TCollapsibleSplitter::SetPaneSize(int APane, int ASize)
{
    CheckPane(APane);
    std::vector<int> sizes = CurrentSizes();
    // No widget is larger than this, and sums of such sizes stay far from overflowing.
    ASize = std::clamp(ASize, 0, QWIDGETSIZE_MAX);
    const int fill = FillPane(APane);
    if (fill >= 0)
        sizes[size_t(fill)] = std::max(0, sizes[size_t(fill)] + sizes[size_t(APane)] - ASize);
    sizes[size_t(APane)] = ASize;
    ApplySizes(std::move(sizes));
    OnSplitterMoved();
}

void TCollapsibleSplitter::SetCollapsed(int AHandle, bool ACollapsed)
{
    CheckHandle(AHandle);
    THandleState& state = State(AHandle);
    if (state.Collapsed == ACollapsed)
        return;
    const int pane = state.SizedPane;
    const int fill = FillPane(pane);
    std::vector<int> sizes = CurrentSizes();
    int& paneSize = sizes[size_t(pane)];
    if (ACollapsed) {
        state.RestorePos = paneSize;
        if (fill >= 0)
            sizes[size_t(fill)] += paneSize;
        paneSize = 0;
    } else {
        const int restored = state.RestorePos > 0 ? state.RestorePos
                                                  : std::max(0, AlongAxis(orientation(), widget(pane)->sizeHint()));
        if (fill >= 0)
            sizes[size_t(fill)] = std::max(0, sizes[size_t(fill)] - restored);
        paneSize = restored;
    }
    state.Collapsed = ACollapsed;
    // Only a collapsed pane may shrink to nothing; QSplitter keeps it so while it is.
    setCollapsible(pane, ACollapsed);
    ApplySizes(std::move(sizes));
    if (QSplitterHandle* h = handle(AHandle))
        h->update();
    Q_EMIT collapsedChanged(AHandle, ACollapsed);
}

void TCollapsibleSplitter::OnSplitterMoved()
{
    // A collapsed pane dragged open is no longer collapsed.
    for (auto& [handleIndex, state] : FHandles) {
        if (!state.Collapsed || handleIndex >= count() || GetPaneSize(state.SizedPane) == 0)
            continue;
        state.Collapsed = false;
        setCollapsible(state.SizedPane, false);
        if (QSplitterHandle* h = handle(handleIndex))
            h->update();
        Q_EMIT collapsedChanged(handleIndex, false);
    }
}

void TCollapsibleSplitter::resizeEvent(QResizeEvent* AEvent)
{
    QSplitter::resizeEvent(AEvent);
    if (FLaidOut || AlongAxis(orientation(), contentsRect().size()) <= 0)
        return;
    const std::vector<int> wanted = CurrentSizes();
    FLaidOut = true;

    // Window resizes go to the panes no handle sizes, as with docked panes.
    bool anyStretch = false;
    for (int i = 0; i < count(); ++i) {
        const QSizePolicy policy = widget(i)->sizePolicy();
        anyStretch |= (orientation() == Qt::Horizontal ? policy.horizontalStretch() : policy.verticalStretch()) != 0;
    }
    if (!anyStretch) {
        for (int i = 0; i < count(); ++i) {
            if (!IsSizedByAnyHandle(i))
                setStretchFactor(i, 1);
        }
    }
    if (FPendingSizes.empty())
        return;
    FPendingSizes.clear();
    // The sizes asked for exactly, the fill pane taking what is left.
    std::vector<int> sizes = wanted;
    const QList<int> laidOut = this->sizes();
    const int total = std::accumulate(laidOut.begin(), laidOut.end(), 0);
    const int fill = FillPane(-1);
    if (fill >= 0) {
        const int others = std::accumulate(sizes.begin(), sizes.end(), 0) - sizes[size_t(fill)];
        sizes[size_t(fill)] = std::max(0, total - others);
    }
    setSizes(QList<int>(sizes.begin(), sizes.end()));
}
