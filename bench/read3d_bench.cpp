// Single-pixel trilinear 3D reads over a 64 x 64 x 16 image (as many texels
// as 256 x 256) at random in-image coordinates, per tier and beside the
// scalar reference.
#include "read_bench.h"

#include "reference/volume_ref.h"

namespace {

struct Register3d {
    Register3d() {
        static const bench::ReadScene scene(64, 64, 16, 3);
        const struct { const char* name; unsigned v; } cases[] = {
            {"linear_clamp_edge", 18}, {"linear_clamp", 17}, {"linear_none", 16}};
        for (const auto& c : cases) {
            const unsigned v = c.v;
            bench::register_single_read<tovan_read_ff_fn>(
                "read_3d_ff", c.name, &scene, TOVAN_T_READ_3D_FF + int(v), [v](const ImageRecord* r, __m128 p) {
                    float xyz[4];
                    _mm_storeu_ps(xyz, p);
                    return ref::read_3d(*r, v, xyz[0], xyz[1], xyz[2]);
                });
        }
    }
} register_3d;

}  // namespace
