#pragma once

#include <cstddef>

namespace qn {

// The width and height a JPEG, PNG or GIF header declares, read before any decoder allocates
// that much; false, with both 0, for anything else, a header cut short or a JPEG whose scan or
// end comes before its frame header.
bool readPictureSize(const void* data, size_t size, int& width, int& height);

} // namespace qn
