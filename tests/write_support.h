// What the codec and write tests share: the loaded library, tiers as test
// parameters, constant blocks with the unread entries poisoned, and callers
// of the eight-pixel writes of either tier kind.
#pragma once

#include "reference/codec_ref.h"
#include "tovan_host.h"

#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace host {
inline void PrintTo(Tier t, std::ostream* os) { *os << tier_name(t); }
}  // namespace host

namespace wt {

using host::Layout;
using host::Tier;

inline const host::Library& library() {
    static host::Library lib;
    return lib;
}

inline bool supported(Tier t) {
    auto tiers = host::supported_tiers();
    return std::find(tiers.begin(), tiers.end(), t) != tiers.end();
}

// Eight-pixel writes.  c[k] holds eight lanes: plain, argument k (pixel k in
// lanes 0-3, pixel k + 4 in lanes 4-7); transposed, channel k of pixels 0-7.
__attribute__((target("avx"))) inline void call_write8_avx(tovan_write8_avx_fn f,
                                                           const ImageRecord* image,
                                                           const float (*c)[8], __m128i position) {
    f(image, _mm256_loadu_ps(c[0]), _mm256_loadu_ps(c[1]), _mm256_loadu_ps(c[2]),
      _mm256_loadu_ps(c[3]), position);
}
inline void call_write8(Tier t, tovan_entry f, const ImageRecord* image, const float (*c)[8],
                        __m128i position) {
    if (t == Tier::AVX10) {
        call_write8_avx(reinterpret_cast<tovan_write8_avx_fn>(f), image, c, position);
        return;
    }
    Float8 v[4];
    for (int k = 0; k < 4; ++k) std::memcpy(v[k].lane, c[k], sizeof v[k].lane);
    reinterpret_cast<tovan_write8_sse_fn>(f)(image, v[0], v[1], v[2], v[3], position);
}

class TierTest : public ::testing::TestWithParam<Tier> {
protected:
    void SetUp() override {
        if (!supported(tier())) GTEST_SKIP() << host::tier_name(tier()) << " not on this processor";
    }
    Tier tier() const { return GetParam(); }
    template <class Fn> Fn plain(int slot) const { return library().entry<Fn>(Layout::Plain, tier(), slot); }
    template <class Fn> Fn transposed(int slot) const {
        return library().entry<Fn>(Layout::Transposed, tier(), slot);
    }
    tovan_write4_fn write4(Layout l) const {
        return library().entry<tovan_write4_fn>(
            l, tier(), l == Layout::Plain ? TOVAN_PLAIN_WRITE4_2D_FI : TOVAN_T_WRITE4_2D_FI);
    }
    void write8(Layout l, const ImageRecord* image, const float (*c)[8], __m128i position) const {
        call_write8(tier(), library().table(l, tier())[l == Layout::Plain ? TOVAN_PLAIN_WRITE8_2D_FI
                                                                          : TOVAN_T_WRITE8_2D_FI],
                    image, c, position);
    }
};

inline std::string tier_param_name(const ::testing::TestParamInfo<Tier>& info) {
    return host::tier_name(info.param);
}
#define WT_ALL_TIERS \
    ::testing::Values(wt::Tier::SSE3, wt::Tier::SSE41, wt::Tier::AVX10), wt::tier_param_name

// The constants_b entries a write may read.
enum BEntry : unsigned {
    kMinusOne = 1, kLowWordMask = 2, kHalfRangeBias = 4, kWordSignFlip = 8, kAbsMask = 16,
};

// Blocks whose every entry outside `reads` (and every entry of constants_a,
// which no write reads) holds a poison pattern that changes the result of
// any encode that uses it.
inline std::unique_ptr<host::ConstantBlocks> poisoned_blocks(unsigned reads) {
    auto k = std::make_unique<host::ConstantBlocks>(8388608.0f, true);
    const uint32_t poison = 0xA5A5A5A5u;
    for (int off : {TOVAN_CA_HALF, TOVAN_CA_ONE, TOVAN_CA_INTEGRAL_LIMIT, TOVAN_CA_LANE_INDICES,
                    TOVAN_CA_HIGH_WORD_MASK, TOVAN_CA_FOUR})
        k->set_a(off, poison);
    const struct { BEntry e; int off; } b[] = {
        {kMinusOne, TOVAN_CB_MINUS_ONE}, {kLowWordMask, TOVAN_CB_LOW_WORD_MASK},
        {kHalfRangeBias, TOVAN_CB_HALF_RANGE_BIAS}, {kWordSignFlip, TOVAN_CB_WORD_SIGN_FLIP},
        {kAbsMask, TOVAN_CB_ABS_MASK}};
    for (auto& e : b)
        if (!(reads & e.e)) k->set_b(e.off, poison);
    return k;
}

// the constants_b entries the four-pixel, eight-pixel and span float writes read
inline unsigned multi_pixel_reads(Tier t, Layout l) {
    if (t != Tier::SSE3) return 0;
    return kMinusOne | (l == Layout::Plain ? kWordSignFlip : kLowWordMask);
}

inline ref::Words pixel_at(const uint16_t* p) {
    ref::Words px;
    std::memcpy(px.data(), p, 8);
    return px;
}

inline __m128i position(int x, int y, int z = 0, int w = 0) { return _mm_setr_epi32(x, y, z, w); }

}  // namespace wt
