/*
 * Computes SHA-256 over input that arrives in pieces of any size. The constructor picks one block
 * routine, and Add runs it on full 64-byte blocks, keeping a remainder of at most 63 bytes in buf_
 * for the next call. HexDigest pads through Add itself, which changes the state, so it comes last
 * and once per object.
 */
#include "platform/sha256.h"

#include <algorithm>
#include <cstring>

#include "platform/sha256_blocks.h"

namespace sorvane {
namespace sha256 {
namespace {

constexpr std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Block(std::uint32_t state[8], const std::uint8_t* p) {
    std::uint32_t w[64];
    // Big-endian whatever the machine's own order: bytes 61 62 63 80 give 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = (std::uint32_t{p[4 * i]} << 24) | (std::uint32_t{p[4 * i + 1]} << 16) |
               (std::uint32_t{p[4 * i + 2]} << 8) | std::uint32_t{p[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Added to the old state, not stored over it: this chains each block to those before.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

}  // namespace

void BlocksPortable(std::uint32_t state[8], const std::uint8_t* p, std::size_t blocks) {
    for (; blocks > 0; --blocks, p += 64) Block(state, p);
}

}  // namespace sha256

TSha256::TSha256(Engine engine)
    : blocks_(engine == Engine::Fastest && sha256::HasShaNi() ? sha256::BlocksShaNi : sha256::BlocksPortable),
      state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void TSha256::Add(const void* data, std::size_t n) {
    if (n == 0) return;  // data may be null then
    const auto* p = static_cast<const std::uint8_t*>(data);
    total_ += n;
    if (bufLen_ > 0) {
        // With 60 bytes held and 10 given, take is 4: that block is run and the other 6 go on
        // below.
        const std::size_t take = std::min(n, buf_.size() - bufLen_);
        std::memcpy(buf_.data() + bufLen_, p, take);
        bufLen_ += take, p += take, n -= take;
        if (bufLen_ < buf_.size()) return;
        blocks_(state_.data(), buf_.data(), 1);
        bufLen_ = 0;
    }
    // The whole blocks straight from the caller's bytes, in one call.
    const std::size_t whole = n / 64;
    if (whole > 0) blocks_(state_.data(), p, whole);
    p += whole * 64, n -= whole * 64;
    // buf_ holds nothing by now, so the rest, under 64 bytes, starts at its front.
    std::memcpy(buf_.data(), p, n);
    bufLen_ = n;
}

std::string TSha256::HexDigest() {
    // Taken before the padding, which Add counts in total_ too.
    const std::uint64_t bits = total_ * 8;
    const std::uint8_t one = 0x80, zero = 0;
    // A 3-byte message gets 0x80, 52 zeros and 8 length bytes, one block in all; after 60 bytes
    // the length no longer fits, so the zeros run on into a second block.
    Add(&one, 1);
    while (bufLen_ != 56) Add(&zero, 1);
    std::uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    Add(length, 8);
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint32_t word : state_)
        for (int shift = 28; shift >= 0; shift -= 4) out += kDigits[(word >> shift) & 0xF];
    return out;
}

}  // namespace sorvane
