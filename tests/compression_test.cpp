// The compressed frame stream: decoding, the stored form and its writer, and
// the fast decoder checked against the byte-at-a-time reference decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imaging/compression.h"
#include "platform/error.h"
#include "platform/stream.h"
#include "support/fixtures.h"
#include "support/frame_stream_gen.h"
#include "support/reference_decoder.h"
#include "support/thrown.h"

namespace sorvane {
namespace {

using test::Bytes;

constexpr std::uint8_t kUntouched = 0xEE;  // destination content before a decode

const char* StatusName(TDecodeStatus s) {
    switch (s) {
    case TDecodeStatus::Complete: return "Complete";
    case TDecodeStatus::Truncated: return "Truncated";
    case TDecodeStatus::BadReference: return "BadReference";
    case TDecodeStatus::Overtaken: return "Overtaken";
    }
    return "?";
}

struct Decoded {
    TDecodeStatus status;
    std::size_t produced;
    Bytes out;  // the whole destination after the call
};

// Decodes from an exactly sized copy of the stream into an exactly sized
// destination, so a read or write past either shows under the sanitizers.
template <typename Decoder>
Decoded Run(Decoder decode, const Bytes& stream, std::uint32_t outSize) {
    auto src = std::make_unique<std::uint8_t[]>(stream.size());
    std::copy(stream.begin(), stream.end(), src.get());
    Bytes out(outSize, kUntouched);
    TDecodeResult r = decode(src.get(), stream.size(), out.data(), outSize);
    return {r.status, r.produced, out};
}

Decoded Fast(const Bytes& stream, std::uint32_t outSize) { return Run(Decompress, stream, outSize); }
Decoded Reference(const Bytes& stream, std::uint32_t outSize) {
    return Run(test::ReferenceDecompress, stream, outSize);
}

Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The expected destination: the produced bytes, then untouched bytes.
Bytes Expect(const std::string& produced, std::size_t outSize) {
    Bytes b = Str(produced);
    b.resize(outSize, kUntouched);
    return b;
}

using Token = test::FrameToken;
using test::Lit;
using test::Ref;

Bytes Encode(const std::vector<Token>& tokens, int header = -1) { return test::EncodeFrameStream(tokens, header); }

// ---- example streams ----

struct StreamCase {
    const char* name;
    Bytes stream;
    std::uint32_t outSize;
    std::string produced;
    TDecodeStatus status = TDecodeStatus::Complete;
};

TEST(Decompress, ExampleStreams) {
    const std::vector<StreamCase> cases = {
        {"reference repeats a period shorter than its length",
         {0x00, 4, 0x10, 'a', 'b', 'c', 0x00, 0x83}, 9, "abcabcabc"},
        {"distance 1 fills with the last byte", {0x00, 2, 0x40, 'x', 0x00, 0x02}, 6, "xxxxxx"},
        {"reference cut to the output size", {0x00, 2, 0x40, 'x', 0x00, 0x02}, 3, "xxx"},
        {"output full before a later token is read", {0x00, 3, 0x00, 'a', 'b'}, 2, "ab"},
        {"token count ends decoding, rest kept", {0x00, 2, 0x00, 'a', 'b', 'c'}, 5, "ab"},
        {"token count 0", {0x00, 0, 'a'}, 4, ""},
        {"output size 0 reads nothing", {}, 0, ""},
        {"header 1: two count bytes, high first", {0x01, 0x00, 0x09, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'},
         10, "abcdefghi"},
        {"header 2: four count bytes, high first", {0x02, 0, 0, 0, 0x09, 0x00, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'},
         10, "abcdefghi"},
        {"flag bits run most significant first into the next flag byte",
         {0x00, 10, 0x00, 0x40, '0', '1', '2', '3', '4', '5', '6', '7', '8', 0x00, 0x01}, 13, "0123456788888"},
        {"a reference may reach exactly the first output byte",
         {0x00, 3, 0x20, 'p', 'q', 0x00, 0x41}, 6, "pqpqpq"},
        {"a cut reference ends decoding by the output size",
         {0x00, 3, 0x40, 'z', 0x00, 0x3F, 'y'}, 10, "zzzzzzzzzz"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        Decoded d = Fast(c.stream, c.outSize);
        EXPECT_STREQ(StatusName(d.status), StatusName(c.status));
        EXPECT_EQ(d.produced, c.produced.size());
        EXPECT_EQ(d.out, Expect(c.produced, c.outSize));
    }
}

TEST(Decompress, HeaderBytesFrom2To255AllReadFourCountBytes) {
    for (int header = 2; header <= 255; ++header) {
        // Count 00 00 01 02 = 258 tokens; a reader of fewer count bytes would
        // take the count from the wrong bytes and the flags from count bytes.
        std::vector<Token> tokens;
        for (int i = 0; i < 258; ++i) tokens.push_back(Lit(static_cast<std::uint8_t>(i * 7)));
        Bytes s = Encode(tokens, header);
        ASSERT_EQ(s[0], header);
        Decoded d = Fast(s, 258);
        ASSERT_EQ(d.status, TDecodeStatus::Complete) << header;
        for (int i = 0; i < 258; ++i) ASSERT_EQ(d.out[i], static_cast<std::uint8_t>(i * 7)) << header;
    }
}

TEST(Decompress, LongestAndFarthestReference) {
    std::vector<Token> tokens;
    for (int i = 0; i < 1024; ++i) tokens.push_back(Lit(static_cast<std::uint8_t>(i % 251)));
    tokens.push_back(Ref(1024, 66));
    Bytes s = Encode(tokens);
    // 1023 << 6 | 63 is the all-ones value.
    EXPECT_EQ(s[s.size() - 2], 0xFF);
    EXPECT_EQ(s[s.size() - 1], 0xFF);
    Decoded d = Fast(s, 1024 + 66);
    ASSERT_EQ(d.status, TDecodeStatus::Complete);
    for (int k = 0; k < 66; ++k) EXPECT_EQ(d.out[1024 + k], d.out[k]);
}

// Every reference distance and length against the byte-at-a-time reference:
// overlapping copies, block copies and pattern replication must agree.
TEST(Decompress, EveryDistanceAndLengthMatchesReference) {
    for (int distance = 1; distance <= 80; ++distance) {
        for (int length = 3; length <= 66; ++length) {
            std::vector<Token> tokens;
            for (int i = 0; i < distance; ++i) tokens.push_back(Lit(static_cast<std::uint8_t>(0x30 + i)));
            // Two references back to back and a literal after, so a copy that
            // writes past its length shows in the next token's bytes.
            tokens.push_back(Ref(static_cast<std::uint16_t>(distance), static_cast<std::uint16_t>(length)));
            tokens.push_back(Ref(static_cast<std::uint16_t>(distance), static_cast<std::uint16_t>(length)));
            tokens.push_back(Lit('!'));
            Bytes s = Encode(tokens);
            for (std::uint32_t outSize : {std::uint32_t(distance + 2 * length + 1), std::uint32_t(distance + length - 1),
                                          std::uint32_t(distance + 2 * length + 700)}) {
                Decoded fast = Fast(s, outSize), ref = Reference(s, outSize);
                ASSERT_EQ(fast.status, ref.status) << distance << " " << length << " " << outSize;
                ASSERT_EQ(fast.produced, ref.produced) << distance << " " << length << " " << outSize;
                ASSERT_EQ(fast.out, ref.out) << distance << " " << length << " " << outSize;
            }
        }
    }
}

// ---- malformed streams ----

TEST(Decompress, MalformedStreamsStopAndSayWhy) {
    const std::vector<StreamCase> cases = {
        {"no bytes at all", {}, 4, "", TDecodeStatus::Truncated},
        {"header without count", {0x00}, 4, "", TDecodeStatus::Truncated},
        {"two count bytes cut after one", {0x01, 0x00}, 4, "", TDecodeStatus::Truncated},
        {"four count bytes cut after three", {0x02, 0, 0, 0}, 4, "", TDecodeStatus::Truncated},
        {"flag byte missing", {0x00, 1}, 4, "", TDecodeStatus::Truncated},
        {"flag area longer than the stream", {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}, 4, "", TDecodeStatus::Truncated},
        {"literals run out", {0x00, 4, 0x00, 'a', 'b'}, 4, "ab", TDecodeStatus::Truncated},
        {"reference with one of its two bytes", {0x00, 2, 0x40, 'a', 0x00}, 4, "a", TDecodeStatus::Truncated},
        {"second flag byte missing", {0x00, 9, 0x00}, 20, "", TDecodeStatus::Truncated},
        {"reference before any output", {0x00, 1, 0x80, 0x00, 0x00}, 4, "", TDecodeStatus::BadReference},
        {"reference one byte before the start", {0x00, 3, 0x20, 'a', 'b', 0x00, 0x80}, 8, "ab",
         TDecodeStatus::BadReference},
        {"farthest reference after a few bytes", {0x00, 2, 0x40, 'a', 0xFF, 0xFF}, 8, "a", TDecodeStatus::BadReference},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto decode : {Fast, Reference}) {
            Decoded d = decode(c.stream, c.outSize);
            EXPECT_STREQ(StatusName(d.status), StatusName(c.status));
            EXPECT_EQ(d.produced, c.produced.size());
            EXPECT_EQ(d.out, Expect(c.produced, c.outSize));
        }
    }
}

// ---- stored form ----

Bytes StoredForm(const Bytes& payload) {
    TMemoryStream out;
    WriteStoredForm(out, payload.data(), payload.size());
    return out.Bytes();
}

TEST(StoredForm, LayoutOfExamplePayloads) {
    struct Case {
        std::size_t d;
        std::uint64_t flagBytes;
        Bytes head;  // header byte and count bytes
    };
    const std::vector<Case> cases = {
        {0, 0, {2, 0, 0, 0, 0}},
        {1, 8, {2, 0, 0, 0, 0x40}},
        {8, 8, {2, 0, 0, 0, 0x40}},
        {9, 16, {2, 0, 0, 0, 0x80}},
        {100, 104, {2, 0, 0, 3, 0x40}},
        {4096, 4096, {2, 0, 0, 0x80, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        Bytes payload = test::Pattern(c.d, 3);
        Bytes s = StoredForm(payload);
        EXPECT_EQ(StoredFlagBytes(c.d), c.flagBytes);
        EXPECT_EQ(StoredFormSize(c.d), c.d + c.flagBytes + 5);
        ASSERT_EQ(s.size(), StoredFormSize(c.d));
        EXPECT_EQ(Bytes(s.begin(), s.begin() + 5), c.head);
        EXPECT_EQ(Bytes(s.begin() + 5, s.begin() + 5 + static_cast<long>(c.flagBytes)), Bytes(c.flagBytes, 0));
        EXPECT_EQ(Bytes(s.begin() + 5 + static_cast<long>(c.flagBytes), s.end()), payload);
    }
    EXPECT_EQ(StoredForm(Bytes{0x5A}), (Bytes{2, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0x5A}));
    EXPECT_EQ(StoredFormSize(100), 209u);
}

TEST(StoredForm, ByteSwap32ReversesTheFourBytes) {
    EXPECT_EQ(ByteSwap32(832), 0x40030000u);
    EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
    EXPECT_EQ(ByteSwap32(0), 0u);
    EXPECT_EQ(ByteSwap32(ByteSwap32(0xDEADBEEFu)), 0xDEADBEEFu);
}

TEST(StoredForm, DecodesBackToAnyPayloadAndItsPrefixes) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        const std::size_t d = round < 40 ? static_cast<std::size_t>(round) : rng() % 5000;
        Bytes payload(d);
        for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
        Bytes s = StoredForm(payload);
        Decoded whole = Fast(s, static_cast<std::uint32_t>(d));
        ASSERT_EQ(whole.status, TDecodeStatus::Complete) << d;
        ASSERT_EQ(whole.produced, d);
        ASSERT_EQ(whole.out, payload) << d;
        if (d == 0) continue;
        const std::uint32_t u = static_cast<std::uint32_t>(rng() % d);
        Decoded prefix = Fast(s, u);
        ASSERT_EQ(prefix.status, TDecodeStatus::Complete);
        ASSERT_EQ(prefix.out, Bytes(payload.begin(), payload.begin() + u)) << d << " " << u;
    }
}

TEST(StoredForm, PayloadTooLargeForTheCountIsRefusedBeforeWriting) {
    // 8 x F must fit 32 bits: F = 2^29 no longer does.
    const std::size_t tooLarge = (std::size_t{1} << 29) - 7;
    TMemoryStream out;
    const Error e = test::ThrownError([&] { WriteStoredForm(out, nullptr, tooLarge); });
    EXPECT_NE(e.Text().find("too large"), std::string::npos) << e.Text();
    EXPECT_NE(e.Text().find(std::to_string(tooLarge)), std::string::npos) << e.Text();
    EXPECT_EQ(out.Size(), 0u);
}

// ---- fast decoder against the reference ----

// Decodes in one buffer of exactly outSize bytes whose end holds the token
// data; nullopt when the stream has no data or they do not fit.
std::optional<Decoded> InPlace(const Bytes& s, std::uint32_t outSize) {
    const TStreamLayout layout = ReadStreamLayout(s.data(), s.size());
    if (!layout.complete || layout.dataStart >= s.size()) return std::nullopt;
    const auto headLen = static_cast<std::size_t>(layout.dataStart);
    const std::size_t dataLen = s.size() - headLen;
    if (dataLen > outSize) return std::nullopt;
    auto head = std::make_unique<std::uint8_t[]>(headLen);
    std::copy(s.begin(), s.begin() + static_cast<long>(headLen), head.get());
    Bytes out(outSize, kUntouched);
    std::copy(s.begin() + static_cast<long>(headLen), s.end(), out.end() - static_cast<long>(dataLen));
    const TDecodeResult r = DecompressInPlace(head.get(), headLen, out.data(), dataLen, outSize);
    return Decoded{r.status, r.produced, out};
}

// The fast decoder gives the reference's result, byte for byte; so does
// decoding in one buffer wherever the data fit and it is not overtaken.
void ExpectSameAsReference(const Bytes& s, std::uint32_t outSize, const std::string& what) {
    Decoded fast = Fast(s, outSize), ref = Reference(s, outSize);
    ASSERT_STREQ(StatusName(fast.status), StatusName(ref.status)) << what;
    ASSERT_EQ(fast.produced, ref.produced) << what;
    ASSERT_EQ(fast.out, ref.out) << what;
    const std::optional<Decoded> one = InPlace(s, outSize);
    if (!one || one->status == TDecodeStatus::Overtaken) return;
    ASSERT_STREQ(StatusName(one->status), StatusName(ref.status)) << what << " (in place)";
    ASSERT_EQ(one->produced, ref.produced) << what << " (in place)";
    ASSERT_TRUE(std::equal(one->out.begin(), one->out.begin() + static_cast<long>(one->produced), ref.out.begin()))
        << what << " (in place)";
}

// Tokens of one of several kinds of mix; references stay inside the output
// unless wild is set.
std::vector<Token> RandomTokens(std::mt19937& rng, std::size_t n, int mix, bool wild) {
    std::vector<Token> tokens;
    std::size_t produced = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned roll = rng() % 100;
        const bool reference = mix == 0 ? roll < 50 : mix == 1 ? roll < 90 : mix == 2 ? (i / 40) % 2 == 1 : roll < 10;
        if (!reference || (produced == 0 && !wild)) {
            tokens.push_back(Lit(static_cast<std::uint8_t>(rng())));
            ++produced;
            continue;
        }
        std::uint16_t distance;
        if (mix == 1)
            distance = static_cast<std::uint16_t>(1 + rng() % 8);  // short periods
        else
            distance = static_cast<std::uint16_t>(1 + rng() % 1024);
        if (!wild) distance = static_cast<std::uint16_t>(std::min<std::size_t>(distance, produced));
        const auto length = static_cast<std::uint16_t>(3 + rng() % 64);
        tokens.push_back(Ref(distance, length));
        produced += length;
    }
    return tokens;
}

TEST(DecompressMatchesReference, RandomTokenMixes) {
    std::mt19937 rng(99);
    for (int round = 0; round < 2000; ++round) {
        const int mix = round % 4;
        const bool wild = round % 5 == 4;
        const std::size_t n = rng() % (round % 10 == 0 ? 3000 : 200);
        Bytes s = Encode(RandomTokens(rng, n, mix, wild));
        const std::uint32_t full = static_cast<std::uint32_t>(n * 66 + 10);
        const std::uint32_t outSize = rng() % 3 == 0 ? full : static_cast<std::uint32_t>(rng() % full);
        ExpectSameAsReference(s, outSize, "round " + std::to_string(round));
    }
}

TEST(DecompressMatchesReference, CutOffStreams) {
    std::mt19937 rng(7);
    for (int round = 0; round < 60; ++round) {
        Bytes s = Encode(RandomTokens(rng, 100 + rng() % 200, round % 4, false));
        for (std::size_t cut = 0; cut <= s.size(); ++cut)
            ExpectSameAsReference(Bytes(s.begin(), s.begin() + static_cast<long>(cut)), 20000,
                                  "round " + std::to_string(round) + " cut " + std::to_string(cut));
    }
}

// Long streams reach the decoder's widest copies, which may write past a
// token's end; streams that end early by their token count, by running out
// of data or inside the last group must still leave every byte after the
// produced ones untouched.
TEST(DecompressMatchesReference, LongStreamsEndingEarly) {
    std::mt19937 rng(42);
    for (int round = 0; round < 24; ++round) {
        const std::size_t n = 3000 + rng() % 5000;
        Bytes s = Encode(RandomTokens(rng, n, round % 4, false));
        Bytes whole(n * 66);
        const std::size_t produced =
            test::ReferenceDecompress(s.data(), s.size(), whole.data(), static_cast<std::uint32_t>(whole.size())).produced;
        const std::uint32_t roomy = static_cast<std::uint32_t>(produced + 200);
        ExpectSameAsReference(s, roomy, "whole, round " + std::to_string(round));
        for (int k = 0; k < 12; ++k) {
            // Cuts anywhere, and cuts in the last few hundred bytes where
            // the decoder leaves its wide copies.
            const std::size_t cut = k < 6 ? rng() % s.size() : s.size() - 1 - rng() % std::min<std::size_t>(s.size(), 1500);
            ExpectSameAsReference(Bytes(s.begin(), s.begin() + static_cast<long>(cut)), roomy,
                                  "round " + std::to_string(round) + " cut " + std::to_string(cut));
            ExpectSameAsReference(s, static_cast<std::uint32_t>(rng() % roomy), "round " + std::to_string(round));
        }
    }
}

// A reference before the start is refused wherever it stands, also between
// long runs of tokens where the decoder takes its widest copies.
TEST(DecompressMatchesReference, ReferenceBeforeTheStartInsideALongStream) {
    for (std::size_t before : {700u, 1000u, 1023u}) {
        std::vector<Token> tokens;
        for (std::size_t i = 0; i < before; ++i) tokens.push_back(Lit(static_cast<std::uint8_t>(i)));
        tokens.push_back(Ref(1024, 40));
        for (int i = 0; i < 3000; ++i) tokens.push_back(i % 3 ? Lit(7) : Ref(5, 66));
        const Bytes s = Encode(tokens);
        const Decoded d = Fast(s, 100000);
        EXPECT_STREQ(StatusName(d.status), "BadReference") << before;
        EXPECT_EQ(d.produced, before);
        ExpectSameAsReference(s, 100000, "bad reference after " + std::to_string(before));
    }
}

TEST(DecompressMatchesReference, RandomBytes) {
    std::mt19937 rng(5);
    for (int round = 0; round < 20000; ++round) {
        Bytes s(rng() % 300);
        for (auto& b : s) b = static_cast<std::uint8_t>(rng());
        // Small headers and counts so that the random bytes get decoded.
        if (!s.empty() && round % 2 == 0) s[0] = static_cast<std::uint8_t>(rng() % 2);
        if (s.size() > 2 && round % 4 == 0) s[1] = 0;
        ExpectSameAsReference(s, rng() % 2000, "round " + std::to_string(round));
    }
}

TEST(DecompressMatchesReference, HugeTokenCountsWithShortStreams) {
    // Counts near 2^32 put the token data far past the stream; all-zero
    // flags make the literal-run path bound its scan by the stream.
    for (std::uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0x00000008u, 0x00000041u}) {
        Bytes s{2, static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
                static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
        for (int extra : {0, 1, 7, 8, 9, 64, 200}) {
            Bytes t = s;
            t.resize(s.size() + static_cast<std::size_t>(extra), 0);
            for (std::uint32_t outSize : {1u, 8u, 100u, 100000u})
                ExpectSameAsReference(t, outSize, std::to_string(count) + "/" + std::to_string(extra));
        }
    }
}

// Decoding in one buffer: a stream that uses all its data never overtakes
// them, however tightly the buffer holds them (the stored form fills it
// exactly; a reference-heavy stream ends with output and data meeting), and
// gives the plain decoder's bytes.
TEST(DecompressInPlace, StreamsThatUseAllTheirDataDecodeWithoutFallback) {
    std::mt19937 rng(3);
    for (int round = 0; round < 40; ++round) {
        const std::vector<Token> tokens = RandomTokens(rng, 200 + rng() % 20000, round % 4, false);
        std::size_t produced = 0;
        for (const Token& t : tokens) produced += t.reference ? t.length : 1;
        const Bytes s = Encode(tokens);
        const auto outSize = static_cast<std::uint32_t>(produced);
        const std::optional<Decoded> one = InPlace(s, outSize);
        ASSERT_TRUE(one.has_value()) << round;
        EXPECT_STREQ(StatusName(one->status), "Complete") << round;
        EXPECT_EQ(one->out, Fast(s, outSize).out) << round;
    }
    for (std::size_t d : {1u, 7u, 8u, 100u, 4096u, 70001u}) {
        Bytes payload(d);
        for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
        TMemoryStream stored;
        WriteStoredForm(stored, payload.data(), payload.size());
        const std::optional<Decoded> one = InPlace(stored.Bytes(), static_cast<std::uint32_t>(d));
        ASSERT_TRUE(one.has_value()) << d;
        EXPECT_STREQ(StatusName(one->status), "Complete") << d;
        EXPECT_EQ(one->out, payload) << d;
    }
}

// Data the tokens leave unused sit where the output will grow; a reference
// that would write over bytes not read yet stops the decode before it writes.
TEST(DecompressInPlace, OutputThatWouldOvertakeUnreadDataStops) {
    std::vector<Token> tokens = {Lit('a'), Ref(1, 66)};
    Bytes s = Encode(tokens);
    s.resize(s.size() + 60, 'z');  // unused data after the tokens' own
    const std::optional<Decoded> one = InPlace(s, 67);
    ASSERT_TRUE(one.has_value());
    EXPECT_STREQ(StatusName(one->status), "Overtaken");
    EXPECT_EQ(one->produced, 1u);
    // Data larger than the output cannot be placed at all.
    const Bytes big = Encode({Lit('a'), Lit('b'), Lit('c')});
    const TStreamLayout layout = ReadStreamLayout(big.data(), big.size());
    Bytes buffer(2);
    EXPECT_STREQ(StatusName(DecompressInPlace(big.data(), static_cast<std::size_t>(layout.dataStart), buffer.data(),
                                              3, 2)
                                .status),
                 "Overtaken");
}

}  // namespace
}  // namespace sorvane
