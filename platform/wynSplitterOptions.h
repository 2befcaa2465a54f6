#pragma once
// The stored position of one collapsible splitter, and the search for the pane a
// splitter sizes.

#include "platform/ComponentStream.h"

#include <QMargins>
#include <QRect>

#include <vector>

enum class TwynAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

// The pane a splitter sizes, as the splitter record needs it.
class IwynSizedControl {
public:
    virtual ~IwynSizedControl() = default;
    virtual qint32 GetWidth() const = 0;
    virtual qint32 GetHeight() const = 0;
    virtual void SetWidth(qint32 value) = 0;
    virtual void SetHeight(qint32 value) = 0;
};

// A collapsible splitter, as the splitter record needs it. The window that owns the real
// splitter supplies one. Setting Maximized to true collapses the pane, to false restores
// it; RestorePos is the size a restore gives.
class IwynSplitter {
public:
    virtual ~IwynSplitter() = default;
    virtual TwynAlign GetAlign() const = 0;
    virtual bool GetMaximized() const = 0;
    virtual void SetMaximized(bool value) = 0;
    virtual bool GetMinimized() const = 0;
    virtual qint32 GetRestorePos() const = 0;
    virtual void SetRestorePos(qint32 value) = 0;
    // The pane the splitter sizes, or nullptr (see FindSizedControl for a layout of
    // sibling rectangles).
    virtual IwynSizedControl* FindSizedControl() = 0;
};

class TwynSplitterPos : public TPersistent {
public:
    // Width: the pane's size along the splitter's axis (its height for a splitter aligned
    // top or bottom); for a collapsed pane, the size to restore it to.
    qint32 GetWidth() const { return FWidth; }
    void SetWidth(qint32 value) { FWidth = value; }
    bool GetMinimized() const { return FMinimized; }
    void SetMinimized(bool value) { FMinimized = value; }

    // nullptr gives Width 100, not minimized; another class changes nothing.
    void Assign(const TPersistent* ASource) override;

    void WriteToSplitter(IwynSplitter& ASplitter) const;
    void ReadFromSplitter(IwynSplitter& ASplitter);

    // Streams both properties, named APrefix + "." + property.
    void WriteProperties(TComponentWriter& AWriter, const QString& APrefix) const;
    // Reads the property AName (the part after the prefix); false when there is none.
    bool ReadProperty(const QByteArray& AName, TComponentReader& AReader);

private:
    qint32 FWidth = 0;
    bool FMinimized = false;
};

// A control among a splitter's parent's children, as the pane search sees it.
struct TwynControlBounds {
    QRect BoundsRect;
    QMargins Margins;
    bool AlignWithMargins = false;
    bool Visible = true;
    bool Enabled = true;
};

// The pane a splitter aligned AAlign sizes: the first visible, enabled control of
// AControls (the parent's controls in their order) whose rectangle holds the point just
// outside the splitter on its aligned side. Gives the index in AControls, or -1.
int FindSizedControl(const TwynControlBounds& ASplitter, TwynAlign AAlign,
                     const std::vector<TwynControlBounds>& AControls);
