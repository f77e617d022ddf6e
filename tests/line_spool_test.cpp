// Lines spooled to a temporary file and merged between the lines of a list.
#include <gtest/gtest.h>

#include "platform/line_spool.h"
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

}  // namespace
}  // namespace sorvane
