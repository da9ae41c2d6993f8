// Span reads of nearest clamp to border (sampler values 1 and 9).  Until the
// row copy is written here, both take the generic loop of span/frame.h.
#pragma once

#include "span/frame.h"
