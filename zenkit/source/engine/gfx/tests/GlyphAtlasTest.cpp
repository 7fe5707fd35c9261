/*
 * Checks how glyph images are packed into the pages of an atlas, saved to disk, read back and
 * uploaded as texture layers. Packing is tested in memory, by pen positions, texture coordinates
 * and the bytes on the page, also with several threads inserting at once. The file tests let one
 * manager save a two-page atlas, change its XML or PNG files, and let a second manager read it.
 * The texture test needs a GL context and compares the uploaded bytes with the pages.
 */
#include "core/xml/ZKXmlUtils.h"
#include "gfx/fonts/ZKGlyphAtlas.h"
#include "gfx/tests/FontTestSupport.h"
#include "gfx/tests/GLTestSupport.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace {

using zk::GlyphAtlas;
using zktest::patternImage;

// Changes the first match only. If there is none the text comes back as it was, so a pattern has
// to match the XML exactly for the damage to take place.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The bytes of the glyph at its place in a page equal the image inserted.
void expectGlyphOnPage(const GlyphAtlas& atlas, char32_t c, const zk::AlphaImage8& image)
{
    const GlyphAtlas::GlyphTexCoords* coords = atlas[c];
    ASSERT_NE(coords, nullptr) << uint32_t(c);
    const zk::AlphaImage8 page = atlas.getPage(size_t(coords->layer()));
    // Coordinates are fractions of the page: 10/64 times 64 gives pixel 10. Rounding rather than
    // cutting off keeps a product just below a whole number from landing one pixel too low.
    const uint64_t x0 = uint64_t(std::lround(coords->s0() * float(atlas.getWidth())));
    const uint64_t y0 = uint64_t(std::lround(coords->t0() * float(atlas.getHeight())));
    for (uint64_t y = 0; y < image.getHeight(); ++y)
        for (uint64_t x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ(page.at(x0 + x, y0 + y).a, image.at(x, y).a) << uint32_t(c) << " at " << x << ", " << y;
}

TEST(GlyphAtlas, ShelfPacking)
{
    GlyphAtlas atlas(64);
    // No page exists yet. The pen's z is the index of the current page, so -1 stands for none.
    EXPECT_EQ(atlas.getPenZ(), -1.0f);
    EXPECT_EQ(atlas.getNumPages(), 0u);
    // Six glyphs of width 10 end at 60. A seventh would end at 70, beyond 64, so 'g' opens a row
    // at y = 20 and leaves the pen at x = 10.
    for (char32_t c = 'a'; c < 'a' + 6; ++c)
        ASSERT_TRUE(atlas.insert(c, patternImage(10, 20, uint8_t(c))));
    EXPECT_EQ(atlas.getPenX(), 60.0f);
    EXPECT_EQ(atlas.getPenY(), 0.0f);
    ASSERT_TRUE(atlas.insert('g', patternImage(10, 20, 'g')));
    EXPECT_EQ(atlas.getPenY(), 20.0f);
    EXPECT_EQ(atlas.getPenX(), 10.0f);

    const GlyphAtlas::GlyphTexCoords* first = atlas['a'];
    ASSERT_NE(first, nullptr);
    const float s0 = 0, t0 = 0, s1 = 10.0f / 64, t1 = 20.0f / 64;
    // Two triangles of three vertices each. They share two corners, so vertices 0 and 3 are equal,
    // and so are 1 and 5.
    const float expected[6][2] = { { s0, t0 }, { s1, t1 }, { s0, t1 }, { s0, t0 }, { s1, t0 }, { s1, t1 } };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_FLOAT_EQ(first->vertices[i].u, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(first->vertices[i].v, expected[i][1]) << i;
        // r holds the layer, that is the page the glyph lies on.
        EXPECT_EQ(first->vertices[i].r, 0.0f) << i;
    }
    EXPECT_FLOAT_EQ(atlas['g']->t0(), 20.0f / 64);

    // A code point placed twice keeps its first place; the pens do not move.
    EXPECT_TRUE(atlas.insert('a', patternImage(5, 5, 99)));
    EXPECT_FLOAT_EQ(atlas['a']->s1(), 10.0f / 64);
    EXPECT_EQ(atlas.getPenX(), 10.0f);

    // Rows at 0, 20 and 40; the next row would end at 80, so page 1 starts at (0, 0).
    for (char32_t c = 'h'; c < 'h' + 11; ++c)
        ASSERT_TRUE(atlas.insert(c, patternImage(10, 20, uint8_t(c))));
    // 'a' to 'r' are 18 glyphs, three rows of six, which end at y = 60.
    EXPECT_EQ(atlas.getNumPages(), 1u);
    ASSERT_TRUE(atlas.insert('z', patternImage(10, 20, 'z')));
    EXPECT_EQ(atlas.getNumPages(), 2u);
    EXPECT_EQ(atlas.getPenZ(), 1.0f);
    EXPECT_EQ(atlas['z']->layer(), 1.0f);
    EXPECT_EQ(atlas['z']->s0(), 0.0f);
    EXPECT_EQ(atlas['z']->t0(), 0.0f);
    // 's' to 'y' were never inserted. The lookup gives null for them and they are skipped.
    for (char32_t c = 'a'; c <= 'z'; ++c)
        if (atlas[c])
            expectGlyphOnPage(atlas, c, patternImage(10, 20, uint8_t(c)));
}

TEST(GlyphAtlas, GlyphsLargerThanAPageAreRefused)
{
    const struct
    {
        // A glyph may fill a page exactly, and an empty image is placed too. One pixel too many in
        // either direction is refused.
        uint64_t width, height;
        bool placed;
    } cases[] = { { 65, 10, false }, { 10, 65, false }, { 1000, 1000, false }, { 64, 64, true }, { 0, 0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        zktest::LogCapture log;
        GlyphAtlas atlas(64);
        // Gives the pen a known place at x = 3, so the refused cases can show that it did not
        // move. The 64 x 64 glyph no longer fits beside or below this one and goes to a new page.
        ASSERT_TRUE(atlas.insert('x', patternImage(3, 3, 1)));
        EXPECT_EQ(atlas.insert('A', patternImage(c.width, c.height, 7)), c.placed);
        EXPECT_EQ(atlas['A'] != nullptr, c.placed);
        EXPECT_EQ(log.containsText("does not fit a page of 64 x 64"), !c.placed);
        if (c.placed)
            expectGlyphOnPage(atlas, 'A', patternImage(c.width, c.height, 7));
        else
            EXPECT_EQ(atlas.getPenX(), 3.0f);
    }
}

TEST(GlyphAtlas, InsertsFromManyThreadsNeverOverlap)
{
    GlyphAtlas atlas(128);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&atlas, t] {
            for (char32_t c = 0; c < 40; ++c)
            {
                // Each thread has its own range, 1000 to 1039 for the first and 8000 to 8039 for
                // the last. No code point comes twice; a repeated one would keep its first image
                // and fail the comparison below.
                const char32_t code = 1000 * (t + 1) + c;
                atlas.insert(code, patternImage(3 + c % 9, 4 + c % 7, uint8_t(code)));
                ASSERT_NE(atlas[code], nullptr);
            }
        });
    for (std::thread& t : threads)
        t.join();
    // Compared only after all threads are done: a glyph written over by a later insert shows up as
    // wrong bytes.
    for (int t = 0; t < 8; ++t)
        for (char32_t c = 0; c < 40; ++c)
        {
            const char32_t code = 1000 * (t + 1) + c;
            expectGlyphOnPage(atlas, code, patternImage(3 + c % 9, 4 + c % 7, uint8_t(code)));
        }
}

// An atlas saved by one manager and read by another.
class AtlasFiles : public zktest::TempDirTest
{
public:
    // The atlas's name, and the stem of its files: this name with .xml for the data, and with
    // 0.png and 1.png for the two pages.
    static constexpr const char* base = "Test Sans_Regular_12_bmp";

    void SetUp() override
    {
        TempDirTest::SetUp();
        folder = path("atlases");
    }

    // Two pages of glyphs in a 64 x 64 atlas, saved.
    void saveTwoPages()
    {
        zk::AtlasManager manager(64);
        manager.setAtlasFolder(folder);
        GlyphAtlas* atlas = manager.getAtlas(base, nullptr);
        // Widths run 12, 10, 11 and so on from 'A'. Five glyphs fit in a row, the first ending at
        // 55 with the sixth needing 66. Three rows take 'A' to 'O' on page 0; 'P' to 'T' go to
        // page 1 and leave the pens at x = 55, y = 0, z = 1 with a row height of 20.
        for (char32_t c = 'A'; c < 'A' + 20; ++c)
            ASSERT_TRUE(atlas->insert(c, patternImage(10 + c % 3, 20, uint8_t(c))));
        ASSERT_EQ(atlas->getNumPages(), 2u);
        saved = atlas->getCoordinates();
        savedPages = { atlas->getPage(0), atlas->getPage(1) };
        savedPens = { atlas->getPenX(), atlas->getPenY(), atlas->getPenZ(), float(atlas->getRowHeight()) };
        ASSERT_TRUE(manager.writeToDisk());
    }

    std::string file(const std::string& name) const { return folder + "/" + name; }
    std::string xmlText() const { return readFile(file(std::string(base) + ".xml")); }
    void setXml(const std::string& text) const { writeFile(file(std::string(base) + ".xml"), text); }
    // Swaps the value between the quotes of an attribute that must be present. The search begins
    // at the Atlas element, so a version in an XML declaration before it is not hit. The leading
    // space keeps the name from matching the end of a longer one, and the 3 counts that space, the
    // equals sign and the opening quote.
    void replaceAttribute(const std::string& name, const std::string& value) const
    {
        std::string text = xmlText();
        const size_t start = text.find(" " + name + "=\"", text.find("<Atlas")) + name.size() + 3;
        text.replace(start, text.find('"', start) - start, value);
        setXml(text);
    }
    // Only regular files count. A folder that bears a page's name is taken as no file, which the
    // damage case with a folder relies on.
    bool exists(const std::string& name) const { return std::filesystem::is_regular_file(file(name)); }
    // True if even one of the three files is left, so expecting false means that all of them are
    // gone.
    bool ownFilesExist() const
    {
        return exists(std::string(base) + ".xml") || exists(std::string(base) + "0.png") ||
               exists(std::string(base) + "1.png");
    }

    std::string folder;
    std::map<char32_t, GlyphAtlas::GlyphTexCoords> saved;
    std::vector<zk::AlphaImage8> savedPages;
    std::vector<float> savedPens;
};

TEST_F(AtlasFiles, WriteAndReadRoundTrip)
{
    saveTwoPages();
    EXPECT_TRUE(exists(std::string(base) + ".xml"));
    EXPECT_TRUE(exists(std::string(base) + "0.png"));
    EXPECT_TRUE(exists(std::string(base) + "1.png"));

    // The attributes in their order, then the glyphs by code point, six vertices each.
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromFile(zk::File(file(std::string(base) + ".xml")), true);
    ASSERT_TRUE(document);
    const zk::XmlNode* root = document->first_node("Atlas");
    ASSERT_NE(root, nullptr);
    std::vector<std::string> names;
    for (const zk::XmlAttribute* a = root->first_attribute(); a; a = a->next_attribute())
        names.emplace_back(a->name());
    EXPECT_EQ(names, (std::vector<std::string>{ "version", "image_url", "width", "height", "penx", "peny", "penz",
                                                 "rowheight" }));
    EXPECT_STREQ(root->first_attribute("image_url")->value(), base);
    const zk::XmlNode* glyph = root->first_node("texcoords")->first_node();
    ASSERT_NE(glyph, nullptr);
    // Glyph elements are named by code point in decimal, 65 for 'A', and their vertices 0 to 5.
    EXPECT_STREQ(glyph->name(), "65");
    EXPECT_STREQ(glyph->last_node()->name(), "5");

    zk::AtlasManager reader(64);
    reader.setAtlasFolder(folder);
    // The folder is set first. The atlas comes back with the content of its files already read.
    GlyphAtlas* atlas = reader.getAtlas(base, nullptr);
    const auto coords = atlas->getCoordinates();
    ASSERT_EQ(coords.size(), saved.size());
    for (const auto& [c, expected] : saved)
        for (int i = 0; i < 6; ++i)
        {
            // Compared without tolerance: the floats must come through the text of the XML
            // unchanged.
            EXPECT_EQ(coords.at(c).vertices[i].u, expected.vertices[i].u);
            EXPECT_EQ(coords.at(c).vertices[i].v, expected.vertices[i].v);
            EXPECT_EQ(coords.at(c).vertices[i].r, expected.vertices[i].r);
        }
    const std::vector<float> pens = { atlas->getPenX(), atlas->getPenY(), atlas->getPenZ(),
                                      float(atlas->getRowHeight()) };
    EXPECT_EQ(pens, savedPens);
    ASSERT_EQ(atlas->getNumPages(), 2u);
    // std::equal goes by the length of its first range, so the sizes are compared before the
    // bytes.
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(atlas->getPage(i).getPixels().size(), savedPages[i].getPixels().size());
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(std::equal(savedPages[i].getPixels().begin(), savedPages[i].getPixels().end(),
                               atlas->getPage(i).getPixels().begin(),
                               [](auto a, auto b) { return a.a == b.a; }))
            << "page " << i;
    // The pages have been read into memory but not uploaded, so the first getTexture still has
    // work to do.
    EXPECT_TRUE(atlas->isDirty());
    // Placing goes on where it stopped.
    ASSERT_TRUE(atlas->insert(U'é', patternImage(10, 20, 1)));
    EXPECT_EQ(atlas->getNumPages(), 2u);
}

// Every damage leaves an empty atlas, deletes the atlas's own files and touches nothing else.
TEST_F(AtlasFiles, DamagedAtlasesAreDeletedAndStartEmpty)
{
    using Damage = std::function<void(AtlasFiles&)>;
    // Writes a readable PNG, so that such a case is wrong only in its size or its number of
    // channels.
    auto writePng = [](const std::string& p, uint32_t w, uint32_t h, uint16_t bpp) {
        zk::Pixels pixels(w, h, bpp);
        ASSERT_TRUE(zk::PNGImageFormat::writePixelsToPng(zk::File(p), pixels));
    };
    // Several values miss the valid range by just one: with two pages the highest pen z is 1, and
    // 65 is one more than the page's edge of 64. The case "width missing" keeps the attribute but
    // gives it a text that is no number.
    const struct
    {
        const char* name;
        Damage damage;
    } cases[] = {
        { "page 1 missing", [](AtlasFiles& f) { std::filesystem::remove(f.file(std::string(base) + "1.png")); } },
        { "page 0 of another size",
          [&](AtlasFiles& f) { writePng(f.file(std::string(base) + "0.png"), 32, 32, 1); } },
        { "page 1 wider", [&](AtlasFiles& f) { writePng(f.file(std::string(base) + "1.png"), 128, 64, 1); } },
        { "page 0 in colour", [&](AtlasFiles& f) { writePng(f.file(std::string(base) + "0.png"), 64, 64, 4); } },
        { "page 1 no PNG", [](AtlasFiles& f) { writeFile(f.file(std::string(base) + "1.png"), "not a picture"); } },
        { "page 1 cut short",
          [](AtlasFiles& f) {
              const std::string p = f.file(std::string(base) + "1.png");
              // The first 60 bytes still hold the PNG signature and the header, 33 bytes together.
              // The file therefore starts like a real picture and breaks off later.
              writeFile(p, readFile(p).substr(0, 60));
          } },
        { "page 0 a folder",
          [](AtlasFiles& f) {
              const std::string p = f.file(std::string(base) + "0.png");
              // The file has to go first, since a folder cannot be created under a name that is
              // taken.
              std::filesystem::remove(p);
              std::filesystem::create_directory(p);
          } },
        { "pen z far beyond the pages", [](AtlasFiles& f) { f.replaceAttribute("penz", "1000000000"); } },
        { "pen z below -1", [](AtlasFiles& f) { f.replaceAttribute("penz", "-5"); } },
        { "pen z not a number", [](AtlasFiles& f) { f.replaceAttribute("penz", "nan"); } },
        { "pen z 2 with two pages", [](AtlasFiles& f) { f.replaceAttribute("penz", "2"); } },
        { "width 0", [](AtlasFiles& f) { f.replaceAttribute("width", "0"); } },
        { "width far too large", [](AtlasFiles& f) { f.replaceAttribute("width", "4000000000"); } },
        { "height negative", [](AtlasFiles& f) { f.replaceAttribute("height", "-64"); } },
        { "pen x beyond the page", [](AtlasFiles& f) { f.replaceAttribute("penx", "65"); } },
        { "pen y between pixels", [](AtlasFiles& f) { f.replaceAttribute("peny", "2.5"); } },
        { "row height above the page", [](AtlasFiles& f) { f.replaceAttribute("rowheight", "65"); } },
        { "width missing", [](AtlasFiles& f) { f.replaceAttribute("width", "x"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clears away what the last case left, the folder named like a page among it. saveTwoPages
        // brings the atlas folder back.
        std::filesystem::remove_all(folder);
        saveTwoPages();
        // Bystanders: another atlas's page and a file that merely starts like ours.
        writeFile(file("Other Sans_Regular_12_bmp0.png"), "other");
        writeFile(file(std::string(base) + "-notes.txt"), "notes");
        c.damage(*this);

        zktest::LogCapture log;
        zk::AtlasManager reader(64);
        reader.setAtlasFolder(folder);
        GlyphAtlas* atlas = reader.getAtlas(base, nullptr);
        EXPECT_TRUE(log.containsText("is damaged"));
        EXPECT_TRUE(atlas->getCoordinates().empty());
        // A reset atlas starts with an empty page 0 and the pen on it, unlike a newly built
        // GlyphAtlas, which has no page and a pen z of -1.
        EXPECT_EQ(atlas->getNumPages(), 1u);
        EXPECT_EQ(atlas->getPenZ(), 0.0f);
        EXPECT_EQ(atlas->getPenX(), 0.0f);
        EXPECT_EQ(atlas->getPenY(), 0.0f);
        EXPECT_EQ(atlas->getRowHeight(), 0u);
        // Whatever size the damaged file named, the size the atlas reports must agree with the
        // page it really has.
        EXPECT_EQ(atlas->getWidth() * atlas->getHeight(), atlas->getPage(0).getNumPixels());
        EXPECT_FALSE(ownFilesExist());
        EXPECT_EQ(readFile(file("Other Sans_Regular_12_bmp0.png")), "other");
        EXPECT_EQ(readFile(file(std::string(base) + "-notes.txt")), "notes");
        // The rebuilt atlas takes glyphs and saves again (unless a folder holds its page's name).
        ASSERT_TRUE(atlas->insert('Q', patternImage(8, 8, 3)));
        if (!std::filesystem::is_directory(file(std::string(base) + "0.png")))
        {
            EXPECT_TRUE(reader.writeToDisk());
        }
    }
}

TEST_F(AtlasFiles, HostileImageUrlTouchesNothingOutsideTheFolder)
{
    // Files a hostile "image_url" would name: one level up, beside the atlas folder.
    saveTwoPages();
    const std::vector<std::string> victims = { path("victim0.png"), path("victim1.png"), path("victim.xml") };
    for (const std::string& v : victims)
        writeFile(v, "precious");
    // Joined to the folder the way page names are, this would lead to victim0.png and victim1.png
    // one level up.
    replaceAttribute("image_url", "../victim");

    {
        // Pages intact: the atlas reads its own pages, whatever the file names.
        zktest::LogCapture log;
        zk::AtlasManager reader(64);
        reader.setAtlasFolder(folder);
        GlyphAtlas* atlas = reader.getAtlas(base, nullptr);
        EXPECT_EQ(atlas->getCoordinates().size(), saved.size());
        EXPECT_TRUE(log.containsText("reading " + std::string(base) + "'s own"));
    }
    // Damaged as well: only the atlas's own files go.
    std::filesystem::remove(file(std::string(base) + "1.png"));
    zk::AtlasManager reader(64);
    reader.setAtlasFolder(folder);
    EXPECT_TRUE(reader.getAtlas(base, nullptr)->getCoordinates().empty());
    // Comparing the content shows that the files were neither deleted nor written over.
    for (const std::string& v : victims)
        EXPECT_EQ(readFile(v), "precious") << v;
    EXPECT_FALSE(ownFilesExist());
}

TEST_F(AtlasFiles, UnusableOrPartlyDamagedFiles)
{
    saveTwoPages();
    {
        // Version 0 holds no atlas: start empty and touch no file.
        replaceAttribute("version", "0");
        zk::AtlasManager reader(64);
        reader.setAtlasFolder(folder);
        EXPECT_TRUE(reader.getAtlas(base, nullptr)->getCoordinates().empty());
        // Unlike a damaged atlas, one with this version keeps its files.
        EXPECT_TRUE(exists(std::string(base) + ".xml"));
        EXPECT_TRUE(exists(std::string(base) + "1.png"));
        // Put back so that the second half reads the same files as a usable atlas.
        replaceAttribute("version", "1");
    }
    // Glyph entries that do not read are skipped; the others load.
    std::string text = xmlText();
    // The place right after the opening tag. The added entries come before the saved ones, which
    // decides who is first for code point 65.
    const size_t texcoords = text.find("<texcoords>") + std::string("<texcoords>").size();
    auto glyph = [&](const std::string& name, const std::string& body) {
        return "<" + name + ">" + body + "</" + name + ">";
    };
    // Six vertices in the middle of page 0, an entry that reads without trouble. The bad ones are
    // made from it by one change each.
    std::string six;
    for (int i = 0; i < 6; ++i)
        six += "<" + std::to_string(i) + " u=\"0.5\" v=\"0.5\" r=\"0\"/>";
    // In order: a name that is no number; 1114112, one past the highest Unicode code point; a
    // number far beyond it; 300 with only five vertices; 301 with layer 2 although the pages are 0
    // and 1; 302 with a u that is not a number; 303 with half a layer. 304 and 65 are well formed.
    const std::string bad = glyph("x65", six) + glyph("1114112", six) + glyph("12345678", six) +
                            glyph("300", six.substr(0, six.rfind('<'))) +
                            glyph("301", replaced(six, "r=\"0\"/><5", "r=\"2\"/><5")) +
                            glyph("302", replaced(six, "u=\"0.5\" v=\"0.5\" r=\"0\"/><3",
                                                  "u=\"nan\" v=\"0.5\" r=\"0\"/><3")) +
                            glyph("303", replaced(six, "r=\"0\"/><1", "r=\"0.5\"/><1")) +
                            glyph("304", six) + glyph("65", six);
    text.insert(texcoords, bad);
    setXml(text);
    zk::AtlasManager reader(64);
    reader.setAtlasFolder(folder);
    GlyphAtlas* atlas = reader.getAtlas(base, nullptr);
    const auto coords = atlas->getCoordinates();
    // 65 is 'A' and already among the 20 saved glyphs, so the added entries bring just one more,
    // 21 in all.
    EXPECT_EQ(coords.size(), saved.size() + 1); // 304
    EXPECT_TRUE(coords.count(304));
    for (char32_t c : { 300, 301, 302, 303 })
        EXPECT_FALSE(coords.count(c)) << uint32_t(c);
    // The first entry for 65 wins.
    EXPECT_FLOAT_EQ(coords.at(65).s0(), 0.5f);
    // Skipped entries do not count as damage to the atlas, so its files stay.
    EXPECT_TRUE(exists(std::string(base) + ".xml"));
}

TEST(AtlasManager, NamesFilesWithinItsFolder)
{
    // Slashes, backslashes and line breaks become underscores, while dots stay. Without a
    // separator the name can no longer lead into another folder.
    EXPECT_EQ(zk::AtlasManager::toFileBaseName("../../etc/x_Regular_9_bmp"), ".._.._etc_x_Regular_9_bmp");
    EXPECT_EQ(zk::AtlasManager::toFileBaseName("a\\b\nc"), "a_b_c");
    zk::AtlasManager manager(64);
    GlyphAtlas* a = manager.getAtlas("Sans_Bold_12_sdf", nullptr);
    // The same name gives the same atlas, which the manager owns. A difference in one part of the
    // name, here 12 and 13, makes another one.
    EXPECT_EQ(manager.getAtlas("Sans_Bold_12_sdf", nullptr), a);
    EXPECT_NE(manager.getAtlas("Sans_Bold_13_sdf", nullptr), a);
    EXPECT_EQ(manager.getNumAtlases(), 2u);
    // Without a folder nothing is written.
    EXPECT_FALSE(manager.writeToDisk());
}

TEST_F(AtlasFiles, APageThatCannotBeWrittenStopsTheSave)
{
    zk::AtlasManager manager(64);
    manager.setAtlasFolder(folder);
    ASSERT_TRUE(manager.getAtlas(base, nullptr)->insert('a', patternImage(4, 4, 1)));
    std::filesystem::create_directories(file(std::string(base) + "0.png")); // a folder where the page goes
    zktest::LogCapture log;
    EXPECT_FALSE(manager.writeToDisk());
    EXPECT_TRUE(log.containsText("INFO: Atlas Manager: PNG Write failed"));
    // The XML is not written once a page has failed, so no saved atlas refers to a page that is
    // not there.
    EXPECT_FALSE(exists(std::string(base) + ".xml"));
}

class AtlasTexture : public zktest::GLContextTest
{
};

TEST_F(AtlasTexture, PagesUploadAsLayers)
{
    GlyphAtlas atlas(32);
    // Three glyphs take 27 of 32 pixels across and two rows take 22 of 32 down. That is six to a
    // page, so twelve fill two pages.
    for (char32_t c = 0; c < 12; ++c)
        ASSERT_TRUE(atlas.insert(c, patternImage(9, 11, uint8_t(c * 3))));
    // Three glyphs a row, two rows a page.
    ASSERT_EQ(atlas.getNumPages(), 2u);
    ASSERT_TRUE(atlas.isDirty());
    // Uploads the pages because the atlas is dirty, and clears the flag.
    zktemp::Texture2DArray& texture = atlas.getTexture();
    EXPECT_FALSE(atlas.isDirty());
    ASSERT_TRUE(texture.isValid());
    EXPECT_EQ(texture.getDepth(), 2u);
    auto check = [&] {
        const std::vector<uint8_t> data = texture.getData();
        // One byte per pixel with the layers one after another, so layer i starts at byte i *
        // 1024.
        ASSERT_EQ(data.size(), 32u * 32 * atlas.getNumPages());
        for (size_t i = 0; i < atlas.getNumPages(); ++i)
        {
            const zk::AlphaImage8 page = atlas.getPage(i);
            for (size_t p = 0; p < page.getNumPixels(); ++p)
                ASSERT_EQ(data[i * 32 * 32 + p], page.getPixels()[p].a) << "page " << i << " byte " << p;
        }
    };
    check();
    // A new glyph on a new page: the next getTexture uploads again.
    ASSERT_TRUE(atlas.insert(100, patternImage(30, 30, 5)));
    EXPECT_TRUE(atlas.isDirty());
    // The texture object stays the same while its layers grow from two to three, so the reference
    // taken above, which check uses, still holds.
    EXPECT_EQ(&atlas.getTexture(), &texture);
    EXPECT_EQ(texture.getDepth(), 3u);
    check();
}

} // namespace
