/*
 * Builds a second property list tree from a loaded keyed archive, so that decoded objects can be
 * browsed as ordinary document nodes. Decode checks that the root is an archive and calls Build,
 * which works off a queue: the main graph first, then the embedded documents found in its data
 * values, and so on. Each node made carries a TUnarchivedOrigin, which the functions at the end
 * use to get back to the raw value or the graph. Payloads other than dates and references borrow
 * their bytes from the raw document or from FTexts, so the nodes must be destroyed before either.
 */
#include "plist/PListUnarchivedPList.h"

#include "platform/wynLang.h"
#include "plist/PListKeyedArchive.h"
#include "plist/PListUnarchive.h"
#include "plist/PListValueBytes.h"

#include <deque>
#include <unordered_map>

namespace {

// Picks the type name in order: the class name from the graph, then for a reference the type of
// its target, then the name for the marker. Without the middle step a reference to a plain array
// would be named after its own marker, 0x80. Only a null class name is passed over; an empty one
// is returned as it is.
QString OriginType(const TUnarchivedOrigin& AOrigin, quint8 AMarker)
{
    if (AOrigin.Graph) {
        if (const TUnarchivedClass* cls = AOrigin.Graph->GetClass(AOrigin.Node); cls && !cls->Name.isNull())
            return cls->Name;
        if (AOrigin.Target)
            return AOrigin.Target->GetType_();
    }
    return TwynPListObject::TypeName(AMarker);
}

class TUnarchivedObject : public TwynPListObject {
public:
    TUnarchivedObject(TwynPListObject* AOwner, const TUnarchivedOrigin& AOrigin)
        : TwynPListObject(AOwner), FOrigin(AOrigin)
    {
    }
    QString GetType_() const override { return OriginType(FOrigin, GetMarker()); }

    TUnarchivedOrigin FOrigin;
};

class TUnarchivedRoot : public TwynPListRootObject {
public:
    QString GetType_() const override { return OriginType(FOrigin, GetMarker()); }

    // Filled in by Build when it reaches node 0 of the main graph, since the root is created
    // before any graph is walked.
    TUnarchivedOrigin FOrigin;
};

// A reference's value: where its object was shown first, made when asked for (the path
// of a deep place is long, and most rows are never shown).
class TReferenceText : public TwynPListData {
public:
    TReferenceText(TwynPListObject* ANode, const TwynPListObject* ATarget) : TwynPListData(ANode), FTarget(ATarget) {}

protected:
    QString DoGetAsString() const override
    {
        // Owners are collected from the target up to the root, then walked in reverse so that the
        // path reads from the root down. A target inside an embedded archive climbs through the
        // data node it hangs under into the outer graph, which is why each level is asked for its
        // own origin and graph.
        std::vector<const TwynPListObject*> levels;
        for (const TwynPListObject* node = FTarget; node; node = node->GetOwner())
            levels.push_back(node);
        // An array element's level names its index, so that the place can be told among
        // its siblings.
        QString path;
        for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
            const TUnarchivedOrigin* origin = UnarchivedOriginOf(*level);
            const qint64 index = origin && origin->Graph ? origin->Graph->GetIndex(origin->Node) : -1;
            // Element 2 of an array, itself an NSDictionary, adds "\NSDictionary:[2]". Levels
            // without an index, and those of embedded documents shown as they stand, use their
            // ordinary path part.
            path += index >= 0 ? QStringLiteral("\\%1:[%2]").arg((*level)->GetType_()).arg(index)
                               : (*level)->GetPathPart();
        }
        QString text = LangText(QStringLiteral("ArchiveFirstShownAt"));
        // QString::arg puts the path in only where there is a %1, so a text without one would lose
        // the place altogether.
        if (!text.contains(QLatin1String("%1")))
            text = QStringLiteral("\u2192 first shown at %1"); // a table without the program's keys
        return text.arg(path);
    }

private:
    const TwynPListObject* FTarget;
};

// An empty payload of the same class.
TwynPListData* NewPayloadLike(const TwynPListData& AFrom, TwynPListObject* ANode)
{
    TwynPListData* copy;
    // The first match wins, so a payload class derived from another one listed here must be tested
    // before its base. A class that matches none becomes a plain TwynPListData.
    if (dynamic_cast<const TwynPListData_Boolean*>(&AFrom))
        copy = new TwynPListData_Boolean(ANode);
    else if (dynamic_cast<const TwynPListData_Integer*>(&AFrom))
        copy = new TwynPListData_Integer(ANode);
    else if (dynamic_cast<const TwynPListData_Real*>(&AFrom))
        copy = new TwynPListData_Real(ANode);
    else if (dynamic_cast<const TwynPListData_Date*>(&AFrom))
        copy = new TwynPListData_Date(ANode);
    else if (dynamic_cast<const TwynPListData_AnsiString*>(&AFrom))
        copy = new TwynPListData_AnsiString(ANode);
    else if (dynamic_cast<const TwynPListData_WideString*>(&AFrom))
        copy = new TwynPListData_WideString(ANode);
    else if (dynamic_cast<const TwynPListData_UID*>(&AFrom))
        copy = new TwynPListData_UID(ANode);
    else if (dynamic_cast<const TwynPListData_Data*>(&AFrom))
        copy = new TwynPListData_Data(ANode);
    else
        copy = new TwynPListData(ANode);
    return copy;
}

// Text as the bytes of a string payload: ASCII as one byte a character, anything else as
// UTF-16, high byte first.
QByteArray TextBytes(const QString& AText, bool& AAscii)
{
    // A single character from U+0080 up turns the whole text into UTF-16: "aé" becomes 00 61 00
    // E9, while "ab" stays 61 62. Characters beyond U+FFFF are two QChars and so take four bytes.
    // An empty text counts as ASCII.
    AAscii = true;
    for (QChar c : AText)
        AAscii &= c.unicode() < 0x80;
    if (AAscii)
        return AText.toLatin1();
    QByteArray bytes;
    bytes.reserve(AText.size() * 2);
    for (QChar c : AText) {
        bytes += char(c.unicode() >> 8);
        bytes += char(c.unicode() & 0xFF);
    }
    return bytes;
}

// NS.time as the 4 or 8 bytes of a date payload.
QByteArray DateBytes(const TwynPListObject& ATime)
{
    const QByteArrayView bytes = ATime.GetData() ? ATime.GetData()->GetStream() : QByteArrayView();
    // The marker's high half is the type: 0x23 >> 4 is 2, a real, whose bytes already have the
    // form of a date payload. Otherwise the number is read as an integer and converted to a
    // double, so a whole number of seconds gives 8 bytes too.
    if (ATime.GetMarker() >> 4 == 0x2)
        return bytes.toByteArray();
    TValueBytes big;
    big.AppendDouble(double(static_cast<const TwynPListData_Integer*>(ATime.GetData())->GetAsInt64()));
    return big.View().toByteArray();
}

} // namespace

std::unique_ptr<TUnarchivedPList> TUnarchivedPList::Decode(const TwynPList& ARaw)
{
    TKeyedArchive archive;
    // The graph's constructor requires a root for which GetKeyedArchive holds, so this test has to
    // come before Build.
    if (!GetKeyedArchive(ARaw.GetRoot(), archive))
        return nullptr;
    std::unique_ptr<TUnarchivedPList> document(new TUnarchivedPList());
    document->Build(ARaw);
    return document;
}

// C++ destroys a derived class's members before those of its base, so without the reset FGraphs
// and FTexts would be gone while the nodes under FRoot still pointed into them.
TUnarchivedPList::~TUnarchivedPList()
{
    // The nodes name the graphs: they go first.
    FRoot.reset();
}

void TUnarchivedPList::Build(const TwynPList& ARaw)
{
    SetFileName(ARaw.GetFileName());
    auto root = std::make_unique<TUnarchivedRoot>();
    root->SetFileName(ARaw.GetRoot()->GetFileName());

    // What is still to be made: a graph, or an embedded document shown as it stands, and
    // the data node it hangs under (none for the top).
    struct TWork {
        const TUnarchivedGraph* Graph;
        const TwynPListObject* Document;
        TwynPListObject* Under;
    };
    std::deque<TWork> work;
    FGraphs.push_back(std::make_unique<TUnarchivedGraph>(*ARaw.GetRoot()));
    work.push_back({FGraphs.back().get(), nullptr, nullptr});

    // Payloads borrow their bytes: from the loaded document (which outlives this one) or
    // from the texts made for this one, each made once however often it is shown, so that
    // an object shown at many places takes its bytes' room once.
    const auto borrowed = [](const TwynPListData& AFrom, TwynPListObject* ANode) {
        TwynPListData* payload = NewPayloadLike(AFrom, ANode);
        const QByteArrayView bytes = AFrom.GetStream();
        payload->BorrowStream(bytes.data(), quint32(bytes.size()));
        return payload;
    };
    // A graph's texts live as long as the graph: their bytes are made once for each
    // (known by the text's address); any other text's bytes once for each use.
    std::unordered_map<const QChar*, std::pair<size_t, bool>> textBytes; // text -> FTexts index, ASCII
    const auto text = [&](const QString& AText, TwynPListObject* ANode, quint8& AMarker, bool AGraphText) {
        // Only graph texts are looked up by address. A key text is a temporary, and its address
        // may be used again for a different string once it is freed, which would then find the
        // wrong bytes.
        auto known = AGraphText ? textBytes.find(AText.constData()) : textBytes.end();
        std::pair<size_t, bool> made;
        if (known != textBytes.end()) {
            made = known->second;
        } else {
            // Growing FTexts moves the QByteArray objects but not the character data they point
            // to, so payloads that borrowed earlier texts stay valid. The element reference below
            // is taken only after this push for the same reason.
            FTexts.push_back(TextBytes(AText, made.second));
            made.first = FTexts.size() - 1;
            if (AGraphText && !AText.isEmpty())
                textBytes.emplace(AText.constData(), made);
        }
        const QByteArray& bytes = FTexts[made.first];
        const bool ascii = made.second;
        TwynPListData* payload = NewStringPayload(ANode, ascii);
        payload->BorrowStream(bytes.constData(), quint32(bytes.size()));
        AMarker = ascii ? 0x50 : 0x60;
        return payload;
    };

    // A data value holding a document: an archive is decoded, anything else shown as is.
    const auto embedded = [&](const TwynPListObject* ARawValue, TwynPListObject* ANode) {
        // High half 4 is a data value, and its first child, if there is one, is the root of the
        // document inside it. The work is queued rather than done here, so nesting does not deepen
        // the call stack.
        if (ARawValue->GetMarker() >> 4 != 0x4 || ARawValue->GetCount() == 0)
            return;
        const TwynPListObject* inner = ARawValue->GetItems(0);
        TKeyedArchive archive;
        if (GetKeyedArchive(inner, archive)) {
            FGraphs.push_back(std::make_unique<TUnarchivedGraph>(*inner));
            work.push_back({FGraphs.back().get(), nullptr, ANode});
        } else {
            work.push_back({nullptr, inner, ANode});
        }
    };

    while (!work.empty()) {
        // Copied, because pop_front destroys the queue's own element.
        const TWork item = work.front();
        work.pop_front();
        if (!item.Graph) {
            std::vector<TwynPListObject*> parents; // the node made for each level above
            ForEachNode(item.Document, [&](const TwynPListObject* ARawNode, int ADepth) {
                // Cuts the list back to the levels above this node. After a node at depth 3 the
                // list holds 4 entries; a next node at depth 1 cuts it to 1, leaving the depth 0
                // node as the parent. This relies on parents being visited before their children.
                parents.resize(size_t(ADepth));
                // The null Graph marks a node shown as it stands: its type comes from its marker,
                // and WriteShownValue writes the raw node. These nodes are not passed to embedded,
                // so an archive inside such a document is not decoded.
                auto* node = new TUnarchivedObject(ADepth == 0 ? item.Under : parents.back(),
                                                   {nullptr, 0, ARawNode, ARawNode, nullptr});
                node->SetMarker(ARawNode->GetMarker());
                if (ARawNode->GetName())
                    node->SetName(borrowed(*ARawNode->GetName(), node));
                if (ARawNode->GetData())
                    node->SetData(borrowed(*ARawNode->GetData(), node));
                parents.push_back(node);
            });
            continue;
        }
        const TUnarchivedGraph& graph = *item.Graph;
        // Maps graph node numbers to the nodes made for them. Pre-order puts a parent before its
        // children and a reference's first place before the reference, even in a cycle, so both
        // lookups below find an entry already filled.
        std::vector<TwynPListObject*> made(graph.GetCount());
        for (quint32 i = 0; i < graph.GetCount(); ++i) {
            const quint32 parent = graph.GetParent(i);
            const TUnarchivedKind kind = graph.GetKind(i);
            TUnarchivedOrigin origin{&graph, i, graph.GetValueNode(i), graph.GetSource(i), nullptr};
            if (kind == TUnarchivedKind::Reference)
                origin.Target = made[graph.GetTarget(i)];
            TwynPListObject* node;
            // Only the main graph has no node to hang under, so its node 0 becomes the document's
            // root. Node 0 of an embedded archive becomes a child of the data node that holds it.
            if (i == 0 && !item.Under) {
                root->FOrigin = origin;
                node = root.get();
            } else {
                node = new TUnarchivedObject(i == 0 ? item.Under : made[parent], origin);
            }
            made[i] = node;
            if (parent != TUnarchivedGraph::kNone && !graph.IsArrayElement(i)) {
                quint8 unused;
                const TwynPListData* key = graph.GetKeyPayload(i);
                node->SetName(key ? borrowed(*key, node) : text(graph.GetKeyText(i), node, unused, false));
            }
            const TwynPListObject* raw = origin.Raw;
            quint8 marker = 0x00;
            switch (kind) {
            case TUnarchivedKind::Null:
                break;
            case TUnarchivedKind::Value:
                // The marker is that of the value node, not of the record: an NSData instance
                // takes it from its NS.data, which is also what lets embedded recognise it as
                // data.
                marker = raw->GetMarker();
                if (raw->GetData())
                    node->SetData(borrowed(*raw->GetData(), node));
                embedded(raw, node);
                break;
            case TUnarchivedKind::Date: {
                marker = 0x33;
                auto* date = new TwynPListData_Date(node);
                // The bytes are handed over instead of borrowed, because DateBytes returns a
                // temporary that is gone after this statement.
                date->SetStream(DateBytes(*raw));
                node->SetData(date);
                break;
            }
            case TUnarchivedKind::Text:
                node->SetData(text(graph.GetText(i), node, marker, true));
                break;
            case TUnarchivedKind::Array:
                marker = 0xA0;
                break;
            case TUnarchivedKind::Dictionary:
            case TUnarchivedKind::Instance:
                marker = 0xD0;
                break;
            case TUnarchivedKind::Reference:
                marker = 0x80;
                node->SetData(new TReferenceText(node, origin.Target));
                break;
            }
            node->SetMarker(marker);
        }
    }
    // Moving the pointer leaves the root at the same address, so the owner and target pointers
    // gathered during the build remain good.
    FRoot = std::move(root);
}

const TUnarchivedOrigin* UnarchivedOriginOf(const TwynPListObject* ANode)
{
    // The two node classes each have their own FOrigin and no common base for it, so both are
    // tried. A null ANode fails both casts and gives nullptr, which makes IsMalformedRecord false
    // and RawValueNodeOf return null.
    if (const auto* node = dynamic_cast<const TUnarchivedObject*>(ANode))
        return &node->FOrigin;
    if (const auto* root = dynamic_cast<const TUnarchivedRoot*>(ANode))
        return &root->FOrigin;
    return nullptr;
}

bool IsMalformedRecord(const TwynPListObject* ANode)
{
    const TUnarchivedOrigin* origin = UnarchivedOriginOf(ANode);
    return origin && origin->Graph && origin->Graph->IsMalformed(origin->Node);
}

const TwynPListObject* RawValueNodeOf(const TwynPListObject* ANode)
{
    const TUnarchivedOrigin* origin = UnarchivedOriginOf(ANode);
    return origin ? origin->Raw : ANode;
}

void WriteShownValue(const TwynPListObject& ANode, TPListFormat AFormat, std::string& AOut,
                     const std::function<void(const std::string&)>& AFlush, const TPListWriteProgress& AProgress)
{
    const TUnarchivedOrigin* origin = UnarchivedOriginOf(&ANode);
    if (!origin || !origin->Graph) {
        WritePList(origin ? *origin->Raw : ANode, AFormat, AOut, AFlush, AProgress);
        return;
    }
    // The existing graph cannot be written from this node, since a reference below it may have its
    // first place outside the subtree. Starting again at Record also means that a shown reference
    // is written as the full object it refers to.
    const TUnarchivedGraph value(origin->Graph->GetArchiveRoot(), origin->Record);
    WriteUnarchived(value, AFormat, AOut, AFlush, AProgress);
}

QByteArray UnarchivedValueToBytes(const TwynPListObject& ANode, TPListFormat AFormat)
{
    std::string out;
    // No flush is passed, so the whole document is gathered in memory before it is copied into the
    // result.
    WriteShownValue(ANode, AFormat, out);
    return QByteArray(out.data(), qsizetype(out.size()));
}
