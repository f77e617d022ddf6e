// SHA-256 blocks with the x86 SHA extensions (SHA-NI): about five times the
// portable code's speed, which made hashing most of a level patch's time.
// The instructions are enabled for these functions alone and used only when
// the processor reports them, so the build runs on any x86-64.
#include "platform/sha256_blocks.h"

#include <utility>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define SORVANE_SHA_NI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace sorvane::sha256 {

#ifdef SORVANE_SHA_NI

#define SORVANE_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

// Four rounds, group g of 16, with the message words of this group in
// m[g % 4]; the words of later groups are prepared on the way, as the
// instructions expect (sha256msg1 three groups ahead, sha256msg2 one ahead).
template <int g>
SORVANE_SHA_TARGET inline void Group(__m128i& abef, __m128i& cdgh, __m128i (&m)[4]) {
    const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g));
    __m128i msg = _mm_add_epi32(m[g % 4], k);
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
    if constexpr (g >= 3 && g < 15) {
        const __m128i carry = _mm_alignr_epi8(m[g % 4], m[(g + 3) % 4], 4);
        m[(g + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(g + 1) % 4], carry), m[g % 4]);
    }
    msg = _mm_shuffle_epi32(msg, 0x0E);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
    if constexpr (g >= 1 && g < 13) m[(g + 3) % 4] = _mm_sha256msg1_epu32(m[(g + 3) % 4], m[g % 4]);
}

template <int... g>
SORVANE_SHA_TARGET inline void Groups(__m128i& abef, __m128i& cdgh, __m128i (&m)[4],
                                      std::integer_sequence<int, g...>) {
    (Group<g>(abef, cdgh, m), ...);
}

}  // namespace

SORVANE_SHA_TARGET void BlocksShaNi(std::uint32_t state[8], const std::uint8_t* p, std::size_t blocks) {
    // Big-endian words of the block into lanes.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The instructions keep the state as ABEF and CDGH.
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    const __m128i badc = _mm_shuffle_epi32(dcba, 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(badc, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, badc, 0xF0);
    for (; blocks > 0; --blocks, p += 64) {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
        Groups(abef, cdgh, m, std::make_integer_sequence<int, 16>{});
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    dcba = _mm_blend_epi16(feba, dchg, 0xF0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}

bool HasShaNi() {
    // Asked through cpuid rather than __builtin_cpu_supports, whose "sha"
    // some compilers of the fuzz build (clang 14) do not know.
    static const bool has = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        return ssse3 && sse41 && (b & (1u << 29)) != 0;  // leaf 7, EBX bit 29: SHA
    }();
    return has;
}

#else

void BlocksShaNi(std::uint32_t state[8], const std::uint8_t* p, std::size_t blocks) {
    BlocksPortable(state, p, blocks);
}

bool HasShaNi() { return false; }

#endif

}  // namespace sorvane::sha256
