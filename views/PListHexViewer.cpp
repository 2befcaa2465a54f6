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



void TPListHexViewer::OnSelectPListObject(TwynPListObject* AObject)
{
    TwynPListData* data = AObject ? AObject->GetData() : nullptr;
    if (!data) {
        if (HasStream())
            Clear();
        return;
    }
    const QByteArrayView bytes = data->GetFileBytes();
    if (HasStream() && bytes.data() == GetStream().data() && bytes.size() == GetStream().size())
        return;
    ShowStream(bytes);
}
