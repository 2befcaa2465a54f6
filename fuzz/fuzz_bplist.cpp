// libFuzzer target: the reader on arbitrary bytes, then every rendering of what it built.
// A failed load is fine (the reader reports bad input by exception); a crash, a sanitizer
// report, a hang or an escaping non-platform exception is a finding.

#include "platform/Exceptions.h"
#include "platform/FormatSettings.h"
#include "platform/Streams.h"
#include "plist/wynPList.h"

#include <cstddef>
#include <cstdint>

namespace {

// Renderings cost time proportional to the payload (and the path to the depth), while
// shared references can make a small input build millions of nodes: render only the
// first ones, but still walk the whole tree.
constexpr int kRenderedNodes = 20000;
constexpr int kRenderedPaths = 500;

void Walk(const TwynPListObject* root)
{
    int visited = 0;
    ForEachNode(root, [&visited](const TwynPListObject* node, int) {
        if (visited < kRenderedNodes) {
            (void)node->GetType_();
            (void)node->GetNameAsString();
            (void)node->GetDataAsString();
            if (const TwynPListData* data = node->GetData())
                (void)data->GetStream().size();
        }
        if (visited < kRenderedPaths)
            (void)node->GetPath();
        ++visited;
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool formatsSet = [] {
        SetFormatSettings(TFormatSettings::FixedFormats());
        return true;
    }();
    (void)formatsSet;

    TwynPList doc;
    // Inputs that expand to millions of nodes are legal but slow under the sanitizers;
    // a lower limit keeps them from taking most of the run.
    doc.SetMinNodeLimit(1'000'000);
    TReadOnlyMemoryStream stream(reinterpret_cast<const char*>(data), qint64(size));
    try {
        doc.LoadFromStream(stream);
    } catch (const Exception&) {
        // What was built before the failure stays under the root: render it too.
    }
    if (const TwynPListRootObject* root = doc.GetRoot()) {
        Walk(root);
    }
    return 0;
}
