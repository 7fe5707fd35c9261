// Hostile font files through both font paths: the baked bitmap font (FreeType reads, our packer
// places, stb_truetype's rasteriser draws) and the scalable font (FreeType glyphs, distance fields,
// the glyph atlas). Inputs whose first byte is 'P' patch a real font (DejaVu Sans Mono) with
// (3-byte offset, byte) records, so the damage reaches deep into well-formed tables; other inputs
// are font files themselves.
#include "gfx/fonts/ZKFont.h"
#include "gfx/fonts/ZKFont2.h"
#include "gfx/fonts/ZKGlyphAtlas.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t>& realFont()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

const std::string& scratch()
{
    static const std::string path = "/dev/shm/zk-fuzz-font-" + std::to_string(::getpid()) + ".ttf";
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> font;
    if (size > 0 && data[0] == 'P' && !realFont().empty())
    {
        font = realFont();
        for (size_t i = 1; i + 4 <= size; i += 4)
        {
            const size_t offset = (size_t(data[i]) << 16 | size_t(data[i + 1]) << 8 | data[i + 2]) % font.size();
            font[offset] = data[i + 3];
        }
    }
    else
        font.assign(data, data + size);

    zk::Font baked;
    baked.loadTTFData(font.data(), font.size(), 11, "Ag.W@~ ", 64, 32);

    {
        std::ofstream out(scratch(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(font.data()), std::streamsize(font.size()));
    }
    zk::AtlasManager atlases(64);
    for (zk::Font2::Type type : { zk::Font2::BITMAP, zk::Font2::SDF })
    {
        try
        {
            // Small sizes: the distance transform of large glyphs would dominate every run.
            zk::Font2 scalable(scratch(), type == zk::Font2::SDF ? 2 : 6, type, &atlases);
            for (char32_t c : { U'A', U'g', U'\u00e9', U'\u2603' })
            {
                scalable.getGlyphFor(c);
                scalable.getKerning(c, U'A');
            }
        }
        catch (const std::runtime_error&)
        {
        }
    }
    return 0;
}
