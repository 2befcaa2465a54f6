#include "browse/PListFilterLine.h"

#include "browse/PListShellList.h"
#include "platform/ShownText.h"

namespace {

// A mask list is the user's own text: shown as typed, within reason.
constexpr qsizetype kShownMaskChars = 200;

} // namespace

TPListFilterLine::TPListFilterLine(QWidget* AParent) : QLabel(AParent)
{
    setObjectName(QStringLiteral("FilterLine"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(4, 2, 4, 2);
    hide();
    FLangRegistration.Register(this);
}

TPListFilterLine::~TPListFilterLine()
{
    FLangRegistration.Reset();
}

void TPListFilterLine::SetShellList(TPListShellList* AList)
{
    disconnect(FConnection);
    FShellList = AList;
    if (AList)
        FConnection = connect(AList, &TFileList::ItemsChanged, this, &TPListFilterLine::UpdateText);
    UpdateText();
}

void TPListFilterLine::UpdateText()
{
    const bool signature = FShellList && FShellList->GetSignatureFilter();
    const QString masks = FShellList ? FShellList->GetFilter() : QString();
    if (!FShellList || FShellList->GetFolder().isEmpty() || (!signature && masks == QLatin1String("*"))) {
        hide();
        clear();
        return;
    }
    const QString filter = signature ? LangText(QStringLiteral("FilterSignature"))
                                     : HeadText(ReplaceUnpairedSurrogates(masks), kShownMaskChars);
    const int total = FShellList->GetFolderFileCount();
    const QString listed = QString::number(FShellList->GetListedFileCount());
    // One pass over the text: a mask's own "%1" stays as it is.
    setText(total == 1 ? LangText(QStringLiteral("FilterCountOne")).arg(filter, listed)
                       : LangText(QStringLiteral("FilterCount")).arg(filter, listed, QString::number(total)));
    show();
}
