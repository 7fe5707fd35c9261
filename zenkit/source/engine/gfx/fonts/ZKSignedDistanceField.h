#pragma once

// Distance-field glyphs: a coverage image rendered at many times the font size becomes a signed
// distance to its outline (0.5 on the outline, above inside, below outside), so the text shader
// draws sharp edges at any scale. Pure functions; the working grids live for one call.

#include "gfx/texture/ZKPixelImage.h"

namespace zk {

// The two-pass dead-reckoning transform over the 8-neighbourhood. The result is
// (width + 2m) x (height + 2m) with m = the spread truncated (a margin of m on every side), values
// in [0, 1] normalised so the largest is 1.0; an image without any set pixel gives zeros. A spread
// below 1 gives no margin; a spread that is not positive gives zeros.
AlphaImageF createSignedDistanceField(const AlphaImage8& image, float spread);

// Each value times 255, truncated, kept within 0..255.
AlphaImage8 toAlpha8(const AlphaImageF& image);

} // namespace zk
