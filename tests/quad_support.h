// What the tests of the four-wide reads share: results in plain order, and
// float comparison bit for bit with any NaN equal to any NaN.
#pragma once

#include "tovan_rgba.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace quad_test {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

using Vec4 = std::array<float, 4>;
using Quad = std::array<float, 16>;  // plain order: element 4k + c = channel c of sample k

inline bool same(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    uint32_t ua, ub;
    std::memcpy(&ua, &a, 4);
    std::memcpy(&ub, &b, 4);
    return ua == ub;
}

inline std::string show(const Vec4& v) {
    char s[160];
    std::snprintf(s, sizeof s, "(%.9g, %.9g, %.9g, %.9g)", v[0], v[1], v[2], v[3]);
    return s;
}

// a four-wide result in plain order, from either layout
inline Quad plain_order(const QuadSample& q, bool transposed) {
    float f[16];
    std::memcpy(f, &q, sizeof f);
    Quad out;
    for (int s = 0; s < 4; ++s)
        for (int c = 0; c < 4; ++c) out[4 * s + c] = transposed ? f[4 * c + s] : f[4 * s + c];
    return out;
}

}  // namespace quad_test
