// Loads a glyph atlas from hostile files: the input is the atlas's XML, then page files, each
// after a line "--page--". The atlas must load or start empty, and must never touch a file that
// is not its own (bystanders beside it and one folder up are checked after every input).
#include "gfx/fonts/ZKGlyphAtlas.h"
#include "gfx/texture/ZKPixelImage.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const base = "Fuzz Sans_Book_9_bmp";

struct Folder
{
    std::string root, atlases;
    std::vector<std::string> bystanders;

    Folder()
    {
        std::string pattern = "/dev/shm/zk-fuzz-atlas-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        atlases = root + "/atlases";
        std::filesystem::create_directories(atlases);
        bystanders = { root + "/victim0.png", root + "/victim.xml", root + "/" + base + "0.png",
                       atlases + "/Other Sans_Book_9_bmp0.png", atlases + "/" + base + ".txt" };
        for (const std::string& b : bystanders)
            std::ofstream(b) << "bystander";
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

void write(const std::string& path, const char* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(data, std::streamsize(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Folder& f = folder();
    for (int i = 0; i < 8; ++i)
        std::filesystem::remove(f.atlases + "/" + base + std::to_string(i) + ".png");

    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string separator = "\n--page--\n";
    size_t start = 0;
    for (int part = -1; part < 8; ++part)
    {
        const size_t end = std::min(input.find(separator, start), input.size());
        const std::string name =
            part < 0 ? std::string(base) + ".xml" : std::string(base) + std::to_string(part) + ".png";
        write(f.atlases + "/" + name, input.data() + start, end - start);
        if (end == input.size())
            break;
        start = end + separator.size();
    }

    {
        zk::AtlasManager manager(16);
        manager.setAtlasFolder(f.atlases);
        zk::GlyphAtlas* atlas = manager.getAtlas(base, nullptr);
        // Whatever was read, the atlas keeps placing glyphs inside its pages.
        atlas->insert('A', zk::AlphaImage8(5, 7));
        atlas->insert('B', zk::AlphaImage8(atlas->getWidth(), 1));
        for (const auto& [c, coords] : atlas->getCoordinates())
            if (coords.layer() < 0 || coords.layer() >= float(atlas->getNumPages()))
                std::abort();
    }
    for (const std::string& b : f.bystanders)
    {
        std::ifstream in(b);
        if (std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) != "bystander")
            std::abort();
    }
    return 0;
}
