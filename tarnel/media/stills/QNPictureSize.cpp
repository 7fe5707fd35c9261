/*
 * Reads a picture's declared size from its leading bytes alone, telling PNG, GIF and JPEG apart by
 * signature and walking a JPEG's marker segments until a frame header gives the size.
 */
#include "tarnel/media/stills/QNPictureSize.h"

#include <algorithm>
#include <cstdint>

namespace qn {

namespace {

uint32_t bigEndian(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace

bool readPictureSize(const void* data, size_t size, int& width, int& height)
{
    const auto* b = static_cast<const uint8_t*>(data);
    width = height = 0;
    if (!b)
        return false;
    static const uint8_t png[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (size >= 24 && std::equal(png, png + 8, b) && std::equal(b + 12, b + 16, "IHDR"))
    {
        // Clamped before the cast, so a declared 0xffffffff becomes INT32_MAX and not -1.
        width = static_cast<int>(std::min<uint32_t>(bigEndian(b + 16, 4), INT32_MAX));
        height = static_cast<int>(std::min<uint32_t>(bigEndian(b + 20, 4), INT32_MAX));
        return true;
    }
    if (size >= 10 && (std::equal(b, b + 6, "GIF87a") || std::equal(b, b + 6, "GIF89a")))
    {
        // GIF stores the low byte first: 0x40, 0x01 is 320.
        width = b[6] | (b[7] << 8);
        height = b[8] | (b[9] << 8);
        return true;
    }
    if (size >= 4 && b[0] == 0xff && b[1] == 0xd8)
    {
        // Markers up to the first frame header; bytes between markers are skipped as a decoder
        // does.
        size_t i = 2;
        while (i + 1 < size)
        {
            if (b[i] != 0xff)
            {
                ++i;
                continue;
            }
            const uint8_t marker = b[i + 1];
            if (marker == 0xff)
            {
                // Steps one byte only, as the second 0xff may itself start the marker: ff ff c0
                // reads as ff c0.
                ++i;
                continue;
            }
            i += 2;
            // These markers stand alone; reading a length here would swallow the next marker.
            if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
                continue;
            if (marker == 0xd9 || marker == 0xda)
                return false; // image data or the end before any frame header
            if (i + 2 > size)
                return false;
            const size_t length = bigEndian(b + i, 2);
            if (length < 2)
                return false;
            // c4, c8 and cc fall inside the frame header range but carry no picture size.
            const bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (frame)
            {
                // Length, precision, height and width take seven bytes, height before width.
                if (i + 7 > size || length < 7)
                    return false;
                height = static_cast<int>(bigEndian(b + i + 3, 2));
                width = static_cast<int>(bigEndian(b + i + 5, 2));
                return true;
            }
            // The length counts its own two bytes: from i = 4, a length of 16 leads to the next
            // marker at 20.
            i += length;
        }
        return false;
    }
    return false;
}

} // namespace qn
