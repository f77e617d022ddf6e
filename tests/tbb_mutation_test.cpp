// Smoke test: frame bitmaps with a few random bytes changed are either taken
// apart and put back or refused with our error; never a crash, a hang or a
// half-written file. Most useful under the sanitizers.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "formats/tbb.h"
#include "platform/error.h"
#include "support/fixtures.h"
#include "support/handler_calls.h"
#include "support/tbb_gen.h"

namespace sorvane {
namespace {

using test::Bytes;
using test::TbbFile;
using test::TbbFrame;

// Two small but varied files. In the first, rows are padded to whole 4-byte units: 7 pixels of 4
// bits need 3.5 bytes and take 4, while 16 pixels take 8. An empty frame stands between two filled
// ones.
std::vector<Bytes> Seeds() {
    TbbFile inf;
    inf.code = 4;
    inf.palette = test::MakeTbbPalette(16);
    inf.frames = {TbbFrame{7, 3, 0, test::FrameRows(4, 3, 4, 1)}, TbbFrame{0, 0, 0, {}},
                  TbbFrame{16, 4, 0, test::FrameRows(8, 4, 4, 2)}};
    TbbFile cpl;
    cpl.inf = false;
    cpl.code = 15;
    // Span columns are inclusive: 1 to 3 carries three values, 0 to 4 carries five. Row 1 has no
    // span at all.
    cpl.frames = {TbbFrame{5, 3, 0, test::MakeSpanImage(5, 3, {{0, 1, 3, {1, 2, 3}}, {2, 0, 4, {4, 5, 6, 7, 8}}})},
                  TbbFrame{2, 1, 0, test::MakeSpanImage(2, 1, {{0, 0, 1, {9, 10}}})}};
    return {test::MakeTbb(inf), test::MakeTbb(cpl)};
}

// Works on its own copy, so the seed stays intact for the next round. The input must not be empty,
// since size() - 1 would wrap around.
Bytes Mutate(Bytes b, std::mt19937& rng) {
    std::uniform_int_distribution<std::size_t> where(0, b.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255), flips(1, 4);
    // Positions may repeat and a drawn byte may equal the old one, so a mutation can leave the
    // file as it was.
    for (int k = flips(rng); k > 0; --k) b[where(rng)] = static_cast<std::uint8_t>(byte(rng));
    return b;
}

TEST(TbbMutation, ExtractionSucceedsOrRaisesOurError) {
    std::mt19937 rng(4242);
    int refused = 0, runs = 0;
    for (const Bytes& seed : Seeds()) {
        for (int round = 0; round < 250; ++round, ++runs) {
            test::TempDir dir;
            test::SessionRig rig;
            rig.session.Context.Options.WorkDir = dir / "work";
            std::filesystem::create_directories(rig.session.Context.Options.WorkDir);
            test::WriteFile(dir / "m.tbb", Mutate(seed, rng));
            try {
                // Only Error counts as a refusal; an exception of another type leaves the loop and
                // fails the test.
                CallExtract(rig.session, ExtractTBB, dir / "m.tbb");
            } catch (const Error& e) {
                ++refused;
                // Never the frame folder's fault: it exists.
                EXPECT_EQ(std::string(e.Text()).find("Cannot create"), std::string::npos) << e.what();
            }
        }
    }
    // Some mutations hit bytes nobody reads; most hit fields.
    EXPECT_GT(refused, 0);
    // Together the two limits demand that both outcomes occur among the 500 runs.
    EXPECT_LT(refused, runs);
}

TEST(TbbMutation, InsertionIntoAChangedFileSucceedsOrLeavesItsBytes) {
    std::mt19937 rng(777);
    for (const Bytes& seed : Seeds()) {
        test::TempDir dir;
        const std::string tbb = dir / "m.tbb";
        const std::string work = dir / "work";
        test::WriteFile(tbb, seed);
        {
            // The untouched seed is extracted once; the work folder and result.log made here serve
            // all 120 rounds.
            test::SessionRig rig;
            rig.dialogs.directory = work;
            rig.session.FileKind = jkTBB;
            rig.session.JobList = {tbb};
            rig.session.Run();
        }
        for (int round = 0; round < 120; ++round) {
            // Mutating the seed and not the last round's file keeps damage from piling up.
            const Bytes mutated = Mutate(seed, rng);
            test::WriteFile(tbb, mutated);
            test::SessionRig rig;
            rig.dialogs.directory = work;
            rig.session.FileKind = jkLog;
            rig.session.JobList = {work + "/result.log"};
            try {
                rig.session.Run();
            } catch (const Error&) {
                EXPECT_EQ(test::ReadFile(tbb), mutated) << "round " << round;
            }
            std::size_t entries = 0;
            for (const auto& e : std::filesystem::directory_iterator(dir.Path())) entries += !e.path().empty();
            // The two entries are m.tbb and work, so a temporary file left behind fails the round
            // after success and refusal alike.
            EXPECT_EQ(entries, 2u) << "round " << round;
        }
    }
}

}  // namespace
}  // namespace sorvane
