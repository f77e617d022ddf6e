// SHA-256: the published test vectors through every way of computing it, and
// the SHA-instruction way against the portable one on random data, whole and
// fed in pieces.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/sha256.h"
#include "platform/sha256_blocks.h"

namespace sorvane {
namespace {

using Engine = TSha256::Engine;

std::string Digest(Engine engine, const std::string& bytes) {
    TSha256 sha(engine);
    sha.Add(bytes.data(), bytes.size());
    return sha.HexDigest();
}

std::vector<std::uint8_t> RandomBytes(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

TEST(Sha256, PublishedVectorsComeOutOfEveryEngine) {
    const struct {
        std::string input, digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Engine engine : {Engine::Fastest, Engine::Portable})
        for (const auto& v : vectors)
            EXPECT_EQ(Digest(engine, v.input), v.digest)
                << (engine == Engine::Fastest ? "fastest" : "portable") << ", " << v.input.size() << " bytes";
}

// Lengths around the block and padding edges and beyond, each fed whole and
// in random pieces (so partial blocks are carried between calls).
TEST(Sha256, FastestAgreesWithPortableOnRandomLengthsAndFeeds) {
    std::mt19937 rng(20270104);
    std::vector<std::size_t> lengths = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, 4096, 65537};
    for (int i = 0; i < 40; ++i) lengths.push_back(rng() % 20000);
    for (const std::size_t length : lengths) {
        const std::vector<std::uint8_t> bytes = RandomBytes(rng, length);
        TSha256 whole(Engine::Portable), fast(Engine::Fastest), pieces(Engine::Fastest);
        whole.Add(bytes.data(), bytes.size());
        fast.Add(bytes.data(), bytes.size());
        for (std::size_t at = 0; at < length;) {
            const std::size_t n = std::min<std::size_t>(length - at, rng() % 200);
            pieces.Add(bytes.data() + at, n);
            at += n;
        }
        const std::string expected = whole.HexDigest();
        EXPECT_EQ(fast.HexDigest(), expected) << length << " bytes, fed whole";
        EXPECT_EQ(pieces.HexDigest(), expected) << length << " bytes, fed in pieces";
    }
}

// The block functions themselves from random states, many blocks per call
// and one at a time: what the digests above cannot reach with the standard
// starting state.
TEST(Sha256, ShaInstructionBlocksEqualPortableBlocksFromAnyState) {
    if (!sha256::HasShaNi()) GTEST_SKIP() << "this processor (or build) has no SHA instructions";
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::uint32_t portable[8], fast[8], oneByOne[8];
        for (int i = 0; i < 8; ++i) portable[i] = fast[i] = oneByOne[i] = static_cast<std::uint32_t>(rng());
        const std::size_t blocks = 1 + rng() % 9;
        // Off by one byte from any alignment: loads must not assume it.
        const std::vector<std::uint8_t> bytes = RandomBytes(rng, blocks * 64 + 1);
        sha256::BlocksPortable(portable, bytes.data() + 1, blocks);
        sha256::BlocksShaNi(fast, bytes.data() + 1, blocks);
        for (std::size_t b = 0; b < blocks; ++b) sha256::BlocksShaNi(oneByOne, bytes.data() + 1 + 64 * b, 1);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(fast[i], portable[i]) << "round " << round << ", word " << i;
            ASSERT_EQ(oneByOne[i], portable[i]) << "round " << round << ", word " << i;
        }
    }
}

}  // namespace
}  // namespace sorvane
