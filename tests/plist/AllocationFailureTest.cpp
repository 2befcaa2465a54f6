// Loads while memory runs out: each allocation of a load fails in turn, once. Every
// failure must reach the caller as std::bad_alloc and leave nothing behind; the sanitizer
// build, whose pool hands every node to the general allocator, checks for leaks.

#include "platform/Streams.h"
#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define LODESTAR_LEAK_CHECK 1
#endif

namespace {
// Counts allocations down; the one that takes it from 1 to 0 fails. 0: none fails.
std::atomic<long> gAllocationsToFailure{0};
} // namespace

void* operator new(std::size_t size)
{
    if (gAllocationsToFailure.load(std::memory_order_relaxed) > 0 && gAllocationsToFailure.fetch_sub(1) == 1)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

TEST(AllocationFailure, EveryFailureOfALoadLeavesNothingBehind)
{
    // A dictionary whose two entries share one data value that holds an embedded document.
    BPlistBuilder inner;
    inner.Add(inner.Array({1, 2}));
    inner.Add(BPlistBuilder::Ascii("a string longer than eight bytes"));
    inner.Add(BPlistBuilder::Int(7));
    BPlistBuilder outer;
    outer.Add(outer.Dict({1, 2}, {3, 3}));
    outer.Add(BPlistBuilder::Ascii("first"));
    outer.Add(BPlistBuilder::Ascii("second"));
    outer.Add(BPlistBuilder::Data(inner.Build()));
    const QByteArray bytes = outer.Build();

    int failures = 0;
    for (long allocation = 1;; ++allocation) {
        TwynPList doc;
        TMemoryStream stream(bytes);
        bool failed = false;
        gAllocationsToFailure = allocation;
        try {
            doc.LoadFromStream(stream);
        } catch (const std::bad_alloc&) {
            failed = true;
        }
        gAllocationsToFailure = 0;
        if (!failed) {
            ASSERT_EQ(doc.GetRoot()->GetCount(), 2);
            EXPECT_EQ(doc.GetRoot()->GetItems(1)->GetItems(0)->GetItems(0)->GetDataAsString(),
                      QStringLiteral("a string longer than eight bytes"));
            break;
        }
        ++failures;
    }
    EXPECT_GT(failures, 3);
#ifdef LODESTAR_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "a failed load left memory behind";
#endif
}
