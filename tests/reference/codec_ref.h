// Scalar reference of the tovan_rgba pixel codec, from the format's rules:
// a float channel is (word - 16384) / 16384; integer channels are the raw
// word read as a signed or unsigned 16-bit number.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ref {

using Pixel = std::array<float, 4>;       // R, G, B, A
using IntPixel = std::array<int32_t, 4>;  // integer reads
using Words = std::array<uint16_t, 4>;    // one stored pixel

inline float float_from_bits(uint32_t b) { float f; std::memcpy(&f, &b, 4); return f; }
inline uint32_t bits_of(float f) { uint32_t b; std::memcpy(&b, &f, 4); return b; }

// ---- decodes ----------------------------------------------------------------------

inline constexpr float kWordScale = 6.103515625e-05f;  // 2^-14

inline float decode(uint16_t w) { return float(int32_t(w) - 16384) * kWordScale; }
inline Pixel decode(const Words& w) { return {decode(w[0]), decode(w[1]), decode(w[2]), decode(w[3])}; }
inline IntPixel decode_signed(const Words& w) {
    return {int16_t(w[0]), int16_t(w[1]), int16_t(w[2]), int16_t(w[3])};
}
inline IntPixel decode_unsigned(const Words& w) { return {w[0], w[1], w[2], w[3]}; }

// ---- encodes ----------------------------------------------------------------------

// nearest integer to d, ties to the even one
inline double round_half_even(double d) {
    double down = std::floor(d);
    double frac = d - down;
    if (frac > 0.5) return down + 1;
    if (frac < 0.5) return down;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

// NaN stores 65535; otherwise round(f * 16384) + 16384, saturated to 16 bits
inline uint16_t encode(float f) {
    if (std::isnan(f)) return 65535;
    double scaled = double(f) * 16384.0;  // exact
    if (scaled <= -16384.0) return 0;
    if (scaled >= 49151.0) return 65535;
    return uint16_t(round_half_even(scaled) + 16384.0);
}
inline Words encode(const float c[4]) { return {encode(c[0]), encode(c[1]), encode(c[2]), encode(c[3])}; }

// saturated to [-32768, 32767], stored as two's complement
inline uint16_t encode_signed(int32_t v) {
    if (v > 32767) return 0x7FFF;
    if (v < -32768) return 0x8000;
    return uint16_t(v);
}

// the channel read as an unsigned 32-bit number, saturated to 65535
inline uint16_t encode_unsigned(uint32_t v) { return v > 65535u ? 65535 : uint16_t(v); }

}  // namespace ref
