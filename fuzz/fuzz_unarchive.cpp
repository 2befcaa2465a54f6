// libFuzzer target: a keyed archive's object graph on arbitrary bytes. What the reader
// builds is decoded when it is a keyed archive, written as JSON and XML, and built into the
// document the window shows, whose nodes are then rendered. Decoding never fails on any
// archive; a writer refusing a value (EPListException) is fine. A crash, a sanitizer
// report, a hang or an escaping non-platform exception is a finding.

#include "PListFuzzChecks.h"

#include "platform/Exceptions.h"
#include "plist/PListKeyedArchive.h"
#include "plist/PListUnarchive.h"
#include "plist/PListUnarchivedPList.h"
#include "plist/wynPList.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kRenderedNodes = 20000;
constexpr int kCopiedNodes = 16;

void Write(const TUnarchivedGraph& AGraph, TPListFormat AFormat)
{
    std::string out;
    try {
        WriteUnarchived(AGraph, AFormat, out, [](const std::string&) {});
    } catch (const EPListException&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::UseFixedFormats();

    TwynPList doc;
    if (!fuzz::LoadInput(doc, data, size, 1'000'000))
        return 0;
    TKeyedArchive archive;
    if (!GetKeyedArchive(doc.GetRoot(), archive))
        return 0;
    const TUnarchivedGraph graph(*doc.GetRoot());
    Write(graph, TPListFormat::Json);
    Write(graph, TPListFormat::Xml);
    for (quint32 node = 0; node < graph.GetCount() && node < quint32(kRenderedNodes); ++node) {
        (void)graph.GetKeyText(node);
        (void)graph.GetValueNode(node);
    }

    const auto shown = TUnarchivedPList::Decode(doc);
    int visited = 0;
    ForEachNode(shown->GetRoot(), [&visited](const TwynPListObject* node, int) {
        if (visited < kRenderedNodes) {
            (void)node->GetType_();
            (void)node->GetNameAsString();
            (void)node->GetDataAsString();
            (void)RawValueNodeOf(node);
        }
        if (visited < kCopiedNodes) {
            try {
                (void)UnarchivedValueToBytes(*node, TPListFormat::Json);
            } catch (const EPListException&) {
            }
        }
        ++visited;
    });
    return 0;
}
