#pragma once

// PNG stills over libpng: reading a file into a zk::Pixels and writing one as PNG. Every call owns
// its libpng structures, so all of them are re-entrant.
//
// The least form the glyph atlas needs for its page files (8-bit grey); the full image work
// replaces it with the same names. Grey files without alpha decode to 1 byte per pixel, every
// other layout to premultiplied RGBA (4).

#include "video/formats/images/ZKImageDecoding.h"

namespace zk {

class File;
class Pixels;

class PNGImageFormat
{
public:
    // A new image owned by the caller, or null when the file cannot be opened, is no readable
    // PNG, or claims a size beyond the limits (nothing is allocated for it then).
    static Pixels* pixelsFromFile(const File& file, ImageStatus* status = nullptr,
                                  const ImageLimits& limits = ImageLimits());
    // 1 byte per pixel as 8-bit grey, 3 as RGB, 4 as RGBA (unpremultiplied); false for other
    // layouts or when the file cannot be written.
    static bool writePixelsToPng(const File& file, const Pixels& pixels);
};

} // namespace zk
