/*
 * Packs glyph images into pages row by row and keeps them in step with an array texture and with
 * files on disk. insert() copies pixels, records texture coordinates and sets the dirty flag;
 * getTexture() uploads the pages when that flag is set. AtlasManager creates an atlas on first
 * request, loads its files before adding it to the map, and saves the atlases in writeToDisk().
 * Methods ending in Locked expect the caller to hold the atlas's inner mutex, which is not
 * recursive, so they must not call methods that lock it.
 */
#include "gfx/fonts/ZKGlyphAtlas.h"

#include "core/ZKLogger.h"
#include "core/xml/ZKXmlUtils.h"
#include "gfx/fonts/ZKFont2.h"
#include "gfx/texture/ZKTexture.h"
#include "params/xml/ZKXmlTools.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"
#include "video/formats/pixels/ZKPixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zk {

namespace {

// Bounds the pixel memory a file's header can claim, at one byte per pixel: pages of 4096 x 4096
// take 16 MiB each, so 32 of them reach the limit exactly and 33 are refused.
constexpr uint64_t maxPageBytes = uint64_t(512) << 20;

// Lifts 0 to 1, so insert() has no zero side to divide by when it computes texture coordinates.
uint64_t boundedSide(uint64_t size)
{
    return std::clamp<uint64_t>(size, 1, GlyphAtlas::maxPageSide);
}

// A non-negative whole number no larger than limit.
bool readWhole(const XmlNode* node, const char* name, double limit, double& out)
{
    double value = 0;
    // A value that fails leaves out untouched; one that passes is finite, whole and within limit,
    // so callers can cast it to an integer without loss.
    if (!readAttribute(node->first_attribute(name), &value) || !std::isfinite(value) || value < 0 || value > limit ||
        value != std::floor(value))
        return false;
    out = value;
    return true;
}

// A decimal code point: digits only, within Unicode.
bool parseCodepoint(const char* text, size_t size, char32_t& out)
{
    // Seven digits are enough for the largest code point, 1114111, and keep value at 9999999 or
    // less, so the sum below cannot overflow 32 bits. The text "65" gives 6, then 6 * 10 + 5 = 65.
    if (size == 0 || size > 7)
        return false;
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + uint32_t(text[i] - '0');
    }
    if (value > 0x10FFFF)
        return false;
    out = value;
    return true;
}

} // namespace

GlyphAtlas::GlyphAtlas(Font2& f, uint64_t size) : GlyphAtlas(size)
{
    font = &f;
}

GlyphAtlas::GlyphAtlas(uint64_t size) : XmlCapable("Atlas", ""), width(boundedSide(size)), height(boundedSide(size))
{
}

GlyphAtlas::~GlyphAtlas() = default;

// The pointer outlives the guard because std::map entries keep their address when others are
// added; only resetLocked() removes them.
const GlyphAtlas::GlyphTexCoords* GlyphAtlas::operator[](char32_t c) const
{
    std::lock_guard<std::mutex> guard(mutex);
    auto it = coordinates.find(c);
    return it == coordinates.end() ? nullptr : &it->second;
}

// Fills a page left to right in rows as high as their tallest glyph. On a page 1024 wide with the
// pen at x = 1020, a glyph 10 wide starts a new row at x = 0, lower by the old row height; if it
// would run past the bottom edge there, it goes to the top left of a new page.
bool GlyphAtlas::insert(char32_t c, const AlphaImage8& image)
{
    std::lock_guard<std::mutex> guard(mutex);
    const uint64_t w = image.getWidth(), h = image.getHeight();
    // A glyph larger than an empty page could never be placed, so it is turned away before a page
    // is added or the pen moves.
    if (w > width || h > height)
    {
        logPrint(WARNING, "GlyphAtlas: U+%04X of %llu x %llu pixels does not fit a page of %llu x %llu; left out.",
                 unsigned(c), static_cast<unsigned long long>(w), static_cast<unsigned long long>(h),
                 static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
        return false;
    }
    if (pages.empty())
        addLayerLocked();
    if (coordinates.count(c))
        return true;
    // The row wrap comes before the page test, since it lowers the pen and can itself use up the
    // page's height.
    if (uint64_t(penX) + w > width)
    {
        penX = 0;
        penY += float(rowHeight);
        rowHeight = 0;
    }
    if (uint64_t(penY) + h > height)
    {
        if (int64_t(pages.size()) >= maxPages)
        {
            logPrint(WARNING, "GlyphAtlas: %s holds %lld pages, the most it may; U+%04X is left out.",
                     baseName.c_str(), static_cast<long long>(maxPages), unsigned(c));
            return false;
        }
        addLayerLocked();
    }
    const uint64_t x = uint64_t(penX), y = uint64_t(penY);
    AlphaImage8& page = pages[size_t(penZ)];
    for (uint64_t row = 0; row < h; ++row)
        std::memcpy(&page.at(x, y + row), &image.at(0, row), w);

    // For a 10 x 12 glyph at (20, 0) on a page of 1024, s runs from 20/1024 to 30/1024 and t from
    // 0 to 12/1024, and the pen moves on to x = 30. No gap is left between neighbours, so any
    // margin has to be part of the image.
    const float s0 = float(x) / float(width), t0 = float(y) / float(height);
    const float s1 = float(x + w) / float(width), t1 = float(y + h) / float(height);
    const float r = penZ;
    GlyphTexCoords& coords = coordinates[c];
    coords.vertices = { { { s0, t0, r }, { s1, t1, r }, { s0, t1, r }, { s0, t0, r }, { s1, t0, r }, { s1, t1, r } } };
    penX += float(w);
    rowHeight = std::max(rowHeight, h);
    dirty = true;
    return true;
}

void GlyphAtlas::addLayer()
{
    std::lock_guard<std::mutex> guard(mutex);
    addLayerLocked();
}

// penZ is the index of the newest page: it starts at -1, so the first page makes it 0. A row
// height left from the previous page still counts: with 12 kept and a first row of 8, the second
// row begins at y = 12.
void GlyphAtlas::addLayerLocked()
{
    pages.emplace_back(width, height);
    penZ += 1;
    penX = penY = 0;
    dirty = true;
}

// Leaves no page at all, and the dirty flag as it was; callers go on to addLayerLocked() or to
// loading pages, which bring penZ back in line with the list.
void GlyphAtlas::resetLocked()
{
    pages.clear();
    coordinates.clear();
    penX = penY = 0;
    penZ = -1;
    rowHeight = 0;
}

void GlyphAtlas::updateTexture()
{
    std::lock_guard<std::mutex> guard(mutex);
    // Cleared under the mutex insert() takes, so a glyph added after this upload sets the flag
    // again. A texture GL refused is not tried again by getTexture() until the pages change.
    dirty = false;
    if (pages.empty())
        return;
    if (!texture.init(width, height, pages.size(), Texture::R8, nullptr, zktemp::Texture::LINEAR,
                      zktemp::Texture::CLAMP_TO_EDGE))
    {
        logPrint(ERROR, "GlyphAtlas: %s: GL refused %zu pages of %llu x %llu.", baseName.c_str(), pages.size(),
                 static_cast<unsigned long long>(width), static_cast<unsigned long long>(height));
        return;
    }
    for (size_t i = 0; i < pages.size(); ++i)
        texture.update(0, 0, i, width, height, 1, pages[i].getData());
}

zktemp::Texture2DArray& GlyphAtlas::getTexture()
{
    // Read in a scope of its own because updateTexture() takes the same mutex. A glyph inserted
    // between the two is simply part of the upload.
    bool needsUpload = false;
    {
        std::lock_guard<std::mutex> guard(mutex);
        needsUpload = dirty;
    }
    if (needsUpload)
        updateTexture();
    return texture;
}

// Stores the pen and row height with the coordinates, so packing goes on where it stopped after a
// reload. A glyph node is named by its decimal code point, such as 65 for A, with children 0 to 5
// for its vertices; readCoordinatesLocked() looks for the same names.
XmlNode* GlyphAtlas::writeStateDerived(XmlPool& pool, bool)
{
    std::lock_guard<std::mutex> guard(mutex);
    XmlNode* element = createNode(pool, nodeName.c_str());
    element->append_attribute(createAttribute(pool, "version", 1));
    element->append_attribute(createAttribute(pool, "image_url", baseName));
    element->append_attribute(createAttribute(pool, "width", width));
    element->append_attribute(createAttribute(pool, "height", height));
    element->append_attribute(createAttribute(pool, "penx", penX));
    element->append_attribute(createAttribute(pool, "peny", penY));
    element->append_attribute(createAttribute(pool, "penz", penZ));
    element->append_attribute(createAttribute(pool, "rowheight", rowHeight));
    XmlNode* texcoords = createNode(pool, "texcoords");
    element->append_node(texcoords);
    for (const auto& [c, coords] : coordinates)
    {
        XmlNode* glyph = createNode(pool, std::to_string(uint32_t(c)).c_str());
        for (size_t i = 0; i < coords.vertices.size(); ++i)
        {
            XmlNode* vertex = createNode(pool, std::to_string(i).c_str());
            vertex->append_attribute(createAttribute(pool, "u", coords.vertices[i].u));
            vertex->append_attribute(createAttribute(pool, "v", coords.vertices[i].v));
            vertex->append_attribute(createAttribute(pool, "r", coords.vertices[i].r));
            glyph->append_node(vertex);
        }
        texcoords->append_node(glyph);
    }
    return element;
}

// Restores in stages: the header is checked, the old content dropped, the pages read, and the
// coordinates come last because they are checked against the restored penZ. A bad header or page
// discards the whole atlas; a bad glyph entry costs just that glyph.
void GlyphAtlas::readStateDerived(const XmlNode* node)
{
    std::lock_guard<std::mutex> guard(mutex);
    int version = 0;
    readAttribute(node->first_attribute("version"), &version);
    const std::string imageUrl = readAttribute(node->first_attribute("image_url"), std::string());
    if (version == 0)
    {
        // No usable atlas in the file: start empty, touch nothing.
        resetLocked();
        addLayerLocked();
        return;
    }
    // image_url is compared for this warning only; file names are built from baseName.
    if (imageUrl != baseName)
        logPrint(WARNING, "GlyphAtlas: %s names its pages \"%s\"; reading %s's own.", baseName.c_str(),
                 imageUrl.c_str(), baseName.c_str());

    double w = 0, h = 0, row = 0, x = 0, y = 0, z = 0;
    float fileZ = -1;
    bool valid = readWhole(node, "width", double(maxPageSide), w) && w >= 1 &&
                 readWhole(node, "height", double(maxPageSide), h) && h >= 1;
    // These limits come from the two values just read: row height and peny are held to the file's
    // height, penx to its width. That relies on && stopping at the first failure.
    valid = valid && readWhole(node, "rowheight", h, row) && readWhole(node, "penx", w, x) &&
            readWhole(node, "peny", h, y);
    // A penz of -1 is accepted and means an atlas saved without pages.
    if (readAttribute(node->first_attribute("penz"), &fileZ) && std::isfinite(fileZ) && fileZ == std::floor(fileZ) &&
        fileZ >= -1 && fileZ < float(maxPages))
        z = fileZ;
    else
        valid = false;
    // The pages the file claims, bounded so that a damaged file cannot make us walk far.
    const int64_t lastPage = valid ? int64_t(z) : maxPages - 1;
    // lastPage + 1 is the page count. With sides up to 4096 and at most 256 pages the product
    // stays far inside 64 bits.
    valid = valid && uint64_t(w) * uint64_t(h) * uint64_t(lastPage + 1) <= maxPageBytes;

    resetLocked();
    if (valid)
    {
        // Set before the pages are read, because readPagesLocked() compares each image with this
        // size.
        width = uint64_t(w);
        height = uint64_t(h);
    }
    if (!valid || !readPagesLocked(lastPage))
    {
        logPrint(WARNING, "GlyphAtlas: %s is damaged; deleting its files and starting empty.", baseName.c_str());
        deleteFilesLocked(lastPage);
        resetLocked();
        addLayerLocked();
        return;
    }
    penX = float(x);
    penY = float(y);
    penZ = float(lastPage);
    rowHeight = uint64_t(row);
    readCoordinatesLocked(node->first_node("texcoords"));
    // An atlas saved without pages gets its first one here, which also puts the pen at the top
    // left.
    if (penZ < 0)
        addLayerLocked();
    dirty = true;
}

// Loads the pages in order, so an index in the list equals the layer in the coordinates. Without a
// folder it succeeds only when no page is expected. After a failure the pages already loaded stay
// until the caller's resetLocked().
bool GlyphAtlas::readPagesLocked(int64_t lastPage)
{
    if (folder.getFullPath().empty())
        return lastPage < 0;
    ImageLimits limits;
    limits.maxSide = static_cast<uint32_t>(std::max(width, height));
    for (int64_t i = 0; i <= lastPage; ++i)
    {
        ImageStatus status;
        std::unique_ptr<Pixels> image(PNGImageFormat::pixelsFromFile(getPageFile(i), &status, limits));
        if (!image || image->getBPP() != 1 || image->getWidth() != width || image->getHeight() != height)
        {
            logPrint(WARNING, "GlyphAtlas: page %lld of %s: %s.", static_cast<long long>(i), baseName.c_str(),
                     image ? "not an 8-bit grey page of the atlas's size" : status.message.c_str());
            return false;
        }
        AlphaImage8 page(width, height);
        // Copied row by row because the image's stride may differ from its width.
        for (uint64_t row = 0; row < height; ++row)
            std::memcpy(&page.at(0, row), image->getData() + row * image->getStride(), width);
        pages.push_back(std::move(page));
    }
    return true;
}

void GlyphAtlas::readCoordinatesLocked(const XmlNode* texcoords)
{
    if (!texcoords)
        return;
    for (const XmlNode* glyph = texcoords->first_node(); glyph; glyph = glyph->next_sibling())
    {
        char32_t c = 0;
        // The first entry for a code point wins; "065" after "65" is a duplicate too, as both
        // parse to 65.
        if (glyph->type() != rapidxml::node_element || !parseCodepoint(glyph->name(), glyph->name_size(), c) ||
            coordinates.count(c))
            continue;
        GlyphTexCoords coords;
        bool complete = true;
        for (size_t i = 0; i < coords.vertices.size() && complete; ++i)
        {
            const std::string name = std::to_string(i);
            const XmlNode* vertex = glyph->first_node(name.c_str());
            GlyphTexCoords::Vertex& v = coords.vertices[i];
            // r must be a whole number from 0 to penZ, so no glyph can name a layer without a
            // page; with penZ at -1 every entry is rejected.
            complete = vertex && readAttribute(vertex->first_attribute("u"), &v.u) &&
                       readAttribute(vertex->first_attribute("v"), &v.v) &&
                       readAttribute(vertex->first_attribute("r"), &v.r) && std::isfinite(v.u) &&
                       std::isfinite(v.v) && v.r >= 0 && v.r <= penZ && v.r == std::floor(v.r);
        }
        if (complete)
            coordinates.emplace(c, coords);
    }
}

void GlyphAtlas::deleteFilesLocked(int64_t lastPage)
{
    if (folder.getFullPath().empty() || baseName.empty())
        return;
    // After an unusable header lastPage is 255, so each page name a full atlas could have is
    // tried.
    for (int64_t i = 0; i <= std::min(lastPage, maxPages - 1); ++i)
    {
        const File page = getPageFile(i);
        if (page.existsAsFile())
            page.deleteFile();
    }
    const File xml = getXmlFile();
    if (xml.existsAsFile())
        xml.deleteFile();
}

void GlyphAtlas::setFiles(const File& f, const std::string& base)
{
    std::lock_guard<std::mutex> guard(mutex);
    folder = f;
    baseName = base;
}

// Takes no mutex, and neither does getPageFile(), because deleteFilesLocked() calls both while
// holding it.
File GlyphAtlas::getXmlFile() const
{
    return folder.getFullPath().empty() ? File() : File(folder.getFullPath() + File::separator + baseName + ".xml");
}

File GlyphAtlas::getPageFile(int64_t page) const
{
    return folder.getFullPath().empty()
               ? File()
               : File(folder.getFullPath() + File::separator + baseName + std::to_string(page) + ".png");
}

// Holds the mutex through the PNG writes, so inserts and lookups wait until they end. An atlas
// without a folder gives false.
bool GlyphAtlas::writePageFiles()
{
    std::lock_guard<std::mutex> guard(mutex);
    if (folder.getFullPath().empty())
        return false;
    for (size_t i = 0; i < pages.size(); ++i)
    {
        const Pixels image(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1, pages[i].getData());
        if (!PNGImageFormat::writePixelsToPng(getPageFile(int64_t(i)), image))
            return false;
    }
    return true;
}

uint64_t GlyphAtlas::getWidth() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return width;
}

uint64_t GlyphAtlas::getHeight() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return height;
}

float GlyphAtlas::getPenX() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return penX;
}

float GlyphAtlas::getPenY() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return penY;
}

float GlyphAtlas::getPenZ() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return penZ;
}

uint64_t GlyphAtlas::getRowHeight() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return rowHeight;
}

size_t GlyphAtlas::getNumPages() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return pages.size();
}

AlphaImage8 GlyphAtlas::getPage(size_t index) const
{
    std::lock_guard<std::mutex> guard(mutex);
    return index < pages.size() ? pages[index] : AlphaImage8();
}

std::map<char32_t, GlyphAtlas::GlyphTexCoords> GlyphAtlas::getCoordinates() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return coordinates;
}

bool GlyphAtlas::isDirty() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return dirty;
}

// ---------------------------------------------------------------------------------------------

AtlasManager::AtlasManager(uint64_t size) : pageSize(size) {}

AtlasManager::~AtlasManager() = default;

// Affects atlases made from now on; those already in the map keep the folder getAtlas() gave them.
void AtlasManager::setAtlasFolder(const std::string& folder)
{
    ScopedLock guard(lock);
    atlasFolder = folder;
}

std::string AtlasManager::getAtlasFolder()
{
    ScopedLock guard(lock);
    return atlasFolder;
}

std::string AtlasManager::toFileBaseName(const std::string& name)
{
    std::string out = name;
    // The cast keeps bytes of 128 and above, as in UTF-8 text, from counting as negative, and so
    // below 32, where char is signed.
    for (char& ch : out)
        if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 32 || ch == 127)
            ch = '_';
    return out;
}

GlyphAtlas* AtlasManager::getAtlasForFont(Font2& font)
{
    return getAtlas(font.getAtlasBaseName(), &font);
}

// The lock is held through loading, so two threads asking for one name cannot build it twice or
// see it half read. For an atlas already held, font is ignored.
GlyphAtlas* AtlasManager::getAtlas(const std::string& name, Font2* font)
{
    const std::string base = toFileBaseName(name);
    ScopedLock guard(lock);
    auto held = atlases.find(base);
    if (held != atlases.end())
        return held->second.get();
    auto atlas = font ? std::make_unique<GlyphAtlas>(*font, pageSize) : std::make_unique<GlyphAtlas>(pageSize);
    if (!atlasFolder.empty())
    {
        // Must come before loading, because readStateDerived() finds the page files through the
        // folder and base name.
        atlas->setFiles(File(atlasFolder), base);
        const File xml = atlas->getXmlFile();
        if (xml.existsAsFile())
            XmlUtils::loadXmlFromFile(xml, *atlas);
    }
    else
        atlas->setFiles(File(), base);
    GlyphAtlas* result = atlas.get();
    atlases.emplace(base, std::move(atlas));
    return result;
}

// Copies the pointers out so that the map's lock is not held during disk work; they stay valid
// because nothing here removes an atlas from the map.
bool AtlasManager::writeToDisk()
{
    std::vector<GlyphAtlas*> order;
    std::string folder;
    {
        ScopedLock guard(lock);
        folder = atlasFolder;
        for (auto& [name, atlas] : atlases)
            order.push_back(atlas.get());
    }
    if (folder.empty())
        return false;
    for (GlyphAtlas* atlas : order)
    {
        File(folder).createDirectory();
        // Held over both writes, so a caller that takes this lock around insert() cannot add a
        // glyph between the pages and the XML.
        ScopedLock atlasGuard(atlas->getLock());
        if (!atlas->writePageFiles())
        {
            logPrint(INFO, "Atlas Manager: PNG Write failed");
            return false;
        }
        if (!XmlUtils::writeXmlToFile(atlas->getXmlFile(), *atlas, true, false))
        {
            logPrint(INFO, "Atlas Manager: XML Write failed");
            return false;
        }
    }
    return true;
}

size_t AtlasManager::getNumAtlases()
{
    ScopedLock guard(lock);
    return atlases.size();
}

} // namespace zk
