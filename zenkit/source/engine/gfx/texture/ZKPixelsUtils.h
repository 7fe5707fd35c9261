#pragma once

// Moving images between the GPU and CPU pixel buffers. So far only the channel orders that
// producers and writers agree on.

namespace zk::PixelsUtils {

// Channel order of CPU pixels.
enum PixelsOrder : int
{
    // Channels as they are: R, G, B, A.
    PIXELS_ORDER_RGBA = 0,
    // (r, g, b, a) stored as (b, g, r, a).
    PIXELS_ORDER_BGR = 1,
    // (r, g, b, a) stored as (a, r, g, b).
    PIXELS_ORDER_ARGB = 2,
};

} // namespace zk::PixelsUtils
