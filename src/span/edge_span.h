// Span reads of bilinear clamp to edge with unnormalized coordinates
// (sampler value 18).  Until its fast path is written here, the value takes
// the generic loop of span/frame.h.
#pragma once

#include "span/frame.h"
