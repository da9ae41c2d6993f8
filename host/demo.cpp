// Demo host: lists the tiers this processor runs and exercises the plug-in.
#include "tovan_host.h"

#include <cstdio>
#include <exception>

namespace {

void print_image(const char* title, const host::Image& img) {
    std::printf("%s\n", title);
    for (int y = 0; y < img.height(); ++y) {
        std::printf("  row %d:", y);
        for (int x = 0; x < img.width(); ++x) {
            const uint16_t* p = img.pixel(x, y);
            std::printf(" (%5u %5u %5u %5u)", p[0], p[1], p[2], p[3]);
        }
        std::printf("\n");
    }
}

// Reads the image back: every pixel through the integer-coordinate read, and
// row 0 between its pixels through the bilinear clamp-to-edge read.
void read_back(const host::Library& lib, host::Tier tier, const ImageRecord& rec) {
    auto fi = lib.entry<tovan_read_fi_fn>(host::Layout::Transposed, tier, TOVAN_T_READ_2D_FI + 0);
    auto ff = lib.entry<tovan_read_ff_fn>(host::Layout::Transposed, tier, TOVAN_T_READ_2D_FF + 18);
    alignas(16) float f[4];
    for (int y = 0; y < rec.max_index[1] + 1; ++y) {
        std::printf("  read row %d:", y);
        for (int x = 0; x < rec.max_index[0] + 1; ++x) {
            _mm_store_ps(f, fi(&rec, _mm_setr_epi32(x, y, 0, 0)));
            std::printf(" (%g %g %g %g)", f[0], f[1], f[2], f[3]);
        }
        std::printf("\n");
    }
    std::printf("  linear row 0:");
    for (float x = 1.0f; x < float(rec.max_index[0] + 1); x += 1.0f) {
        _mm_store_ps(f, ff(&rec, _mm_setr_ps(x, 0.5f, 0.0f, 0.0f)));
        std::printf(" x=%g (%g %g %g %g)", x, f[0], f[1], f[2], f[3]);
    }
    std::printf("\n");
}

// Reads row 0 in one span call per filter, in the layout of the write:
// nearest clamp to border from the first pixel centre (the row copy) and
// bilinear clamp to edge a quarter texel further, two elements past the row.
void span_back(const host::Library& lib, host::Tier tier, host::Layout layout, const ImageRecord& rec) {
    const int width = rec.max_index[0] + 1;
    const struct { const char* name; unsigned sampler; float x0; } reads[] = {
        {"nearest", TOVAN_SAMPLER_VALUE(TOVAN_ADDRESS_CLAMP, 0, TOVAN_FILTER_NEAREST), 0.5f},
        {"bilinear", TOVAN_SAMPLER_VALUE(TOVAN_ADDRESS_CLAMP_EDGE, 0, TOVAN_FILTER_LINEAR), 0.75f}};
    for (const auto& rd : reads) {
        const size_t count = size_t(width) + 2;
        host::SpanBuffer out(layout, count);
        host::read_span(lib, tier, rd.sampler, rec, 0, count, rd.x0, 0.5f, 1.0f, 0.0f, out);
        std::printf("  span %s row 0:", rd.name);
        for (size_t i = 0; i < count; ++i) {
            float f[4];
            out.element(i, f);
            std::printf(" x=%g (%g %g %g %g)", rd.x0 + float(i), f[0], f[1], f[2], f[3]);
        }
        std::printf("\n");
    }
}

// Writes a 4 x 2 image: row 0 through the span write, row 1 through the
// four-pixel write; once with the plain and once with the transposed entries.
void write_demo(const host::Library& lib, host::Tier tier) {
    host::ConstantBlocks blocks;
    alignas(16) const float rgba[4][4] = {{0.0f, 1.0f, -1.0f, 3.0f},
                                         {0.5f, 0.25f, 2.0f, -0.5f},
                                         {1.0f / 16384, -1.0f / 16384, 1e30f, -1e30f},
                                         {0.1f, 0.2f, 0.3f, 0.4f}};
    alignas(16) float planes[4][4];
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) planes[c][k] = rgba[k][c];

    for (host::Layout layout : {host::Layout::Plain, host::Layout::Transposed}) {
        const bool t = layout == host::Layout::Transposed;
        host::Image img(4, 2);
        ImageRecord rec = host::record_2d(img, blocks);
        __m128 v[4];
        if (t) {
            auto span = lib.entry<tovan_span_write_transposed_fn>(layout, tier, TOVAN_T_WRITE_ARRAY_2D_FI);
            span(&rec, 0, 0, 4, planes[0], planes[1], planes[2], planes[3]);
            for (int c = 0; c < 4; ++c) v[c] = _mm_load_ps(planes[c]);
        } else {
            auto span = lib.entry<tovan_span_write_fn>(layout, tier, TOVAN_PLAIN_WRITE_ARRAY_2D_FI);
            span(&rec, 0, 0, 4, &rgba[0][0]);
            for (int k = 0; k < 4; ++k) v[k] = _mm_load_ps(rgba[k]);
        }
        auto write4 = lib.entry<tovan_write4_fn>(layout, tier, t ? TOVAN_T_WRITE4_2D_FI : TOVAN_PLAIN_WRITE4_2D_FI);
        write4(&rec, v[0], v[1], v[2], v[3], _mm_setr_epi32(0, 1, 0, 0));
        print_image(t ? "transposed: span write (row 0), four-pixel write (row 1)"
                      : "plain: span write (row 0), four-pixel write (row 1)",
                    img);
        read_back(lib, tier, rec);
        span_back(lib, tier, layout, rec);
    }
}

}  // namespace

int main() try {
    host::Library lib;
    std::printf("tiers this processor runs:");
    for (host::Tier t : host::supported_tiers()) std::printf(" %s", host::tier_name(t));
    host::Tier best = host::best_tier();
    std::printf("\nusing %s (%s, %s)\n", host::tier_name(best),
                host::Library::symbol(host::Layout::Plain, best),
                host::Library::symbol(host::Layout::Transposed, best));
    std::printf("colours: (0 1 -1 3) (0.5 0.25 2 -0.5) (2^-14 -2^-14 1e30 -1e30) (0.1 0.2 0.3 0.4)\n");
    write_demo(lib, best);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "demo: %s\n", e.what());
    return 1;
}
