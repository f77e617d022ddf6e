// Lines spooled to a temporary file and merged between the lines of a list,
// and the store that holds the lines of a list back to back.
#include <gtest/gtest.h>

#include "platform/line_spool.h"
#include "platform/line_store.h"
#include "platform/os.h"
#include "support/fixtures.h"

namespace sorvane {
namespace {

std::string Merged(TLineSpool& spool, const std::vector<std::string>& lines) {
    TMemoryStream out;
    spool.WriteMerged(lines, out);
    return std::string(reinterpret_cast<const char*>(out.Data()), out.Size());
}

TEST(LineSpool, SegmentsGoBetweenTheListLinesAndCutsDropTheLastOnes) {
    test::TempDir dir;
    {
        TLineSpool spool(dir / "result.log");
        spool.BeginSegment(0);
        spool.Add("a", "1");
        spool.BeginSegment(2);
        spool.Add("b", "1");
        spool.Add("b", "2");
        spool.BeginSegment(2);  // two segments at one place keep their order
        spool.Add("c", "");
        spool.BeginSegment(3);
        // Big enough to go past the buffer: the cut shortens the file itself.
        const std::string big(300000, 'x');
        for (int i = 0; i < 10; ++i) spool.Add("d", big);
        EXPECT_EQ(Merged(spool, {"L0", "L1", "L2"}).size(), 3000000u + 10 * 3 + 4 + 12 + 8 + 3);
        spool.CutTo(2);
        EXPECT_EQ(Merged(spool, {"L0", "L1"}), "a1\r\nL0\r\nL1\r\nb1\r\nb2\r\nc\r\n");
        spool.BeginSegment(2);  // what follows the cut is written after what stays
        spool.Add("e", "1");
        EXPECT_EQ(Merged(spool, {"L0", "L1", "L2"}), "a1\r\nL0\r\nL1\r\nb1\r\nb2\r\nc\r\ne1\r\nL2\r\n");
        spool.CutTo(0);  // a segment before the first line stays
        EXPECT_EQ(Merged(spool, {}), "a1\r\n");
    }
    // Nothing is left in the folder, during the run or after it.
    EXPECT_TRUE(test::ListFiles(dir.Path()).empty());
}

std::string Written(const TLineStore& store, std::size_t from, std::size_t to) {
    TMemoryStream out;
    store.Write(out, from, to);
    return std::string(reinterpret_cast<const char*>(out.Data()), out.Size());
}

// Lines that fill several blocks, one longer than a block, cuts inside a
// block and at a block's start, and lines added after a cut: each line reads
// back whole, and the written text is every line with CR LF, in order.
TEST(LineStore, LinesReadBackAndWriteOutWholeAcrossBlocksAndCuts) {
    TLineStore store;
    std::vector<std::string> expected;
    auto add = [&](const std::string& a, const std::string& b) {
        store.Add(a, b);
        expected.push_back(a + b);
    };
    for (int i = 0; i < 20000; ++i) add("#Target: /w/DAT/p_M", std::to_string(i) + ".DAT");
    add("", "");                             // an empty line
    add(std::string(300000, 'x'), "y");     // longer than a block: a block of its own
    for (int i = 0; i < 5; ++i) add("after ", std::to_string(i));
    auto check = [&] {
        ASSERT_EQ(store.Count(), expected.size());
        std::string all;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(store.Get(i), expected[i]) << "line " << i;
            all += expected[i] + "\r\n";
        }
        EXPECT_EQ(Written(store, 0, store.Count()), all);
    };
    check();
    EXPECT_EQ(Written(store, 19999, 20001), "#Target: /w/DAT/p_M19999.DAT\r\n\r\n");

    for (const std::size_t cut : {20003u, 20002u, 20001u, 12345u, 1u}) {
        store.CutTo(cut);
        expected.resize(cut);
        check();
        add("new ", std::to_string(cut));  // goes right after the line the cut kept
        check();
    }
    store.CutTo(0);
    expected.clear();
    check();
    EXPECT_TRUE(store.Empty());
    add("again", "");
    check();
}

// The spool merges its segments between the lines of a store as between
// those of a list.
TEST(LineSpool, MergesWithAStoreAsWithAList) {
    test::TempDir dir;
    TLineSpool spool(dir / "result.log");
    spool.BeginSegment(1);
    spool.Add("s", "1");
    spool.BeginSegment(3);
    spool.Add("s", "3");
    const std::vector<std::string> list = {"L0", "L1", "L2"};
    TLineStore store;
    for (const auto& line : list) store.Add(line);
    TMemoryStream out;
    spool.WriteMerged(store, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), out.Size()), Merged(spool, list));
    EXPECT_EQ(Merged(spool, list), "L0\r\ns1\r\nL1\r\nL2\r\ns3\r\n");
}

}  // namespace
}  // namespace sorvane
