// The plain layout's copy of the unnormalized linear clamp-to-edge 2D read.
#include "pixel/read_2d.h"

namespace tovan::TOVAN_TIER_NS {

__attribute__((used, retain)) __m128 TOVAN_PLAIN_EDGE_READ(const ImageRecord* image, __m128 coord) {
    return sample_2d<TOVAN_SAMPLER_VALUE(TOVAN_ADDRESS_CLAMP_EDGE, 0, TOVAN_FILTER_LINEAR)>(image, pixels(image), coord);
}

}  // namespace tovan::TOVAN_TIER_NS
