// Scalar reference of the sampling rules: the per-axis rules (scaled
// coordinate, nearest index, linear taps, image-array layer), floor and
// round-half-to-even, the blend, and the single-pixel 2D and 1D reads built
// from them.  Plain C++ on one float at a time, written from the rules
// themselves; compiled with -ffp-contract=off and SSE float arithmetic.
//
// Texels are read from the memory that an ImageRecord describes: texel
// (x, y) of plane z lies at data + z * slice_pitch + y * row_pitch + 8 * x.
#pragma once

#include "reference/codec_ref.h"
#include "tovan_rgba.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace ref {

enum Address : unsigned { kNone = 0, kBorder = 1, kEdge = 2, kRepeat = 3, kMirror = 4 };

// the fields of a sampler value
struct Rules {
    unsigned address;
    bool normalized;
    bool linear;
    static constexpr Rules of(unsigned v) {
        return {v & 7u, ((v >> 3) & 1u) != 0, ((v >> 4) & 3u) == 1u};
    }
};

// the sixteen valid sampler values of float read blocks
inline constexpr unsigned kFloatValues[16] = {0, 1, 2, 8, 9, 10, 11, 12, 16, 17, 18, 24, 25, 26, 27, 28};
// the eight nearest values valid for integer data
inline constexpr unsigned kNearestValues[8] = {0, 1, 2, 8, 9, 10, 11, 12};

// ---- arithmetic conventions ---------------------------------------------------

// min(a, b) = a < b ? a : b, max(a, b) = a > b ? a : b: NaN in either gives b
inline float min_f(float a, float b) { return a < b ? a : b; }
inline float max_f(float a, float b) { return a > b ? a : b; }
inline float abs_f(float a) {
    uint32_t u;
    std::memcpy(&u, &a, 4);
    u &= 0x7FFFFFFFu;
    std::memcpy(&a, &u, 4);
    return a;
}

// float to int32: INT32_MIN for NaN, infinities and values outside the range
inline bool fits_int32(float v) { return v >= -2147483648.0f && v < 2147483648.0f; }
inline int32_t trunc_i(float v) { return fits_int32(v) ? int32_t(v) : INT32_MIN; }
// exact floor and round-half-to-even over the whole float range (NaN, the
// infinities and integral magnitudes of 2^23 and more pass unchanged)
inline float floor_f(float v) { return std::floor(v); }
inline float rint_f(float v) { return std::nearbyint(v); }  // default mode: ties to even
inline int32_t int_i(float v) { return trunc_i(rint_f(v)); }

// a + w * (b - a): three separately rounded operations
inline float lerp(float a, float b, float w) { return a + w * (b - a); }
inline Pixel lerp(const Pixel& a, const Pixel& b, float w) {
    return {lerp(a[0], b[0], w), lerp(a[1], b[1], w), lerp(a[2], b[2], w), lerp(a[3], b[3], w)};
}

// The raw-word blend of the first texel's word w0 and the second's w1:
// ((w0 - 16384) + w * (w1 - w0)) * 2^-14.  Equal to lerp of the decoded words.
inline float raw_row_lerp(uint16_t w0, uint16_t w1, float w) {
    float base = float(int32_t(w0) - 16384);
    float diff = float(int32_t(w1) - int32_t(w0));
    return (base + w * diff) * kWordScale;
}

// ---- per-axis rules --------------------------------------------------------------

// scaled coordinate c' of coordinate c on an axis of extent S
inline float scaled_coordinate(unsigned address, bool normalized, float c, float S) {
    switch (address) {
    case kEdge:
        return normalized ? max_f(min_f(c, 1.0f), 0.0f) * S : max_f(min_f(c, S), 0.0f);
    case kRepeat:
        return (c - floor_f(c)) * S;
    case kMirror: {
        float r = rint_f(c * 0.5f);
        return abs_f(c - (r + r)) * S;
    }
    default:
        return normalized ? c * S : c;
    }
}

struct Nearest {
    int32_t index;
    bool outside;  // clamp to border only
};

inline Nearest nearest_index(unsigned address, bool normalized, float c, float S) {
    const float cs = scaled_coordinate(address, normalized, c, S);
    const int32_t t = trunc_i(cs);
    switch (address) {
    case kNone: return {trunc_i(min_f(cs, S + -1.0f)), false};
    case kEdge: return {S <= cs ? t - 1 : t, false};
    case kBorder: return {t, cs < 0.0f || S <= cs || t < 0};
    case kRepeat: return {cs == S ? 0 : t, false};
    default: return {cs == S ? t - 1 : t, false};  // mirrored repeat
    }
}

struct Taps {
    int32_t i0, i1;
    float w;               // weight of i1
    bool out0 = false;     // clamp to border: the tap lies outside
    bool out1 = false;
    bool collapsed() const { return i0 == i1; }
};

// linear tap pair on an axis of extent S and largest index M
inline Taps linear_taps(unsigned address, bool normalized, float c, float S, int32_t M) {
    const float u = scaled_coordinate(address, normalized, c, S) + -0.5f;
    const float f = floor_f(u);
    Taps t{};
    t.i0 = int_i(f);
    t.i1 = u != f ? int32_t(uint32_t(t.i0) + 1u) : t.i0;
    t.w = u - f;
    switch (address) {
    case kEdge:
    case kMirror:
        t.i0 = t.i0 < 0 ? 0 : t.i0;
        t.i1 = t.i1 > M ? M : t.i1;
        break;
    case kBorder:
        if (t.i0 > M) t.i0 = -1;
        if (t.i1 > M) t.i1 = -1;
        t.out0 = t.i0 < 0;
        t.out1 = t.i1 < 0;
        break;
    case kRepeat: {
        const int32_t n = M + 1;
        const bool high = t.i1 > M;
        if (t.i0 < 0) t.i0 = int32_t(uint32_t(t.i0) + uint32_t(n));
        if (t.i1 < 0) t.i1 = int32_t(uint32_t(t.i1) + uint32_t(n));
        if (high) t.i1 = int32_t(uint32_t(t.i1) - uint32_t(n));
        break;
    }
    default:  // none: the caller keeps both taps inside
        break;
    }
    return t;
}

// image-array layer of layer coordinate z with `layers` layers
inline int32_t layer_index(float z, float layers) {
    return int_i(max_f(min_f(rint_f(z), layers + -1.0f), 0.0f));
}

// Whether the rules fix the result of sampler value v at coordinate c on an
// axis of extent S.  They leave it open in address mode none beyond the
// caller's duty (nearest: c' above -1; linear: finite c' within
// [0.5, S - 0.5]) and for NaN or infinite c with repeat and mirrored repeat;
// there a read still loads nothing outside the image.
inline bool defined_at(unsigned v, float c, float S) {
    const Rules m = Rules::of(v);
    if (m.address == kRepeat || m.address == kMirror) return std::isfinite(c);
    if (m.address != kNone) return true;
    const float cs = m.normalized ? c * S : c;
    if (!m.linear) return !(cs <= -1.0f);  // NaN and +infinity select the last texel
    return cs >= 0.5f && cs <= S - 0.5f;
}

// Coordinates that hit the rules' edges on an axis of extent S: texel
// centres and edges, +-0.0, just inside and outside 0 and S, S +- 0.5, huge
// values, the infinities and NaN; normalized: the same divided by S and the
// neighbours of 0 and 1.
inline std::vector<float> edge_coordinates(float S, bool normalized) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> t = {0.0f, -0.0f, 0.25f, 0.5f, S - 0.5f, S, S + 0.5f, S + 0.25f, -0.5f, -0.25f,
                            -1.0f, -1.5f, S + 1.0f, 3e9f, -3e9f, 1e30f, -1e30f, inf, -inf,
                            std::numeric_limits<float>::quiet_NaN()};
    for (float k = 0; k <= S; k += 1.0f) {
        t.push_back(k);
        t.push_back(k + 0.5f);
        t.push_back(k + 0.3f);
    }
    for (float e : {0.0f, 0.5f, S - 0.5f, S}) {
        t.push_back(std::nextafter(e, inf));
        t.push_back(std::nextafter(e, -inf));
    }
    if (!normalized) return t;
    std::vector<float> n;
    for (float c : t) n.push_back(std::isfinite(c) && std::fabs(c) < 1e9f ? c / S : c);
    for (float e : {0.0f, 1.0f, -1.0f, 2.0f}) {
        n.push_back(std::nextafter(e, inf));
        n.push_back(std::nextafter(e, -inf));
    }
    n.push_back(-0x1p-30f);
    n.push_back(1.0f + 0x1p-23f);
    return n;
}

// ---- texel memory ------------------------------------------------------------------

inline Words texel(const ImageRecord& r, int32_t x, int32_t y, int32_t z = 0) {
    const char* p = static_cast<const char*>(r.data) + intptr_t(z) * intptr_t(r.slice_pitch) +
                    intptr_t(y) * intptr_t(r.row_pitch) + intptr_t(x) * 8;
    Words w;
    std::memcpy(w.data(), p, 8);
    return w;
}

inline constexpr Pixel kZero{0.0f, 0.0f, 0.0f, 0.0f};

// The x blend of row y of plane z: one texel when x is collapsed, else the
// blend of the two taps; an outside tap (clamp to border) counts as 0.0 and
// is not loaded.
inline Pixel row_value(const ImageRecord& r, const Taps& tx, int32_t y, int32_t z) {
    const Pixel a = tx.out0 ? kZero : decode(texel(r, tx.i0, y, z));
    if (tx.collapsed()) return a;
    const Pixel b = tx.out1 ? kZero : decode(texel(r, tx.i1, y, z));
    return lerp(a, b, tx.w);
}

// The y blend of the rows of plane z; an outside row counts as 0.0 and is
// neither loaded nor blended.
inline Pixel plane_value(const ImageRecord& r, const Taps& tx, const Taps& ty, int32_t z) {
    const Pixel top = ty.out0 ? kZero : row_value(r, tx, ty.i0, z);
    if (ty.collapsed()) return top;
    const Pixel bottom = ty.out1 ? kZero : row_value(r, tx, ty.i1, z);
    return lerp(top, bottom, ty.w);
}

// the per-axis rules of one axis of the record (0 = x, 1 = y, 2 = z)
inline Nearest nearest_axis(const ImageRecord& r, unsigned v, int axis, float c) {
    const Rules m = Rules::of(v);
    return nearest_index(m.address, m.normalized, c, r.size[axis]);
}
inline Taps taps_axis(const ImageRecord& r, unsigned v, int axis, float c) {
    const Rules m = Rules::of(v);
    return linear_taps(m.address, m.normalized, c, r.size[axis], r.max_index[axis]);
}

// ---- single-pixel 2D reads --------------------------------------------------------------

// The texel that a nearest read at (x, y) of plane z selects, or nothing when
// the sample is outside (clamp to border).
struct TexelIndex {
    int32_t x, y;
};
inline std::optional<TexelIndex> nearest_texel_2d(const ImageRecord& r, unsigned v, float x, float y) {
    const Nearest nx = nearest_axis(r, v, 0, x), ny = nearest_axis(r, v, 1, y);
    if (nx.outside || ny.outside) return std::nullopt;
    return TexelIndex{nx.index, ny.index};
}

// float data, float coordinates, every valid sampler value v
inline Pixel read_2d(const ImageRecord& r, unsigned v, float x, float y) {
    if (!Rules::of(v).linear) {
        auto t = nearest_texel_2d(r, v, x, y);
        return t ? decode(texel(r, t->x, t->y, 0)) : kZero;
    }
    return plane_value(r, taps_axis(r, v, 0, x), taps_axis(r, v, 1, y), 0);
}

// The four-wide linear clamp-to-border read (values 17 and 25) of the
// samples (x[k], y[k]): each lane's taps by the rules above, an outside tap
// as 0.0, but the blends decided for the whole call: along x unless every
// lane is collapsed along x, along y unless every lane is collapsed along y,
// a row of outside taps blended like any other.  For finite coordinates
// every lane equals read_2d; a lane with a NaN or infinite scaled coordinate
// has every tap outside and a NaN weight on that axis, so it is NaN where
// the call blends along that axis and 0.0 where it does not.
inline std::array<Pixel, 4> read4_2d_border(const ImageRecord& r, unsigned v, const float x[4], const float y[4]) {
    Taps tx[4], ty[4];
    bool every_x = true, every_y = true;
    for (int k = 0; k < 4; ++k) {
        tx[k] = taps_axis(r, v, 0, x[k]);
        ty[k] = taps_axis(r, v, 1, y[k]);
        every_x = every_x && tx[k].collapsed();
        every_y = every_y && ty[k].collapsed();
    }
    std::array<Pixel, 4> out;
    for (int k = 0; k < 4; ++k) {
        auto tap = [&](int32_t col, bool col_out, int32_t row, bool row_out) {
            return col_out || row_out ? kZero : decode(texel(r, col, row));
        };
        auto row = [&](int32_t y0, bool y_out) {
            const Pixel a = tap(tx[k].i0, tx[k].out0, y0, y_out);
            return every_x ? a : lerp(a, tap(tx[k].i1, tx[k].out1, y0, y_out), tx[k].w);
        };
        const Pixel top = row(ty[k].i0, ty[k].out0);
        out[k] = every_y ? top : lerp(top, row(ty[k].i1, ty[k].out1), ty[k].w);
    }
    return out;
}

// integer data (signed or unsigned decode), float coordinates, nearest values
inline IntPixel read_2d_int(const ImageRecord& r, unsigned v, float x, float y, bool is_signed) {
    auto t = nearest_texel_2d(r, v, x, y);
    if (!t) return {0, 0, 0, 0};
    const Words w = texel(r, t->x, t->y);
    return is_signed ? decode_signed(w) : decode_unsigned(w);
}

// integer coordinates: the texel of address mode none, clamp or clamp_edge
inline std::optional<TexelIndex> int_coord_texel_2d(const ImageRecord& r, unsigned address, int32_t x, int32_t y) {
    const int32_t mx = r.max_index[0], my = r.max_index[1];
    if (address == kBorder && (x < 0 || x > mx || y < 0 || y > my)) return std::nullopt;
    if (address == kEdge) {
        x = x < 0 ? 0 : x > mx ? mx : x;
        y = y < 0 ? 0 : y > my ? my : y;
    }
    return TexelIndex{x, y};
}

// ---- 1D images and 1D arrays ------------------------------------------------------------

// The 1D result of sampler value v at x on row 0 of plane z (the layer of a
// 1D array, 0 for a 1D image): the nearest texel of x, or the x blend of
// row 0 alone.  Values 17 and 25 (linear, clamp to border) give 0.0 whenever
// both x taps are outside, NaN x included.
inline Pixel read_1d(const ImageRecord& r, unsigned v, float x, int32_t z) {
    const Rules m = Rules::of(v);
    if (!m.linear) {
        const Nearest n = nearest_axis(r, v, 0, x);
        return n.outside ? kZero : decode(texel(r, n.index, 0, z));
    }
    const Taps t = taps_axis(r, v, 0, x);
    if (t.out0 && t.out1) return kZero;
    return row_value(r, t, 0, z);
}

}  // namespace ref
