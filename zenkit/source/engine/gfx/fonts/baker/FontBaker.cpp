// Build-time baker of the built-in bitmap fonts: bakes DejaVu at the built-in sizes and bitmap
// sizes with zk::Font itself and writes each binary form as C source with Font::saveHeader, plus
// the TrueType data that uni9 is baked from at start-up. Fails the build when a font does not
// bake whole into its bitmap.
//
// font_baker <sans.ttf> <sans-mono.ttf> <output folder>

#include "core/text/ZKNumberUtils.h"
#include "gfx/fonts/ZKFont.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> readFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct BuiltIn
{
    const char* identifier;
    float size;
    int width, height;
    const char* characters;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s <sans.ttf> <sans-mono.ttf> <output folder>\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> sans = readFile(argv[1]);
    const std::vector<uint8_t> mono = readFile(argv[2]);
    const std::string folder = argv[3];
    if (sans.empty() || mono.empty())
    {
        std::fprintf(stderr, "font_baker: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }

    const BuiltIn fonts[] = {
        { "builtinSmall12", 12, 120, 120, nullptr },
        // DejaVu's j and | are 13 pixels tall at 14: two rows take one pixel more than 28.
        { "builtinSmall14", 14, 504, 29, nullptr },
        { "builtinBig32", 32, 512, 160, nullptr },
        { "builtinBigNumbers64", 64, 512, 64, " 0123456789:.-" },
    };
    for (const BuiltIn& b : fonts)
    {
        zk::Font font;
        if (!font.loadTTFData(sans.data(), sans.size(), b.size, b.characters, b.width, b.height))
        {
            std::fprintf(stderr, "font_baker: %s does not bake into %d x %d\n", b.identifier, b.width, b.height);
            return 1;
        }
        const std::string path = folder + "/" + b.identifier + ".h";
        if (!font.saveHeader(path, b.identifier))
        {
            std::fprintf(stderr, "font_baker: cannot write %s\n", path.c_str());
            return 1;
        }
    }

    // uni9 bakes at start-up: check here that it does, then hand over its TrueType data.
    zk::Font uni9;
    if (!uni9.loadTTFData(mono.data(), mono.size(), 9))
    {
        std::fprintf(stderr, "font_baker: uni9 does not bake\n");
        return 1;
    }
    const std::string path = folder + "/builtinUni9TrueType.h";
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out)
        return 1;
    const std::string body = zk::hexDump(mono.data(), int(mono.size()), 10);
    bool ok = std::fprintf(out, "// TrueType data of the built-in 9-pixel font (%s)\nconst unsigned char "
                                "builtinUni9TrueType[] = {\n%s\n};\n",
                           argv[2], body.c_str()) > 0;
    ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}
