// Writes the seed corpora of the atlas, bitmap-font and font harnesses: a small saved atlas (XML
// and two 16 x 16 pages), small baked fonts in their binary form, and patch records over the real
// font the font harness loads.
//   g++ -std=c++20 -O1 -fsanitize=address,undefined -Izenkit/source/engine -I/usr/include/rapidxml \
//       $(pkg-config --cflags freetype2) fuzz/seeds/make_font_seeds.cpp \
//       build/asan/zenkit/libzenkit.a $(pkg-config --libs freetype2 libpng) -lOpenGL -lEGL -o /tmp/fontseeds \
//       && /tmp/fontseeds fuzz/corpus /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
#include "gfx/fonts/ZKFont.h"
#include "gfx/fonts/ZKGlyphAtlas.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void save(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const std::string corpus = argv[1];
    for (const char* name : { "atlas", "bitmap_font", "font" })
        std::filesystem::create_directories(corpus + "/" + name);

    // An atlas of two pages, as the manager saves it, joined the way the harness splits it.
    const std::string scratch = "/tmp/zk-font-seeds";
    std::filesystem::remove_all(scratch);
    const std::string base = "Fuzz Sans_Book_9_bmp";
    {
        zk::AtlasManager manager(16);
        manager.setAtlasFolder(scratch);
        zk::GlyphAtlas* atlas = manager.getAtlas(base, nullptr);
        for (char32_t c = 'a'; c < 'a' + 6; ++c)
        {
            zk::AlphaImage8 glyph(5 + c % 2, 7);
            for (auto& p : glyph.getPixels())
                p.a = static_cast<unsigned char>(c);
            atlas->insert(c, glyph);
        }
        if (!manager.writeToDisk())
            return 1;
    }
    const std::string page = "\n--page--\n";
    const std::string xml = read(scratch + "/" + base + ".xml");
    const std::string page0 = read(scratch + "/" + base + "0.png"), page1 = read(scratch + "/" + base + "1.png");
    save(corpus + "/atlas/two-pages", xml + page + page0 + page + page1);
    save(corpus + "/atlas/page-missing", xml + page + page0);
    std::filesystem::remove_all(scratch);

    // Baked fonts in their binary form: a list and all printable characters.
    const std::string ttf = read(argv[2]);
    const auto* data = reinterpret_cast<const uint8_t*>(ttf.data());
    zk::Font listed(data, ttf.size(), 8, "0123");
    zk::Font all(data, ttf.size(), 5);
    for (auto [name, font] : { std::pair{ "listed", &listed }, std::pair{ "all", &all } })
    {
        const std::vector<uint8_t> binary = font->getAsBinary();
        save(corpus + "/bitmap_font/" + name, std::string(binary.begin(), binary.end()));
    }

    // The real font unpatched, and with a few bytes changed in its first tables.
    save(corpus + "/font/unpatched", "P");
    save(corpus + "/font/patched", std::string("P\x00\x00\x10\xff\x00\x01\x20\x00\x00\x02\x00\x7f", 13));
    return 0;
}
