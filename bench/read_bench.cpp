// Single-pixel 2D reads over a 256 x 256 image at random in-image coordinates,
// per tier and beside the scalar reference.
#include "read_bench.h"

#include "reference/sampling_ref.h"

namespace {

struct Register2d {
    Register2d() {
        static const bench::ReadScene scene(256, 256, 1, 2);
        const struct { const char* name; unsigned v; } cases[] = {
            {"nearest_clamp_edge", 2}, {"nearest_clamp", 1}, {"linear_clamp_edge", 18}, {"linear_clamp", 17}};
        for (const auto& c : cases) {
            const unsigned v = c.v;
            bench::register_single_read<tovan_read_ff_fn>(
                "read_2d_ff", c.name, &scene, TOVAN_T_READ_2D_FF + int(v), [v](const ImageRecord* r, __m128 p) {
                    float xy[4];
                    _mm_storeu_ps(xy, p);
                    return ref::read_2d(*r, v, xy[0], xy[1]);
                });
        }
    }
} register_2d;

}  // namespace
