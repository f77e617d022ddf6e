// Palette blocks of four-byte entries packed to triples, and palettes made
// from triples (TBB palette blocks and ACT files).
#include <gtest/gtest.h>

#include "imaging/palette.h"
#include "platform/stream.h"
#include "support/fixtures.h"

namespace sorvane {
namespace {

using test::Bytes;

TEST(PackPalette, KeepsTheFirstThreeBytesOfEveryWholeEntry) {
    struct Case {
        std::size_t size;
        std::uint32_t count;
    };
    for (const Case& c : std::vector<Case>{{1024, 256}, {64, 16}, {10, 2}, {4, 1}, {3, 0}, {0, 0}}) {
        SCOPED_TRACE(c.size);
        const Bytes block = test::Pattern(c.size, 11);
        TMemoryStream stream(block);
        EXPECT_EQ(PackPalette(stream), c.count);
        ASSERT_EQ(stream.Size(), 3u * c.count);
        for (std::size_t k = 0; k < c.count; ++k) {
            ASSERT_EQ(stream.Bytes()[3 * k], block[4 * k]) << k;
            ASSERT_EQ(stream.Bytes()[3 * k + 1], block[4 * k + 1]) << k;
            ASSERT_EQ(stream.Bytes()[3 * k + 2], block[4 * k + 2]) << k;
        }
    }
}

TEST(MakePalette, TakesCountTriplesInOrderFromTheStart) {
    // An ACT file of 772 bytes: 256 triples, then four bytes to ignore.
    Bytes act = test::Pattern(772, 5);
    TMemoryStream stream(act);
    stream.Seek(500);  // the position plays no part
    const TPalette palette = MakePalette(256, stream);
    ASSERT_EQ(palette.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i)
        ASSERT_EQ(palette[i], (TColor{act[3 * i], act[3 * i + 1], act[3 * i + 2]})) << i;
    EXPECT_EQ(stream.Bytes(), act);
    EXPECT_EQ(stream.Position(), 500u);

    EXPECT_EQ(MakePalette(2, stream), (TPalette{{act[0], act[1], act[2]}, {act[3], act[4], act[5]}}));
    EXPECT_TRUE(MakePalette(0, stream).empty());
}

TEST(MakePalette, EntriesPastTheStreamAreBlack) {
    // A cut ACT file of 100 whole triples and two bytes of the 101st.
    Bytes act = test::Pattern(302, 8);
    for (auto& b : act) b = static_cast<std::uint8_t>(b | 1);  // no black in the data
    const TPalette palette = MakePalette(256, TMemoryStream(act));
    ASSERT_EQ(palette.size(), 256u);
    EXPECT_EQ(palette[99], (TColor{act[297], act[298], act[299]}));
    for (std::size_t i = 100; i < 256; ++i) ASSERT_EQ(palette[i], TColor{}) << i;

    EXPECT_EQ(MakePalette(3, TMemoryStream()), TPalette(3));
}

TEST(MakePalette, CountIsBoundedByWhatAPaletteRecordHolds) {
    EXPECT_EQ(MakePalette(0xFFFFFFFFu, TMemoryStream(Bytes(6, 9))).size(), 65535u);
}

TEST(PackPalette, PackedBlockMakesThePaletteOfItsEntries) {
    Bytes block;
    for (int i = 0; i < 16; ++i) block.insert(block.end(), {std::uint8_t(i), std::uint8_t(2 * i), std::uint8_t(3 * i), 0xAA});
    TMemoryStream stream(block);
    const std::uint32_t count = PackPalette(stream);
    const TPalette palette = MakePalette(count, stream);
    ASSERT_EQ(palette.size(), 16u);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(palette[i], (TColor{std::uint8_t(i), std::uint8_t(2 * i), std::uint8_t(3 * i)})) << i;
}

}  // namespace
}  // namespace sorvane
