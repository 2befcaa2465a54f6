#pragma once
// A splitter whose handles carry a small collapse/restore button. Each handle sizes one
// of its two panes (the one before it unless told otherwise): the button or a
// double-click on the handle collapses that pane to nothing, remembering its size as the
// restore position, and a second click gives that size back. Dragging a collapsed pane
// open ends the collapse. Panes resize live while a handle is dragged.
//
// A size given to a pane is taken from the fill pane: the pane with the largest stretch
// factor, or with none set, the last pane that no handle sizes (the client area). If no
// stretch factors are set when the splitter is first laid out, the panes no handle sizes
// get stretch 1, so that window resizes go to them and the sized panes keep their sizes.
// Sizes and collapses asked for before the first layout are applied exactly at it.
//
// Handles are numbered 1..count()-1 (handle i lies between panes i-1 and i); a handle
// or pane number out of range raises EListError.

#include "platform/wynSplitterOptions.h"

#include <QSplitter>

#include <map>
#include <memory>
#include <vector>

class TCollapsibleSplitter : public QSplitter {
    Q_OBJECT
public:
    TCollapsibleSplitter(Qt::Orientation AOrientation, QWidget* AParent = nullptr);
    ~TCollapsibleSplitter() override;

    // AHandle sizes APane, which is AHandle - 1 or AHandle.
    void SetSizedPane(int AHandle, int APane);
    int GetSizedPane(int AHandle) const;

    bool IsCollapsed(int AHandle) const;
    void SetCollapsed(int AHandle, bool ACollapsed);
    void ToggleCollapsed(int AHandle) { SetCollapsed(AHandle, !IsCollapsed(AHandle)); }
    // The size a restore gives the sized pane (0 until the first collapse: then a restore
    // gives the pane's preferred size).
    int GetRestorePos(int AHandle) const;
    void SetRestorePos(int AHandle, int APos);

    // A pane's size along the splitter's axis.
    int GetPaneSize(int APane) const;
    void SetPaneSize(int APane, int ASize);

    // The handle as the splitter record sees it; owned by the splitter.
    IwynSplitter& GetSplitterPos(int AHandle);

Q_SIGNALS:
    void collapsedChanged(int AHandle, bool ACollapsed);

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* AEvent) override;

private:
    struct THandleState {
        int SizedPane = -1;
        bool Collapsed = false;
        int RestorePos = 0;
    };
    class TPaneSize;
    class TSplitterPos;

    void CheckHandle(int AHandle) const;
    void CheckPane(int APane) const;
    THandleState& State(int AHandle);
    const THandleState* FindState(int AHandle) const;
    bool IsSizedByAnyHandle(int APane) const;
    int FillPane(int AExcept) const;
    std::vector<int> CurrentSizes() const;
    void ApplySizes(std::vector<int> ASizes);
    void OnSplitterMoved();

    std::map<int, THandleState> FHandles;
    std::map<int, std::unique_ptr<TSplitterPos>> FPositions;
    // The sizes asked for before the first layout (QSplitter reports none until then).
    std::vector<int> FPendingSizes;
    bool FLaidOut = false;
};
