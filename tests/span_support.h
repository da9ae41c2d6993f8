// Fixtures of the span-read tests: the line of a span as the rules form it
// (float index accumulated by 4.0 per group, one multiply and one add per
// axis), the four-wide read of one group through the table, and the check
// that a span's stored groups equal those reads, with its canaries intact.
#pragma once

#include "tovan_host.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace span_test {

using host::Layout;
using host::Tier;

using Vec4 = std::array<float, 4>;
using Quad = std::array<float, 16>;  // plain order: element 4k + c = channel c of sample k

inline uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
inline float from_bits(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
// equal bits, any NaN equal to any NaN
inline bool same(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return bits(a) == bits(b);
}

// The library, constant blocks (unused bytes poisoned) and tiers of a test.
struct Env {
    host::Library lib;
    host::ConstantBlocks k{8388608.0f, /*poison=*/true};
    std::vector<Tier> tiers = host::supported_tiers();
};
inline Env& env() {
    static Env e;
    return e;
}

// A span's arguments, coordinates in texel units (normalized values divide
// origin and step by the extent before the call: choose extents that are
// powers of two to keep that exact).
struct SpanCase {
    const char* what;
    int32_t start;
    size_t count;
    float ox, oy, dx, dy;
};

inline SpanCase for_value(const SpanCase& c, unsigned v, const ImageRecord& r) {
    SpanCase s = c;
    if (v & 8u) s.ox /= r.size[0], s.dx /= r.size[0], s.oy /= r.size[1], s.dy /= r.size[1];
    return s;
}

// The four coordinates of every group: f = float(start + k) with the sum
// wrapping in 32 bits, 4.0 added per group; x = ox + dx * f, y = oy + dy * f.
struct GroupCoords {
    Vec4 x, y;
};
inline std::vector<GroupCoords> span_coords(const SpanCase& s, size_t groups) {
    std::vector<GroupCoords> out(groups);
    float f[4];
    for (int k = 0; k < 4; ++k) f[k] = float(int32_t(uint32_t(s.start) + uint32_t(k)));
    for (size_t g = 0; g < groups; ++g) {
        for (int k = 0; k < 4; ++k) {
            const float px = s.dx * f[k], py = s.dy * f[k];
            out[g].x[k] = s.ox + px;
            out[g].y[k] = s.oy + py;
            f[k] = f[k] + 4.0f;
        }
    }
    return out;
}

// the four-wide read entry of value v, layout and tier
inline tovan_read4_fn read4_entry(const host::Library& lib, Layout layout, Tier tier, unsigned v) {
    const int slot = (layout == Layout::Plain ? TOVAN_PLAIN_READ4_2D_FF : TOVAN_T_READ4_2D_FF) + int(v);
    return lib.entry<tovan_read4_fn>(layout, tier, slot);
}

// that entry's read at one group's coordinates, in plain order
inline Quad read4(tovan_read4_fn fn, Layout layout, const ImageRecord& r, const GroupCoords& c) {
    const QuadSample q = fn(&r, _mm_loadu_ps(c.x.data()), _mm_loadu_ps(c.y.data()));
    float f[16];
    std::memcpy(f, &q, sizeof f);
    Quad out;
    for (int k = 0; k < 4; ++k)
        for (int ch = 0; ch < 4; ++ch) out[4 * k + ch] = layout == Layout::Plain ? f[4 * k + ch] : f[4 * ch + k];
    return out;
}

// the four-wide read of value v, layout and tier at one group's coordinates
inline Quad read4(const host::Library& lib, Layout layout, Tier tier, unsigned v, const ImageRecord& r,
                  const GroupCoords& c) {
    return read4(read4_entry(lib, layout, tier, v), layout, r, c);
}

inline Quad stored_group(const host::SpanBuffer& b, size_t g) {
    Quad q;
    for (int k = 0; k < 4; ++k) b.element(4 * g + size_t(k), &q[4 * k]);
    return q;
}

inline std::string describe(const SpanCase& s, unsigned v, Layout l, Tier t) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%s: value %u, %s, %s, start %d, count %zu, origin (%.9g, %.9g), step (%.9g, %.9g)",
                  s.what, v, l == Layout::Plain ? "plain" : "transposed", host::tier_name(t), s.start, s.count, s.ox,
                  s.oy, s.dx, s.dy);
    return buf;
}

// Reads the span (coordinates as passed, no scaling) into a fresh buffer and
// checks the result 0, the canaries and every group against the four-wide
// read of its coordinates.  Groups for which `skip(g)` holds are not
// compared (a fast path's own values, tested apart).  Returns the buffer's
// groups for further checks through `out`.
template <class Skip>
void expect_groups_match_read4(const host::Library& lib, Layout l, Tier t, unsigned v, const ImageRecord& r,
                               const SpanCase& s, host::Guard guard, Skip skip, std::vector<Quad>* out = nullptr) {
    host::SpanBuffer buf(l, s.count, guard);
    buf.clear(0x7FC0DEADu);
    const int32_t ret = host::read_span(lib, t, v, r, s.start, s.count, s.ox, s.oy, s.dx, s.dy, buf);
    EXPECT_EQ(ret, 0) << describe(s, v, l, t);
    EXPECT_TRUE(buf.canaries_intact()) << describe(s, v, l, t);
    const std::vector<GroupCoords> coords = span_coords(s, buf.groups());
    for (size_t g = 0; g < buf.groups(); ++g) {
        const Quad got = stored_group(buf, g);
        if (out) out->push_back(got);
        if (skip(g)) continue;
        const Quad want = read4(lib, l, t, v, r, coords[g]);
        for (int i = 0; i < 16; ++i)
            if (!same(got[i], want[i])) {
                ADD_FAILURE() << describe(s, v, l, t) << ": group " << g << " element " << i / 4 << " channel "
                              << i % 4 << ": got " << got[i] << ", the four-wide read gives " << want[i] << " at ("
                              << coords[g].x[i / 4] << ", " << coords[g].y[i / 4] << ")";
                return;
            }
    }
}

inline void expect_groups_match_read4(const host::Library& lib, Layout l, Tier t, unsigned v, const ImageRecord& r,
                                      const SpanCase& s, host::Guard guard = host::Guard::None,
                                      std::vector<Quad>* out = nullptr) {
    expect_groups_match_read4(lib, l, t, v, r, s, guard, [](size_t) { return false; }, out);
}

}  // namespace span_test
