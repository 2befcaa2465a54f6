// libFuzzer target: the reader on arbitrary bytes, then every rendering of what it built.
// A failed load is fine (the reader reports bad input by exception); a crash, a sanitizer
// report, a hang or an escaping non-platform exception is a finding.

#include "PListFuzzChecks.h"

#include "platform/Exceptions.h"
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
    fuzz::UseFixedFormats();

    TwynPList doc;
    // What a failed load built stays under the root: it is rendered too.
    (void)fuzz::LoadInput(doc, data, size, 1'000'000);
    if (const TwynPListRootObject* root = doc.GetRoot()) {
        Walk(root);
    }
    return 0;
}
