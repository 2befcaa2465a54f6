#include "views/PListHexViewer.h"

#include "plist/PListUnarchivedPList.h"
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

void TPListHexViewer::SetFileOffsets(bool AValue)
{
    FFileOffsets = AValue;
    UpdateOffsetBase();
}

void TPListHexViewer::UpdateOffsetBase()
{
    const qint64 offset = FFileOffsets && FObject ? FObject->GetDataFileOffset() : -1;
    SetOffsetBase(offset > 0 ? offset : 0);
}

void TPListHexViewer::OnSelectPListObject(TwynPListObject* AObject)
{
    // A decoded archive's row shows the bytes of the value it was decoded from.
    AObject = const_cast<TwynPListObject*>(AObject ? RawValueNodeOf(AObject) : nullptr);
    FObject = AObject;
    TwynPListData* data = AObject ? AObject->GetData() : nullptr;
    if (!data) {
        FObject = nullptr;
        SetOffsetBase(0);
        if (HasStream())
            Clear();
        return;
    }
    UpdateOffsetBase();
    const QByteArrayView bytes = data->GetFileBytes();
    if (HasStream() && bytes.data() == GetStream().data() && bytes.size() == GetStream().size())
        return;
    ShowStream(bytes);
}
