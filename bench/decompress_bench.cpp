// Output throughput of the frame stream decoder on three streams, beside
// memcpy of the same output size and beside the byte-at-a-time reference
// decoder:
//   stored  - the all-literal stored form that insertion writes;
//   short   - back-references of distance 1 to 7 and length 66;
//   mixed   - a random mix of literals and references (distance 1..1024).
// bench/decompress.sh runs it and checks the goals on the median ratios.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/compression.h"
#include "platform/stream.h"
#include "support/frame_stream_gen.h"
#include "support/reference_decoder.h"

namespace {

using namespace sorvane;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kOutput = 1 << 20;  // 1 MiB of output per decode

struct TestStream {
    Bytes stream;
    std::uint32_t outSize;
};

TestStream Stored() {
    std::mt19937 rng(1);
    Bytes payload(kOutput);
    for (auto& b : payload) b = static_cast<std::uint8_t>(rng());
    TMemoryStream out;
    WriteStoredForm(out, payload.data(), payload.size());
    return {out.Bytes(), static_cast<std::uint32_t>(kOutput)};
}

TestStream ShortDistances() {
    std::vector<test::FrameToken> tokens;
    std::size_t produced = 0;
    for (int i = 0; produced < kOutput; ++i) {
        for (int k = 0; k < 7; ++k, ++produced) tokens.push_back(test::Lit(static_cast<std::uint8_t>(i * 7 + k)));
        tokens.push_back(test::Ref(static_cast<std::uint16_t>(1 + i % 7), 66));
        produced += 66;
    }
    return {test::EncodeFrameStream(tokens), static_cast<std::uint32_t>(produced)};
}

TestStream Mixed() {
    std::mt19937 rng(3);
    std::vector<test::FrameToken> tokens;
    std::size_t produced = 0;
    while (produced < kOutput) {
        if (produced < 1024 || rng() % 2 == 0) {
            tokens.push_back(test::Lit(static_cast<std::uint8_t>(rng())));
            ++produced;
        } else {
            const auto length = static_cast<std::uint16_t>(3 + rng() % 64);
            tokens.push_back(test::Ref(static_cast<std::uint16_t>(1 + rng() % 1024), length));
            produced += length;
        }
    }
    return {test::EncodeFrameStream(tokens), static_cast<std::uint32_t>(produced)};
}

const TestStream& Get(int which) {
    static const TestStream streams[3] = {Stored(), ShortDistances(), Mixed()};
    return streams[which];
}

// Both decoders must agree before either is timed.
void CheckAgreement() {
    for (int i = 0; i < 3; ++i) {
        const TestStream& s = Get(i);
        Bytes a(s.outSize), b(s.outSize);
        TDecodeResult ra = Decompress(s.stream.data(), s.stream.size(), a.data(), s.outSize);
        TDecodeResult rb = test::ReferenceDecompress(s.stream.data(), s.stream.size(), b.data(), s.outSize);
        if (ra.status != TDecodeStatus::Complete || ra.produced != s.outSize || rb.produced != ra.produced || a != b) {
            std::fprintf(stderr, "decoders disagree on stream %d\n", i);
            std::exit(1);
        }
    }
}

// One timed run of a side: decodes (or copies) the stream's output `reps`
// times and returns seconds per GiB of output.
enum class TSide { Reference, Fast, Memcpy };
const char* const kSideNames[] = {"reference", "decoder", "memcpy"};

double TimedRun(TSide side, const TestStream& s, Bytes& out, const Bytes& copyFrom, int reps) {
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < reps; ++k) {
        TDecodeResult r{};
        switch (side) {
        case TSide::Reference:
            r = test::ReferenceDecompress(s.stream.data(), s.stream.size(), out.data(), s.outSize);
            break;
        case TSide::Fast: r = Decompress(s.stream.data(), s.stream.size(), out.data(), s.outSize); break;
        case TSide::Memcpy: std::memcpy(out.data(), copyFrom.data(), s.outSize); break;
        }
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return took.count() / (double(reps) * s.outSize) * double(1u << 30);
}

}  // namespace

// usage: decompress_bench [ROUNDS] [REPS]
// Prints one line per timed run: "STREAM SIDE SECONDS_PER_GIB". Each round
// runs the three sides in turn, the order reversed every other round.
int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const int reps = argc > 2 ? std::atoi(argv[2]) : 64;
    CheckAgreement();
    const char* const streamNames[] = {"stored", "short", "mix"};
    for (int i = 0; i < 3; ++i) {
        const TestStream& s = Get(i);
        // The memcpy side copies the decoded output, so all three sides
        // leave the same bytes behind; checked after the rounds.
        Bytes expected(s.outSize);
        Decompress(s.stream.data(), s.stream.size(), expected.data(), s.outSize);
        Bytes outs[3] = {Bytes(s.outSize), Bytes(s.outSize), Bytes(s.outSize)};
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < 3; ++k) {
                const int side = r % 2 == 0 ? k : 2 - k;
                const double t = TimedRun(static_cast<TSide>(side), s, outs[side], expected, reps);
                std::printf("%s %s %.6f\n", streamNames[i], kSideNames[side], t);
                std::fflush(stdout);
            }
        }
        for (const Bytes& out : outs) {
            if (out != expected) {
                std::fprintf(stderr, "the sides left different output on stream %s\n", streamNames[i]);
                return 1;
            }
        }
    }
    return 0;
}
