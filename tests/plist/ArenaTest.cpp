// The arena that holds values decoded while a document loads: every piece keeps its bytes
// until the arena goes, whatever sizes come in whatever order.

#include "plist/PListMemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

TEST(Arena, PiecesOfEverySizeKeepTheirBytesApart)
{
    struct TPiece {
        char* Bytes;
        size_t Size;
        char Fill;
    };
    // Small pieces that fill chunk after chunk, pieces larger than the first chunks, and
    // pieces large enough to get memory of their own, interleaved.
    const size_t sizes[] = {0, 1, 7, 8, 9, 100, 16 << 10, (64 << 10) + 1, 3 << 20, 9 << 20, 24, 5 << 20};
    TPListArena arena;
    std::vector<TPiece> pieces;
    for (int round = 0; round < 3; ++round) {
        for (size_t size : sizes) {
            const char fill = char(pieces.size() * 31 + 1);
            char* bytes = arena.Allocate(size);
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % 8, 0u);
            std::memset(bytes, fill, size);
            pieces.push_back({bytes, size, fill});
        }
        for (int i = 0; i < 20000; ++i) {
            const size_t size = size_t(i % 61);
            const char fill = char(pieces.size() * 31 + 1);
            char* bytes = arena.Allocate(size);
            std::memset(bytes, fill, size);
            pieces.push_back({bytes, size, fill});
        }
    }
    for (const TPiece& piece : pieces) {
        for (size_t i = 0; i < piece.Size; i += 4093)
            ASSERT_EQ(piece.Bytes[i], piece.Fill);
        if (piece.Size) {
            ASSERT_EQ(piece.Bytes[piece.Size - 1], piece.Fill);
        }
    }
}
