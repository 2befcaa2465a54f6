#pragma once
// The hex pane: follows a tree's focused value and dumps the bytes of its value payload
// exactly as they stand in the file (for an XML property list, the value's element). A value without a value payload
// (containers, null, fill, no focus) shows nothing; a Boolean shows an empty dump. The
// payload belongs to the document: the tree tells the pane none before a document is
// freed, so the pane never holds bytes that are gone.

#include "platform/gui/JvwynHexViewer.h"
#include "views/PListTree.h"

#include <QPointer>

class TPListHexViewer : public TJvwynHexViewer, public IPListTreeClient {
    Q_OBJECT
public:
    explicit TPListHexViewer(QWidget* AOwner = nullptr);
    // Detaches from the tree first.
    ~TPListHexViewer() override;

    TPListTree* GetTree() const { return FFollower.GetTree(); }
    // Leaves the former tree (which tells the pane none) and registers with ATree (which
    // tells it the focused value, if any). A tree destroyed while followed is dropped and
    // the pane empties.
    void SetTree(TPListTree* ATree) { FFollower.SetTree(ATree); }

    // The same payload again (same bytes, same size) keeps the scroll positions and cursor.
    void OnSelectPListObject(TwynPListObject* AObject) override;

    // File offsets: the offset column shows where each line lies in the file (for a value
    // inside an embedded document, in the outer file) instead of in the value. Off at
    // first; a value whose bytes are not the file's own keeps its own offsets.
    bool GetFileOffsets() const { return FFileOffsets; }
    void SetFileOffsets(bool AValue);

private:
    void UpdateOffsetBase();

    TPListTreeFollower FFollower{this};
    TwynPListObject* FObject = nullptr; // the value shown, until the tree tells another
    bool FFileOffsets = false;
};
