#include "views/PListHexViewer.h"

#include "plist/wynPList.h"

#include <QFontDatabase>

TPListHexViewer::TPListHexViewer(QWidget* AOwner)
    : TJvwynHexViewer(AOwner)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

TPListHexViewer::~TPListHexViewer()
{
    SetTree(nullptr);
}

void TPListHexViewer::SetTree(TPListTree* ATree)
{
    if (ATree == FTree)
        return;
    if (FTree) {
        disconnect(FTreeDestroyed);
        FTree->RemoveClient(this);
    }
    FTree = ATree;
    if (FTree) {
        FTreeDestroyed = connect(FTree, &QObject::destroyed, this, &TPListHexViewer::TreeDestroyed);
        FTree->AddClient(this);
    }
}

void TPListHexViewer::TreeDestroyed()
{
    FTree = nullptr;
    OnSelectPListObject(nullptr);
}

void TPListHexViewer::OnSelectPListObject(TwynPListObject* AObject)
{
    TwynPListData* data = AObject ? AObject->GetData() : nullptr;
    if (!data) {
        if (HasStream())
            Clear();
        return;
    }
    const QByteArrayView bytes = data->GetStream();
    if (HasStream() && bytes.data() == GetStream().data() && bytes.size() == GetStream().size())
        return;
    ShowStream(bytes);
}
