#pragma once

// Fragment stages of the interlace and deinterlace passes; each pairs with zk::vsTransform.

namespace zk {

// Even rows from "evenField", odd rows from "oddField", both sampled at the first input's
// coordinates; "height" is the first input's allocated height (what uv1.y spans).
extern const char* const fsInterlace;
// Line doubling by texel fetch: row y shows row y + "evenOffset" when y is even and
// y + "oddOffset" when it is odd, clamped to the input's last row ("lastRow") and column
// ("lastColumn"). Sampler "inputTexture".
extern const char* const fsDeinterlace;

} // namespace zk
