#include "views/PListTree.h"

#include "platform/ShownText.h"
#include "platform/gui/MenuMnemonics.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/PlainToolTip.h"
#include "plist/wynPList.h"
#include "plist/PListUnarchivedPList.h"
#include "views/PListArchive.h"
#include "views/PListRowArea.h"
#include "views/PListTreeColors.h"
#include "views/PListWriteJob.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <new>
#include <typeinfo>

namespace {

constexpr int kColumnCount = 4;
constexpr int kInitialWidths[kColumnCount] = {50, 50, 200, 150};
const char* const kCaptionKeys[kColumnCount] = {"TableHeaderType", "TableHeaderName", "TableHeaderValue",
                                                "TableHeaderComment"};

// A long payload is rendered for a cell from this many of its first bytes: enough for
// the characters a cell shows (HeadText) in any rendering, a UTF-16 character taking two
// bytes. Rendering, measuring and eliding megabytes on every paint would stall the window.
constexpr qsizetype kShownPayloadBytes = 2 * (kShownTextChars + 1);
// Path texts kept for the rows painted lately.
constexpr qsizetype kPathCacheChars = 1 << 20;
// Rules matched for the rows painted lately.
constexpr size_t kRuleCacheRows = 1 << 16;
// Owners whose last index found is kept for the rows painted lately.
constexpr size_t kIndexHintOwners = 1 << 12;
// A rule quoted in a message is cut short beyond this.
constexpr qsizetype kShownRuleChars = 200;

constexpr int kTextMargin = kCellTextMargin;

bool IsArray(const TwynPListObject* ANode)
{
    return ANode && ANode->GetMarker() >> 4 == 0xA;
}

bool IsDictionary(const TwynPListObject* ANode)
{
    return ANode && ANode->GetMarker() >> 4 == 0xD;
}

bool IsEmptyPayload(const TwynPListData* AData)
{
    return !AData || AData->GetStream().isEmpty();
}

// "13 items", "1 key": the language's plural form of the count.
QString CountText(int ACount, bool AKeys)
{
    enum { One, Few, Many } form = Many;
    const int tens = ACount % 100;
    switch (BuiltInLanguage(GetLanguage())) {
    case French:
        form = ACount <= 1 ? One : Many;
        break;
    case Japanese:
        form = Many;
        break;
    case Russian:
        if (ACount % 10 == 1 && tens != 11)
            form = One;
        else if (ACount % 10 >= 2 && ACount % 10 <= 4 && (tens < 12 || tens > 14))
            form = Few;
        break;
    default:
        form = ACount == 1 ? One : Many;
        break;
    }
    static const char* const kKeys[2][3] = {{"TreeCountItemsOne", "TreeCountItemsFew", "TreeCountItemsMany"},
                                            {"TreeCountKeysOne", "TreeCountKeysFew", "TreeCountKeysMany"}};
    static const char* const kEnglish[2][3] = {{"%1 item", "%1 items", "%1 items"}, {"%1 key", "%1 keys", "%1 keys"}};
    QString text = LangText(QLatin1String(kKeys[AKeys ? 1 : 0][form]));
    if (!text.contains(QLatin1String("%1")))
        text = QLatin1String(kEnglish[AKeys ? 1 : 0][form]); // a table without the program's keys
    return text.arg(ACount);
}

template <class TData>
QString RenderAs(QByteArrayView ABytes)
{
    TData data(nullptr);
    data.SetStream(ABytes);
    return data.GetAsString();
}

} // namespace

bool HasNodeAnnotation(const TwynPListObject* ANode, int AColumn)
{
    switch (AColumn) {
    case 1:
        return IsArray(ANode->GetOwner()) && IsEmptyPayload(ANode->GetName());
    case 2:
        return (IsArray(ANode) || IsDictionary(ANode)) && IsEmptyPayload(ANode->GetData());
    default:
        return false;
    }
}

QString NodeAnnotation(const TwynPListObject* ANode, int AColumn, int AIndex)
{
    if (!HasNodeAnnotation(ANode, AColumn))
        return QString();
    if (AColumn == 1)
        return QLatin1Char('[') + QString::number(AIndex) + QLatin1Char(']');
    return CountText(ANode->GetCount(), IsDictionary(ANode));
}

QString ShownPayloadText(const TwynPListData* AData)
{
    if (!AData)
        return QString();
    const QByteArrayView bytes = AData->GetStream();
    if (bytes.size() > kShownPayloadBytes) {
        const QByteArrayView head = bytes.first(kShownPayloadBytes);
        const std::type_info& type = typeid(*AData);
        if (type == typeid(TwynPListData_AnsiString))
            return HeadText(RenderAs<TwynPListData_AnsiString>(head));
        if (type == typeid(TwynPListData_WideString))
            return HeadText(RenderAs<TwynPListData_WideString>(head));
        // Numbers and dates of unusual sizes, data and unknown payloads: hex digits.
        if (type == typeid(TwynPListData) || type == typeid(TwynPListData_Data) || type == typeid(TwynPListData_Integer)
            || type == typeid(TwynPListData_Real) || type == typeid(TwynPListData_Date))
            return HeadText(RenderAs<TwynPListData>(head));
    }
    return HeadText(AData->GetAsString());
}

TPListTree::TPListTree(QWidget* AOwner) : QAbstractScrollArea(AOwner)
{
    FHeaderModel = new QStandardItemModel(0, kColumnCount, this);
    FHeader = NewRowHeader(this, FHeaderModel);
    FHeader->setMinimumSectionSize(16);
    FHeader->setSortIndicatorShown(true);
    FHeader->setSortIndicator(-1, Qt::AscendingOrder);
    for (int i = 0; i < kColumnCount; ++i)
        FHeader->resizeSection(i, kInitialWidths[i]);
    connect(FHeader, &QHeaderView::sectionResized, this, [this](int ASection) {
        if (ASection == 0 && FHeaderPress->IsPressed())
            FTypeColumnByHand = true; // dragged
        UpdateGeometries();
        viewport()->update();
    });
    connect(FHeader, &QHeaderView::sectionHandleDoubleClicked, this, &TPListTree::FitColumn);
    FHeaderPress = new THeaderPressWatch(FHeader);
    setViewportMargins(0, kRowHeaderHeight, 0, 0);
    FRowHeight = GetRowHeight();

    RegisterLangClient(this);
}

TPListTree::~TPListTree()
{
    FClients.Clear();
    UnregisterLangClient(this);
    SetSource(nullptr);
    SetRuleSource(nullptr);
}

// --- listeners -----------------------------------------------------------------------------

void TPListTreeClients::Add(IPListTreeClient* AClient, TwynPListObject* AFocused)
{
    if (!AClient)
        return;
    FClients.push_back(AClient);
    if (AFocused)
        AClient->OnSelectPListObject(AFocused);
}

void TPListTreeClients::Remove(IPListTreeClient* AClient)
{
    if (!AClient)
        return;
    AClient->OnSelectPListObject(nullptr);
    const auto it = std::find(FClients.begin(), FClients.end(), AClient);
    if (it != FClients.end())
        FClients.erase(it);
}

void TPListTreeClients::Notify(TwynPListObject* AObject) const
{
    const std::vector<IPListTreeClient*> clients = FClients; // a listener may leave meanwhile
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        if (std::find(FClients.begin(), FClients.end(), *it) != FClients.end())
            (*it)->OnSelectPListObject(AObject);
    }
}

void TPListTree::AddClient(IPListTreeClient* AClient)
{
    FClients.Add(AClient, GetFocusedObject());
}

void TPListTree::RemoveClient(IPListTreeClient* AClient)
{
    FClients.Remove(AClient);
}

void TPListTree::NotifyClients(TwynPListObject* AObject)
{
    FClients.Notify(AObject);
}

// --- senders -------------------------------------------------------------------------------

void TPListTree::SetSource(TPListSource* ASource)
{
    if (ASource == FSource)
        return;
    if (FSource) {
        disconnect(FSourceDestroyed);
        disconnect(FSourceLoan);
        FSource->RemoveClient(this);
    }
    FPList = nullptr;
    ClearRows();
    FSource = ASource;
    FLentView = QPixmap();
    if (FSource) {
        FSourceLoan = connect(FSource, &TPListSource::LoanChanged, this, [this](bool ALent) {
            // Drawn now, while the document is still this thread's.
            FLentView = ALent ? viewport()->grab() : QPixmap();
            viewport()->update();
            if (!ALent && FTypeColumnFitPending)
                FitTypeColumnToDocument();
        });
        // The source has told its clients none by the time it is destroyed.
        FSourceDestroyed = connect(FSource, &QObject::destroyed, this, [this] {
            FSource = nullptr;
            FPList = nullptr;
            ClearRows();
        });
        FSource->AddClient(this);
    }
}

void TPListTree::SetRuleSource(TPListRuleSource* ARuleSource)
{
    if (ARuleSource == FRuleSource)
        return;
    if (FRuleSource) {
        disconnect(FRuleSourceDestroyed);
        FRuleSource->RemoveClient(this);
    }
    FRuleSource = ARuleSource;
    if (FRuleSource) {
        FRuleSourceDestroyed = connect(FRuleSource, &QObject::destroyed, this, [this] {
            FRuleSource = nullptr;
            Refresh();
        });
        FRuleSource->AddClient(this); // calls OnRulesChange, which rebuilds
    } else {
        Refresh(); // the document stays shown, without rules
    }
}

void TPListTree::SetPList(TwynPList* APList)
{
    FPList = APList;
    Refresh();
    horizontalScrollBar()->setValue(0);
    FitTypeColumnToDocument();
}

void TPListTree::ReloadPList(TwynPList* APList)
{
    const int top = verticalScrollBar()->value();
    const int left = horizontalScrollBar()->value();
    const std::vector<QString> focusedPath = FFocusedPath;
    const int focusedColumn = FFocusedColumn;
    // Where the focused node stood among its siblings, level by level: the old document's
    // structure is still whole, whatever became of the file's bytes.
    std::vector<int> focusedIndexes;
    for (const TwynPListObject* node = GetFocusedObject(); node; node = node->GetOwner()) {
        const TwynPListObject* owner = node->GetOwner();
        int index = 0;
        while (owner && owner->GetItems(index) != node)
            ++index;
        focusedIndexes.push_back(index);
    }
    std::reverse(focusedIndexes.begin(), focusedIndexes.end());

    // The same file: its columns stay as they are.
    FPList = APList;
    Refresh();
    verticalScrollBar()->setValue(top);
    horizontalScrollBar()->setValue(left);
    if (!focusedIndexes.empty()) {
        const quint32 row = FindRowByPath(focusedPath, focusedIndexes);
        if (row != TPListTreeRows::kNoRow)
            FocusRow(row, focusedColumn);
    }
}

quint32 TPListTree::FindRowByPath(const std::vector<QString>& AParts, const std::vector<int>& AIndexes) const
{
    if (AParts.empty() || AParts.size() != AIndexes.size() || FRows.GetCount() == 0
        || FRows.GetObject(0)->GetPath() != AParts[0])
        return TPListTreeRows::kNoRow;
    quint32 found = 0;
    for (size_t level = 1; level < AParts.size(); ++level) {
        // Among the children with this part, the one whose place is nearest the old one.
        quint32 best = TPListTreeRows::kNoRow;
        int bestDistance = 0;
        int index = 0;
        for (quint32 child = found + 1; child < FRows.GetEnd(found); child = FRows.GetEnd(child), ++index) {
            const int distance = std::abs(index - AIndexes[level]);
            if (best != TPListTreeRows::kNoRow && index > AIndexes[level] && distance >= bestDistance)
                break; // every later child lies farther still
            if ((best == TPListTreeRows::kNoRow || distance < bestDistance)
                && FRows.GetObject(child)->GetPathPart() == AParts[level]) {
                best = child;
                bestDistance = distance;
            }
        }
        if (best == TPListTreeRows::kNoRow)
            break;
        found = best;
    }
    return found;
}

void TPListTree::OnRulesChange()
{
    Refresh();
}

void TPListTree::ReloadLang()
{
    if (!FHeaderModel)
        return;
    const int count = std::min(FHeaderModel->columnCount(), kColumnCount);
    for (int i = 0; i < count; ++i)
        FHeaderModel->setHeaderData(i, Qt::Horizontal, LangText(QString::fromLatin1(kCaptionKeys[i])));
}

// --- rows ----------------------------------------------------------------------------------

void TPListTree::Refresh()
{
    NotifyClients(nullptr);
    ClearRows();
    if (FPList && FPList->GetRoot())
        FRows.Build(FPList->GetRoot());
    RowsChanged();
}

void TPListTree::ClearRows()
{
    FRows.Clear();
    FFocusedRow = TPListTreeRows::kNoRow;
    FBackRows.clear();
    FForwardRows.clear();
    FRuleCache.clear();
    FPathCache.clear();
    FPathCacheChars = 0;
    FIndexHints.clear();
    verticalScrollBar()->setValue(0);
    RowsChanged();
    Q_EMIT RowsReset();
}

void TPListTree::RowsChanged()
{
    UpdateGeometries();
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
}

int TPListTree::GetRowCount() const
{
    return int(FRows.GetVisibleCount());
}

TwynPListObject* TPListTree::GetRowObject(int ARow) const
{
    if (ARow < 0 || ARow >= GetRowCount())
        return nullptr;
    return FRows.GetObject(FRows.RowAtVisible(quint32(ARow)));
}

QString TPListTree::GetCellText(int ARow, int AColumn) const
{
    if (ARow < 0 || ARow >= GetRowCount())
        return QString();
    const quint32 row = FRows.RowAtVisible(quint32(ARow));
    return IsAnnotated(row, AColumn) ? AnnotationText(row, AColumn) : RowText(row, AColumn);
}

TPListRule* TPListTree::GetRowRule(int ARow) const
{
    if (ARow < 0 || ARow >= GetRowCount())
        return nullptr;
    return RuleOf(FRows.RowAtVisible(quint32(ARow)));
}

bool TPListTree::IsRowExpanded(int ARow) const
{
    if (ARow < 0 || ARow >= GetRowCount())
        return false;
    return FRows.IsExpanded(FRows.RowAtVisible(quint32(ARow)));
}

void TPListTree::SetRowExpanded(int ARow, bool AExpanded)
{
    if (ARow < 0 || ARow >= GetRowCount())
        return;
    const quint32 row = FRows.RowAtVisible(quint32(ARow));
    FRows.SetExpanded(row, AExpanded);
    RowsChanged();
    if (FFocusedRow != TPListTreeRows::kNoRow) {
        const quint32 shown = FRows.ShownAncestor(FFocusedRow);
        if (shown != FFocusedRow)
            FocusRow(shown, FFocusedColumn);
    }
}

quint32 TPListTree::SubtreeRow() const
{
    if (FRows.GetCount() == 0)
        return TPListTreeRows::kNoRow;
    return FFocusedRow != TPListTreeRows::kNoRow && FRows.HasChildren(FFocusedRow) ? FFocusedRow : 0;
}

bool TPListTree::CanExpandOrCollapseAll() const
{
    return FRows.GetCount() > 0 && FRows.HasChildren(0);
}

void TPListTree::ExpandAll()
{
    SetSubtreeExpanded(true);
}

void TPListTree::CollapseAll()
{
    SetSubtreeExpanded(false);
}

void TPListTree::SetSubtreeExpanded(bool AExpanded)
{
    const quint32 row = SubtreeRow();
    if (row == TPListTreeRows::kNoRow)
        return;
    if (AExpanded)
        FRows.ExpandSubtree(row);
    else
        FRows.CollapseSubtree(row);
    RowsChanged();
    if (FFocusedRow != TPListTreeRows::kNoRow && FRows.ShownAncestor(FFocusedRow) != FFocusedRow)
        FocusRow(FRows.ShownAncestor(FFocusedRow), FFocusedColumn);
    ScrollToFocus(false);
}

QString TPListTree::RowText(quint32 ARow, int AColumn) const
{
    if (IsDocumentLent())
        return QString();
    const TwynPListObject* object = FRows.GetObject(ARow);
    switch (AColumn) {
    case -1:
    case 0:
        return object->GetType_();
    case 1:
        return object->GetNameAsString();
    case 2:
        return object->GetDataAsString();
    case 3:
        if (const TPListRule* rule = RuleOf(ARow))
            return rule->GetComment();
        // A decoded archive's record of the wrong shape, shown as its keys, says so.
        if (IsMalformedRecord(object))
            return LangText(QStringLiteral("ArchiveMalformedRecord"));
        return QString();
    default:
        return QString();
    }
}

QString TPListTree::DisplayText(quint32 ARow, int AColumn) const
{
    if (IsDocumentLent())
        return QString();
    if (IsAnnotated(ARow, AColumn))
        return AnnotationText(ARow, AColumn);
    switch (AColumn) {
    case 1:
        return ShownPayloadText(FRows.GetObject(ARow)->GetName());
    case 2:
        return ShownPayloadText(FRows.GetObject(ARow)->GetData());
    default:
        return HeadText(RowText(ARow, AColumn));
    }
}

bool TPListTree::IsAnnotated(quint32 ARow, int AColumn) const
{
    return FIndexesAndCounts && !IsDocumentLent() && HasNodeAnnotation(FRows.GetObject(ARow), AColumn);
}

QString TPListTree::AnnotationText(quint32 ARow, int AColumn) const
{
    const TwynPListObject* object = FRows.GetObject(ARow);
    return NodeAnnotation(object, AColumn, AColumn == 1 ? IndexInOwner(object) : 0);
}

int TPListTree::IndexInOwner(const TwynPListObject* ANode) const
{
    const TwynPListObject* owner = ANode->GetOwner();
    const int count = owner ? owner->GetCount() : 0;
    if (FIndexHints.size() >= kIndexHintOwners)
        FIndexHints.clear();
    int& hint = FIndexHints[owner];
    // Outward from the child after the last one found among the same owner's.
    for (int distance = 0; distance <= count; ++distance) {
        for (const int index : {hint + 1 + distance, hint - distance}) {
            if (index >= 0 && index < count && owner->GetItems(index) == ANode) {
                hint = index;
                return index;
            }
        }
    }
    return 0;
}

void TPListTree::SetIndexesAndCounts(bool AOn)
{
    if (AOn == FIndexesAndCounts)
        return;
    FIndexesAndCounts = AOn;
    RowsChanged(); // the cells' texts changed, for assistive technology too
}

TPListRule* TPListTree::RuleOf(quint32 ARow) const
{
    // Rules are written for the document's own paths: rows of a decoded archive have none.
    if (!FRuleSource || IsDocumentLent() || UnarchivedOriginOf(FRows.GetObject(ARow)))
        return nullptr;
    const int count = FRuleSource->GetRuleCount();
    if (count == 0)
        return nullptr;
    auto known = FRuleCache.find(ARow);
    if (known == FRuleCache.end()) {
        if (FRuleCache.size() >= kRuleCacheRows)
            FRuleCache.clear(); // matching again gives the same answer
        qint32 match = -1;
        const QString path = PathOf(FRows.GetObject(ARow));
        const TRuleSubject subject(path);
        for (int i = 0; i < count; ++i) {
            const TPListRule* rule = FRuleSource->GetRules(i);
            const bool wasTooCostly = rule->IsTooCostly();
            const bool matches = rule->IsRule(subject);
            if (!wasTooCostly && rule->IsTooCostly())
                ReportTooCostly(*rule);
            if (matches) {
                match = i;
                break;
            }
        }
        known = FRuleCache.emplace(ARow, match).first;
    }
    return known->second >= 0 && known->second < count ? FRuleSource->GetRules(known->second) : nullptr;
}

void TPListTree::ReportTooCostly(const TPListRule& ARule) const
{
    // Rules are matched while painting: the box comes once the paint is over.
    const QString text = LangText(QStringLiteral("RuleTooCostly")).arg(HeadText(ARule.GetRule(), kShownRuleChars));
    auto* self = const_cast<TPListTree*>(this);
    QTimer::singleShot(0, self, [self, text] { MessageDlg(text, TMsgDlgType::mtError, mbOK, self); });
}

QString TPListTree::PathOf(const TwynPListObject* AObject) const
{
    const auto cached = FPathCache.find(AObject);
    if (cached != FPathCache.end())
        return cached->second;

    // Up to the nearest node whose path is known (or the root), then down again, one part
    // per level.
    std::vector<const TwynPListObject*> chain;
    QString path;
    for (const TwynPListObject* node = AObject; node; node = node->GetOwner()) {
        const auto known = FPathCache.find(node);
        if (known != FPathCache.end()) {
            path = known->second;
            break;
        }
        chain.push_back(node);
    }
    QString parentPath;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it + 1 == chain.rend())
            parentPath = path;
        path += (*it)->GetOwner() ? (*it)->GetPathPart() : (*it)->GetPath();
    }

    if (FPathCacheChars > kPathCacheChars) {
        FPathCache.clear();
        FPathCacheChars = 0;
    }
    // The node's own path, and its parent's, which its siblings share.
    if (const TwynPListObject* owner = AObject->GetOwner()) {
        if (!parentPath.isNull() && FPathCache.emplace(owner, parentPath).second)
            FPathCacheChars += parentPath.size();
    }
    FPathCache.emplace(AObject, path);
    FPathCacheChars += path.size();
    return path;
}

// --- focus ---------------------------------------------------------------------------------

int TPListTree::GetFocusedRow() const
{
    if (FFocusedRow == TPListTreeRows::kNoRow)
        return -1;
    const quint32 visible = FRows.VisibleOf(FFocusedRow);
    return visible == TPListTreeRows::kNoRow ? -1 : int(visible);
}

int TPListTree::GetFocusedColumn() const
{
    return FFocusedColumn;
}

TwynPListObject* TPListTree::GetFocusedObject() const
{
    return FFocusedRow == TPListTreeRows::kNoRow ? nullptr : FRows.GetObject(FFocusedRow);
}

void TPListTree::SetFocusedCell(int ARow, int AColumn)
{
    const quint32 row = ARow >= 0 && ARow < GetRowCount() ? FRows.RowAtVisible(quint32(ARow)) : TPListTreeRows::kNoRow;
    FocusRow(row, AColumn);
}

void TPListTree::FocusRow(quint32 ARow, int AColumn, bool AScrollSideways)
{
    const int column = std::clamp(AColumn, 0, kColumnCount - 1);
    if (ARow == FFocusedRow && column == FFocusedColumn)
        return;
    FFocusedRow = ARow;
    FFocusedColumn = column;
    FFocusedPath.clear();
    for (const TwynPListObject* node = GetFocusedObject(); node; node = node->GetOwner())
        FFocusedPath.push_back(node->GetOwner() ? node->GetPathPart() : node->GetPath());
    std::reverse(FFocusedPath.begin(), FFocusedPath.end());
    ScrollToFocus(AScrollSideways);
    viewport()->update();
    NotifyClients(GetFocusedObject());
    PostAccessibleFocus();
}

void TPListTree::PostAccessibleFocus()
{
    const int row = GetFocusedRow();
    if (!QAccessible::isActive() || !hasFocus() || row < 0)
        return;
    // Children are laid out as in Qt's tree views: the header cells, then the cells row by row.
    const qint64 child = kColumnCount + qint64(row) * kColumnCount + GetFocusedColumn();
    if (child > INT_MAX)
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(int(child));
    QAccessible::updateAccessibility(&event);
}

void TPListTree::ScrollToFocus(bool AScrollSideways)
{
    const int visible = GetFocusedRow();
    if (visible < 0)
        return;
    QScrollBar* vertical = verticalScrollBar();
    const int page = std::max(1, RowsPerPage());
    if (visible < vertical->value())
        vertical->setValue(visible);
    else if (visible >= vertical->value() + page)
        vertical->setValue(visible - page + 1);

    if (!AScrollSideways)
        return;
    // Sideways only when the focused column is out of view, and then only as far as it
    // takes to bring it in (its start, when it is wider than the view): never to show the
    // rest of a long cell, which would push the Type column and its branches out of view.
    QScrollBar* horizontal = horizontalScrollBar();
    const int left = FHeader->sectionPosition(FFocusedColumn);
    const int right = left + FHeader->sectionSize(FFocusedColumn);
    const int width = viewport()->width();
    const int shown = std::min(right, horizontal->value() + width) - std::max(left, horizontal->value());
    const int enough = std::min(right - left, 4 * fontMetrics().averageCharWidth() + 2 * kTextMargin);
    if (shown >= enough)
        return;
    if (left < horizontal->value())
        horizontal->setValue(left);
    else
        horizontal->setValue(std::min(left, right - width));
}

// --- copy ----------------------------------------------------------------------------------

bool TPListTree::CanCopyCell() const
{
    return FFocusedRow != TPListTreeRows::kNoRow && !DisplayText(FFocusedRow, FFocusedColumn).isEmpty();
}

void TPListTree::CopyCell()
{
    if (FFocusedRow == TPListTreeRows::kNoRow)
        return;
    const QString text = IsAnnotated(FFocusedRow, FFocusedColumn) ? AnnotationText(FFocusedRow, FFocusedColumn)
                                                                   : RowText(FFocusedRow, FFocusedColumn);
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(ReplaceUnpairedSurrogates(text));
}

void TPListTree::CopyPath()
{
    const TwynPListObject* object = GetFocusedObject();
    if (!object || IsDocumentLent())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(ReplaceUnpairedSurrogates(object->GetPath()));
}

void TPListTree::CopyValueAs(TPListFormat AFormat)
{
    const TwynPListObject* object = GetFocusedObject();
    if (!object || IsDocumentLent())
        return;
    QString failure;
    try {
        QString text;
        // A decoded archive's value is written as lodestar-dump --unarchive writes it.
        if (!WritePListValue(FSource, *object, AFormat, QString(), &text))
            return; // stopped
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
        return;
    } catch (const Exception& e) {
        failure = e.GetMessage();
    } catch (const std::bad_alloc&) {
        failure = OutOfMemoryMessage();
    }
    MessageDlg(failure, TMsgDlgType::mtError, mbOK, this);
}

// --- geometry ------------------------------------------------------------------------------

QHeaderView* TPListTree::GetHeader() const
{
    return FHeader;
}

int TPListTree::TypeColumnContentWidth() const
{
    return ::TypeColumnContentWidth(this, FRows, [this](quint32 ARow) { return FRows.GetObject(ARow); });
}

void TPListTree::FitColumn(int AColumn)
{
    if (AColumn < 0 || AColumn >= kColumnCount || IsDocumentLent())
        return;
    const int content = AColumn == 0
                            ? TypeColumnContentWidth()
                            : TextColumnContentWidth(this, FRows, verticalScrollBar()->value(), [&](quint32 ARow) { return DisplayText(ARow, AColumn); });
    const int width = std::max(FHeader->sectionSizeHint(AColumn), content);
    FHeader->resizeSection(AColumn, width);
    if (AColumn == 0)
        FTypeColumnByHand = false; // fitted again: new documents fit it too
}

void TPListTree::FitTypeColumnToDocument()
{
    if (FTypeColumnByHand || FRows.GetCount() == 0)
        return;
    if (!isVisible() || IsDocumentLent()) {
        FTypeColumnFitPending = true; // the view's width is known once shown
        return;
    }
    FTypeColumnFitPending = false;
    FHeader->resizeSection(0, TypeColumnFittedWidth(FHeader, 0, TypeColumnContentWidth(), viewport()->width()));
}

void TPListTree::showEvent(QShowEvent* AEvent)
{
    QAbstractScrollArea::showEvent(AEvent);
    if (FTypeColumnFitPending)
        FitTypeColumnToDocument();
}

int TPListTree::GetRowHeight() const
{
    return RowHeightFor(this);
}

int TPListTree::RowsPerPage() const
{
    return PageRowCount(this, FRowHeight);
}

int TPListTree::Indentation() const
{
    return style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this);
}

int TPListTree::RowAt(int AY) const
{
    return RowAtY(this, AY, FRowHeight, GetRowCount());
}

int TPListTree::ColumnAt(int AX) const
{
    return FHeader->logicalIndexAt(AX);
}

QRect TPListTree::CellRect(int AVisible, int AColumn) const
{
    return RowCellRect(this, FHeader, AVisible, AColumn, FRowHeight);
}

QRect TPListTree::BranchRect(int AVisible, quint32 ARow) const
{
    const QRect cell = CellRect(AVisible, 0);
    const int indent = Indentation();
    return QRect(cell.left() + NodeDepth(FRows.GetObject(ARow)) * indent, cell.top(), indent, cell.height());
}

void TPListTree::UpdateGeometries()
{
    FRowHeight = GetRowHeight();
    FitRowArea(this, FHeader, GetRowCount(), FRowHeight);
}

void TPListTree::resizeEvent(QResizeEvent* AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    UpdateGeometries();
}

void TPListTree::changeEvent(QEvent* AEvent)
{
    QAbstractScrollArea::changeEvent(AEvent);
    if (RowLayoutChanged(this, AEvent))
        RowsChanged();
}

void TPListTree::scrollContentsBy(int, int)
{
    FollowRowScroll(this, FHeader);
}

// --- painting ------------------------------------------------------------------------------

void TPListTree::paintEvent(QPaintEvent* AEvent)
{
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(AEvent->rect(), pal.brush(QPalette::Base));
    if (IsDocumentLent()) {
        painter.drawPixmap(0, 0, FLentView);
        return;
    }

    const int count = GetRowCount();
    const int top = verticalScrollBar()->value();
    if (top >= count)
        return;
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    const QFontMetrics metrics = fontMetrics();
    const int indent = Indentation();
    const int clipLeft = AEvent->rect().left();
    const int clipRight = AEvent->rect().right();
    const QColor baseText = pal.color(group, QPalette::Text);

    // The painted row's ancestors, root first: found once for the top row and then kept up
    // row by row (a row's owner is the row above it or one of that row's ancestors), so a
    // document nested 100,000 deep costs one walk to the root per paint, not one per row.
    std::vector<const TwynPListObject*> ancestors;
    quint32 row = FRows.RowAtVisible(quint32(top));
    for (const TwynPListObject* at = FRows.GetObject(row); at; at = at->GetOwner())
        ancestors.push_back(at);
    std::reverse(ancestors.begin(), ancestors.end());
    for (int visible = top; visible < count && (visible - top) * FRowHeight <= AEvent->rect().bottom();
         ++visible, row = FRows.NextVisible(row)) {
        if (visible > top) {
            const TwynPListObject* owner = FRows.GetObject(row)->GetOwner();
            while (!ancestors.empty() && ancestors.back() != owner)
                ancestors.pop_back();
            ancestors.push_back(FRows.GetObject(row));
        }
        if ((visible - top + 1) * FRowHeight < AEvent->rect().top())
            continue;
        const bool selected = row == FFocusedRow;
        const TPListRule* rule = RuleOf(row);
        const TRuleRowColors colors = rule ? RuleRowColors(rule->GetFontColor(), rule->GetBackColor(), pal, group)
                                           : TRuleRowColors();
        const QColor back = colors.Back;
        QColor text = colors.Text;
        if (!text.isValid())
            text = baseText;
        if (selected)
            text = pal.color(group, QPalette::HighlightedText);
        // Indexes and counts read as annotations: the placeholder colour, legible on the
        // row's background.
        const auto annotationColor = [&](const QColor& ABack) {
            if (selected)
                return text;
            return LegibleTextColor(pal.color(group, QPalette::PlaceholderText),
                                    ABack.isValid() ? ABack : pal.color(group, QPalette::Base));
        };

        for (int column = 0; column < kColumnCount; ++column) {
            QRect cell = CellRect(visible, column);
            if (cell.width() <= 0 || cell.right() < clipLeft || cell.left() > clipRight)
                continue;
            if (selected)
                painter.fillRect(cell, pal.brush(group, QPalette::Highlight));
            else if (back.isValid())
                painter.fillRect(cell, back);

            QRect content = cell;
            if (column == 0) {
                // One branch indicator per level: lines of the ancestors that go on below,
                // then this row's own joint and its expand/collapse sign.
                const TwynPListObject* object = FRows.GetObject(row);
                const int depth = int(ancestors.size()) - 1;
                painter.save();
                painter.setClipRect(cell.intersected(AEvent->rect()));
                QStyleOption option;
                option.initFrom(this);
                option.palette.setCurrentColorGroup(group);
                if (back.isValid() && !selected) {
                    // Signs and lines in a colour that shows on the rule's background.
                    const QColor ink = ContrastRatio(back, Qt::black) >= ContrastRatio(back, Qt::white)
                        ? QColor(Qt::black) : QColor(Qt::white);
                    for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText,
                                                           QPalette::Dark, QPalette::Mid})
                        option.palette.setColor(role, ink);
                }
                // Only the levels that fall inside the cell are drawn.
                const int shownLevels = indent > 0 ? cell.width() / indent + 1 : depth + 1;
                for (int level = std::min(depth, shownLevels); level >= 0; --level) {
                    const TwynPListObject* at = ancestors[size_t(level)];
                    const QRect branch(cell.left() + level * indent, cell.top(), indent, cell.height());
                    if (branch.left() > cell.right())
                        continue;
                    option.rect = branch;
                    option.state = QStyle::State_Enabled;
                    if (selected)
                        option.state |= QStyle::State_Selected;
                    if (HasNextSibling(at))
                        option.state |= QStyle::State_Sibling;
                    if (at == object) {
                        option.state |= QStyle::State_Item;
                        if (FRows.HasChildren(row))
                            option.state |= QStyle::State_Children;
                        if (FRows.IsExpanded(row))
                            option.state |= QStyle::State_Open;
                    }
                    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &option, &painter, this);
                }
                painter.restore();
                content.setLeft(cell.left() + (depth + 1) * indent);
            }
            content.adjust(kTextMargin, 0, -kTextMargin, 0);
            if (content.width() > 0) {
                const QString shown = metrics.elidedText(DisplayText(row, column), Qt::ElideRight, content.width());
                painter.setPen(IsAnnotated(row, column) ? annotationColor(back) : text);
                painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            }
            if (selected && column == FFocusedColumn && hasFocus()) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                focus.rect = cell.adjusted(0, 0, -1, -1);
                focus.backgroundColor = pal.color(group, QPalette::Highlight);
                focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
            }
        }
    }
}

bool TPListTree::viewportEvent(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(AEvent);
        const int visible = RowAt(help->pos().y());
        const int column = ColumnAt(help->pos().x());
        if (visible >= 0 && column >= 0) {
            const quint32 row = FRows.RowAtVisible(quint32(visible));
            const QRect cell = CellRect(visible, column);
            if (column == 2) {
                const QString reference = ReferenceToolTip(row);
                if (!reference.isEmpty()) {
                    QToolTip::showText(help->globalPos(), reference, viewport(), cell);
                    return true;
                }
            }
            int room = cell.width() - 2 * kTextMargin;
            if (column == 0)
                room -= (NodeDepth(FRows.GetObject(row)) + 1) * Indentation();
            const QString text = DisplayText(row, column);
            if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > room) {
                QToolTip::showText(help->globalPos(), PlainToolTip(text), viewport(), cell);
                return true;
            }
        }
        QToolTip::hideText();
        AEvent->ignore();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(AEvent);
}

// --- input ---------------------------------------------------------------------------------

void TPListTree::keyPressEvent(QKeyEvent* AEvent)
{
    if (AEvent->matches(QKeySequence::Copy)) {
        if (CanCopyCell())
            CopyCell();
        AEvent->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = AEvent->modifiers() & ~Qt::KeypadModifier;
    if (modifiers == Qt::AltModifier && (AEvent->key() == Qt::Key_Left || AEvent->key() == Qt::Key_Right)) {
        if (AEvent->key() == Qt::Key_Left)
            GoBack();
        else
            GoForward();
        AEvent->accept();
        return;
    }
    if (modifiers == Qt::ControlModifier && (AEvent->key() == Qt::Key_Return || AEvent->key() == Qt::Key_Enter)) {
        GoToReference();
        AEvent->accept();
        return;
    }
    const int count = GetRowCount();
    if (count == 0) {
        QAbstractScrollArea::keyPressEvent(AEvent);
        return;
    }
    const int current = GetFocusedRow();
    const quint32 row = current >= 0 ? FRows.RowAtVisible(quint32(current)) : TPListTreeRows::kNoRow;
    const int moved = VerticalMoveTarget(AEvent->key(), current, count, RowsPerPage());
    if (moved >= 0) {
        if (AEvent->key() == Qt::Key_Home)
            horizontalScrollBar()->setValue(0);
        SetFocusedCell(moved, FFocusedColumn);
        AEvent->accept();
        return;
    }
    int target = current;
    int column = FFocusedColumn;
    switch (AEvent->key()) {
    case Qt::Key_Left:
        if (row == TPListTreeRows::kNoRow)
            target = 0;
        else if (FRows.HasChildren(row) && FRows.IsExpanded(row))
            SetRowExpanded(current, false);
        else if (column > 0)
            --column;
        else if (FRows.GetParent(row) != TPListTreeRows::kNoRow)
            target = int(FRows.VisibleOf(FRows.GetParent(row)));
        break;
    case Qt::Key_Right:
        if (row == TPListTreeRows::kNoRow)
            target = 0;
        else if (FRows.HasChildren(row) && !FRows.IsExpanded(row))
            SetRowExpanded(current, true);
        else if (column < kColumnCount - 1)
            ++column;
        break;
    case Qt::Key_Plus:
        if (current >= 0)
            SetRowExpanded(current, true);
        break;
    case Qt::Key_Minus:
        if (current >= 0)
            CollapseAll();
        break;
    case Qt::Key_Asterisk:
        if (current >= 0)
            ExpandAll();
        break;
    default:
        QAbstractScrollArea::keyPressEvent(AEvent);
        return;
    }
    if (target >= 0)
        SetFocusedCell(target, column);
    AEvent->accept();
}

void TPListTree::mousePressEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() == Qt::BackButton || AEvent->button() == Qt::ForwardButton) {
        if (AEvent->button() == Qt::BackButton)
            GoBack();
        else
            GoForward();
        AEvent->accept();
        return;
    }
    const QPoint pos = AEvent->position().toPoint();
    const int visible = RowAt(pos.y());
    if (visible < 0) {
        QAbstractScrollArea::mousePressEvent(AEvent);
        return;
    }
    const quint32 row = FRows.RowAtVisible(quint32(visible));
    if (AEvent->button() == Qt::LeftButton && FRows.HasChildren(row) && BranchRect(visible, row).contains(pos)) {
        SetRowExpanded(visible, !FRows.IsExpanded(row));
        return;
    }
    // The clicked cell is in view already: only a click beside the columns may scroll.
    const int column = ColumnAt(pos.x());
    FocusRow(row, column >= 0 ? column : FFocusedColumn, column < 0);
}

void TPListTree::wheelEvent(QWheelEvent* AEvent)
{
    // Shift turns the wheel sideways, as in most desktop programs.
    const QPoint delta = AEvent->angleDelta();
    if ((AEvent->modifiers() & Qt::ShiftModifier) && delta.x() == 0 && delta.y() != 0) {
        QScrollBar* horizontal = horizontalScrollBar();
        const int step = QApplication::wheelScrollLines() * horizontal->singleStep();
        horizontal->setValue(horizontal->value() - delta.y() * step / 120);
        AEvent->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(AEvent);
}

void TPListTree::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    const QPoint pos = AEvent->position().toPoint();
    const int visible = RowAt(pos.y());
    if (AEvent->button() != Qt::LeftButton || visible < 0)
        return;
    const quint32 row = FRows.RowAtVisible(quint32(visible));
    if (ColumnAt(pos.x()) == 2 && GoToReferenceOf(row))
        return;
    if (FRows.HasChildren(row))
        SetRowExpanded(visible, !FRows.IsExpanded(row));
}

void TPListTree::contextMenuEvent(QContextMenuEvent* AEvent)
{
    QPoint at = AEvent->globalPos();
    if (AEvent->reason() == QContextMenuEvent::Keyboard && GetFocusedRow() >= 0)
        at = viewport()->mapToGlobal(CellRect(GetFocusedRow(), FFocusedColumn).center());
    QMenu menu(this);
    QAction* copy = menu.addAction(LangText(QStringLiteral("MenuEditCopy")));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(CanCopyCell());
    QAction* follow = menu.addAction(LangText(QStringLiteral("MenuEditGoToReference")));
    follow->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    follow->setEnabled(CanGoToReference());
    QAction* copyXml = menu.addAction(LangText(QStringLiteral("MenuEditCopyAsXml")));
    copyXml->setEnabled(CanCopyValue());
    QAction* copyJson = menu.addAction(LangText(QStringLiteral("MenuEditCopyAsJson")));
    copyJson->setEnabled(CanCopyValue());
    QAction* copyPath = menu.addAction(LangText(QStringLiteral("MenuEditCopyPath")));
    copyPath->setEnabled(CanCopyPath());
    AssignMnemonics(menu.actions());
    QAction* chosen = menu.exec(at);
    if (chosen == copy)
        CopyCell();
    else if (chosen == follow)
        GoToReference();
    else if (chosen == copyXml)
        CopyValueAs(TPListFormat::Xml);
    else if (chosen == copyJson)
        CopyValueAs(TPListFormat::Json);
    else if (chosen == copyPath)
        CopyPath();
}

void TPListTree::focusInEvent(QFocusEvent* AEvent)
{
    QAbstractScrollArea::focusInEvent(AEvent);
    viewport()->update();
    // The focus event of the tree itself follows this focus-in; the focused cell is announced
    // after it, so that the cell is what a screen reader speaks.
    if (QAccessible::isActive())
        QTimer::singleShot(0, this, [this] { PostAccessibleFocus(); });
}

void TPListTree::focusOutEvent(QFocusEvent* AEvent)
{
    QAbstractScrollArea::focusOutEvent(AEvent);
    viewport()->update();
}

// --- jumps, references and history --------------------------------------------------------

quint32 TPListTree::TreeRowOf(const TwynPListObject* AObject) const
{
    const quint32 count = FRows.GetCount();
    for (quint32 row = 0; row < count; ++row) {
        if (FRows.GetObject(row) == AObject)
            return row;
    }
    return TPListTreeRows::kNoRow;
}

void TPListTree::ShowTreeRow(quint32 ARow, int AColumn)
{
    if (ARow >= FRows.GetCount())
        return;
    bool expanded = false;
    for (quint32 hiding = FRows.ShownAncestor(ARow); hiding != ARow; hiding = FRows.ShownAncestor(ARow)) {
        FRows.SetExpanded(hiding, true);
        expanded = true;
    }
    if (expanded)
        RowsChanged();
    FocusRow(ARow, AColumn < 0 ? FFocusedColumn : AColumn);
    const int visible = GetFocusedRow();
    if (visible >= 0)
        verticalScrollBar()->setValue(visible - RowsPerPage() / 2);
}

void TPListTree::JumpToTreeRow(quint32 ARow, int AColumn)
{
    if (ARow >= FRows.GetCount())
        return;
    if (FFocusedRow != TPListTreeRows::kNoRow && FFocusedRow != ARow) {
        FBackRows.push_back(FFocusedRow);
        FForwardRows.clear();
    }
    ShowTreeRow(ARow, AColumn);
}

void TPListTree::GoInHistory(std::vector<quint32>& AFrom, std::vector<quint32>& ATo)
{
    if (AFrom.empty())
        return;
    const quint32 row = AFrom.back();
    AFrom.pop_back();
    if (FFocusedRow != TPListTreeRows::kNoRow)
        ATo.push_back(FFocusedRow);
    ShowTreeRow(row);
}

void TPListTree::GoBack()
{
    GoInHistory(FBackRows, FForwardRows);
}

void TPListTree::GoForward()
{
    GoInHistory(FForwardRows, FBackRows);
}

bool TPListTree::CanGoToReference() const
{
    if (FFocusedRow == TPListTreeRows::kNoRow)
        return false;
    if (const TUnarchivedOrigin* origin = UnarchivedOriginOf(FRows.GetObject(FFocusedRow)))
        return origin->Target != nullptr;
    TArchiveReference reference;
    return GetArchiveReference(FRows.GetObject(FFocusedRow), reference);
}

void TPListTree::GoToReference()
{
    if (FFocusedRow != TPListTreeRows::kNoRow)
        GoToReferenceOf(FFocusedRow);
}

bool TPListTree::GoToReferenceOf(quint32 ARow)
{
    // A decoded archive's reference goes to the first place of its object.
    if (const TUnarchivedOrigin* origin = UnarchivedOriginOf(FRows.GetObject(ARow))) {
        if (!origin->Target)
            return false;
        const quint32 target = TreeRowOf(origin->Target);
        if (target != TPListTreeRows::kNoRow)
            JumpToTreeRow(target);
        return true;
    }
    TArchiveReference reference;
    if (!GetArchiveReference(FRows.GetObject(ARow), reference))
        return false;
    if (reference.Target) {
        // The target is one of the children of the archive's $objects array.
        const quint32 objects = TreeRowOf(reference.Objects);
        const quint32 end = objects == TPListTreeRows::kNoRow ? 0 : FRows.GetEnd(objects);
        for (quint32 row = objects + 1; row < end; row = FRows.GetEnd(row)) {
            if (FRows.GetObject(row) == reference.Target) {
                JumpToTreeRow(row);
                break;
            }
        }
    }
    return true;
}

QString TPListTree::ReferenceToolTip(quint32 ARow) const
{
    TArchiveReference reference;
    if (!GetArchiveReference(FRows.GetObject(ARow), reference))
        return QString();
    // Text from the file: never rich text.
    return QStringLiteral("<p style='white-space:pre'>") + ArchiveReferenceText(reference).toHtmlEscaped()
        + QStringLiteral("</p>");
}

void TPListTreeFollower::SetTree(TPListTree* ATree)
{
    if (ATree == FTree)
        return;
    if (FTree) {
        QObject::disconnect(FTreeDestroyed);
        FTree->RemoveClient(FClient);
    }
    FTree = ATree;
    if (FTree) {
        FTreeDestroyed = QObject::connect(FTree, &QObject::destroyed, [this] {
            FTree = nullptr;
            FClient->OnSelectPListObject(nullptr);
        });
        FTree->AddClient(FClient);
    }
}
