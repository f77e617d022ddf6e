// Output throughput of the frame stream decoder on three streams, beside
// memcpy of the same output size and beside the byte-at-a-time reference
// decoder:
//   stored  - the all-literal stored form that insertion writes;
//   short   - back-references of distance 1 to 7 and length 66;
//   mixed   - a random mix of literals and references (distance 1..1024).
// bench/decompress.sh runs it and checks the goals (stored at least half of
// memcpy; every stream at least 3 times the reference).
#include <benchmark/benchmark.h>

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

void Fast(benchmark::State& state) {
    const TestStream& s = Get(static_cast<int>(state.range(0)));
    Bytes out(s.outSize);
    for (auto _ : state) {
        TDecodeResult r = Decompress(s.stream.data(), s.stream.size(), out.data(), s.outSize);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.outSize);
}

void Reference(benchmark::State& state) {
    const TestStream& s = Get(static_cast<int>(state.range(0)));
    Bytes out(s.outSize);
    for (auto _ : state) {
        TDecodeResult r = test::ReferenceDecompress(s.stream.data(), s.stream.size(), out.data(), s.outSize);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.outSize);
}

void Memcpy(benchmark::State& state) {
    const TestStream& s = Get(static_cast<int>(state.range(0)));
    Bytes from(s.outSize, 0x5A), out(s.outSize);
    for (auto _ : state) {
        std::memcpy(out.data(), from.data(), s.outSize);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * s.outSize);
}

// Argument: 0 stored, 1 short, 2 mixed.
BENCHMARK(Fast)->ArgName("stream")->DenseRange(0, 2);
BENCHMARK(Reference)->ArgName("stream")->DenseRange(0, 2);
BENCHMARK(Memcpy)->ArgName("stream")->DenseRange(0, 2);

}  // namespace

int main(int argc, char** argv) {
    CheckAgreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
