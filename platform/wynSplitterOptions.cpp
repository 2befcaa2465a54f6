/*
 * Carries a splitter's position between the live splitter and the settings stream, and finds by
 * geometry which sibling control a splitter sizes. One stored number serves two states: the size
 * of an open pane, or the size a collapsed pane returns to, with the flag telling which.
 */
#include "wynSplitterOptions.h"

#include "wynOptions.h"

void TwynSplitterPos::Assign(const TPersistent* ASource)
{
    if (ASource == this)
        return;
    if (!ASource) {
        FWidth = 100;
        FMinimized = false;
        return;
    }
    if (auto source = dynamic_cast<const TwynSplitterPos*>(ASource)) {
        FWidth = source->FWidth;
        FMinimized = source->FMinimized;
    }
}

void TwynSplitterPos::WriteToSplitter(IwynSplitter& ASplitter) const
{
    // The splitter's Maximized is the pane's Minimized. The state is set before the size so that,
    // for an open pane, the stored size replaces whatever the restore gave.
    ASplitter.SetMaximized(FMinimized);
    if (FMinimized) {
        ASplitter.SetRestorePos(FWidth);
        return;
    }
    if (IwynSizedControl* pane = ASplitter.FindSizedControl()) {
        switch (ASplitter.GetAlign()) {
        case TwynAlign::alTop:
        case TwynAlign::alBottom: pane->SetHeight(FWidth); break;
        case TwynAlign::alLeft:
        case TwynAlign::alRight: pane->SetWidth(FWidth); break;
        default: break;
        }
    }
}

void TwynSplitterPos::ReadFromSplitter(IwynSplitter& ASplitter)
{
    // With both splitter flags set the pane counts as open and is measured. If there is no pane,
    // or the alignment names no side, FWidth keeps its former value.
    FMinimized = ASplitter.GetMaximized() && !ASplitter.GetMinimized();
    if (FMinimized) {
        FWidth = ASplitter.GetRestorePos();
        return;
    }
    if (IwynSizedControl* pane = ASplitter.FindSizedControl()) {
        switch (ASplitter.GetAlign()) {
        case TwynAlign::alTop:
        case TwynAlign::alBottom: FWidth = pane->GetHeight(); break;
        case TwynAlign::alLeft:
        case TwynAlign::alRight: FWidth = pane->GetWidth(); break;
        default: break;
        }
    }
}

void TwynSplitterPos::WriteProperties(TComponentWriter& AWriter, const QString& APrefix) const
{
    AWriter.WritePropName(APrefix + QStringLiteral(".Width"));
    AWriter.WriteInteger(FWidth);
    AWriter.WritePropName(APrefix + QStringLiteral(".Minimized"));
    AWriter.WriteBoolean(FMinimized);
}

bool TwynSplitterPos::ReadProperty(const QByteArray& AName, TComponentReader& AReader)
{
    if (AName == "Width")
        FWidth = AReader.ReadInteger(0, MaxStoredSize);
    else if (AName == "Minimized")
        FMinimized = AReader.ReadBoolean();
    else
        return false;
    return true;
}

int FindSizedControl(const TwynControlBounds& ASplitter, TwynAlign AAlign,
                     const std::vector<TwynControlBounds>& AControls)
{
    const QRect& s = ASplitter.BoundsRect;
    const QMargins& m = ASplitter.Margins;
    const bool margins = ASplitter.AlignWithMargins;
    // The probe starts at the splitter's top left corner and moves along one axis only. For alTop
    // at y = 200 it lands on 199, or on 196 with a top margin of 3.
    int x = s.x();
    int y = s.y();
    switch (AAlign) {
    case TwynAlign::alTop: y -= margins ? m.top() + 1 : 1; break;
    case TwynAlign::alBottom: y += margins ? s.height() + m.bottom() + 1 : s.height(); break;
    case TwynAlign::alLeft: x -= margins ? m.left() + 1 : 1; break;
    case TwynAlign::alRight: x += margins ? s.width() + m.right() + 1 : s.width(); break;
    default: return -1;
    }
    const bool towardsOrigin = AAlign == TwynAlign::alTop || AAlign == TwynAlign::alLeft;

    for (size_t i = 0; i < AControls.size(); ++i) {
        const TwynControlBounds& control = AControls[i];
        if (!control.Visible || !control.Enabled)
            continue;
        // Edges with right and bottom exclusive.
        int left = control.BoundsRect.x();
        int top = control.BoundsRect.y();
        int right = left + control.BoundsRect.width();
        int bottom = top + control.BoundsRect.height();
        // Margins belong to the control here, so a pane ending at 195 with a bottom margin of 5
        // still holds a probe at 199.
        if (control.AlignWithMargins) {
            left -= control.Margins.left();
            top -= control.Margins.top();
            right += control.Margins.right();
            bottom += control.Margins.bottom();
        }
        // A control of zero width or height is widened by a pixel so that it can hold the point.
        if (right == left)
            towardsOrigin ? --left : ++right;
        // Growth goes towards the splitter: for alTop at y = 200, an empty pane at 200 becomes 199
        // to 200 and holds the probe at 199.
        if (bottom == top)
            towardsOrigin ? --top : ++bottom;
        if (x >= left && x < right && y >= top && y < bottom)
            return int(i);
    }
    return -1;
}
