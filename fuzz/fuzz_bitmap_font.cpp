// Reads arbitrary bytes as the binary form of a baked bitmap font; what reads must write back the
// same and answer every character inside its bitmap.
#include "gfx/fonts/ZKFont.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zk::Font font;
    if (!font.loadAsBinary(data, size))
        return 0;
    const std::vector<uint8_t> binary = font.getAsBinary();
    zk::Font copy;
    if (!copy.loadAsBinary(binary.data(), binary.size()) || copy.getAsBinary() != binary)
        std::abort();
    char text[257] = {};
    for (int c = 1; c < 256; ++c)
    {
        text[c - 1] = char(c);
        zk::CharacterQuad quad;
        font.getCharacter(quad, char(c));
    }
    font.getStringSize(text);
    return 0;
}
