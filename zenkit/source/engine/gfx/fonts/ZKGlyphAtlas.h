#pragma once

// The glyph images of one font (family, style, size and type) packed into square pages of 8-bit
// pixels, with each glyph's texture coordinates, uploaded as one 2D-array texture (a layer per
// page) for text drawing. Atlases persist between runs as base + ".xml" and base + page + ".png"
// in the atlas manager's folder, so glyphs need not be rendered again.
//
// Two locks: getLock(), a critical section callers hold around a series of operations (a font
// adding a glyph, the manager saving), and an inner mutex every method takes for pages,
// coordinates and pens; always the critical section first. getTexture() and updateTexture() need
// the GL context (render thread); glyphs may be inserted from other threads in between.
//
// Files on disk are untrusted: a damaged atlas (a page missing, unreadable or of another size,
// header values out of range) is deleted and rebuilt, touching only files named after this
// atlas's own base name, whatever the XML says.

#include "core/threads/ZKCriticalSection.h"
#include "core/files/ZKFile.h"
#include "core/xml/ZKXmlCapable.h"
#include "gfx/texture/ZKPixelImage.h"
#include "gfx/texture/ZKTextureArray.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zk {

class Font2;

class GlyphAtlas : public XmlCapable
{
public:
    // The two triangles of a glyph's quad: (s0, t0), (s1, t1), (s0, t1), (s0, t0), (s1, t0),
    // (s1, t1), r = the page for all six.
    struct GlyphTexCoords
    {
        struct Vertex
        {
            float u = 0, v = 0, r = 0;
        };
        std::array<Vertex, 6> vertices;

        float s0() const { return vertices[0].u; }
        float t0() const { return vertices[0].v; }
        float s1() const { return vertices[1].u; }
        float t1() const { return vertices[1].v; }
        float layer() const { return vertices[0].r; }
    };

    // Bounds on what an atlas (and so a file) may claim: page side and page count.
    static constexpr uint64_t maxPageSide = 4096;
    static constexpr int64_t maxPages = 256;

    // Square pages of size x size (kept within maxPageSide), none yet; pen (0, 0, -1).
    GlyphAtlas(Font2& font, uint64_t size);
    explicit GlyphAtlas(uint64_t size);
    ~GlyphAtlas() override;

    // The glyph's coordinates, or null. The entry stays valid while the atlas lives (reading an
    // atlas from a file replaces the entries; the manager does that before handing it out).
    const GlyphTexCoords* operator[](char32_t c) const;

    // Places the image on the current page's shelf (new row or page when it does not fit).
    // Nothing for a code point already placed (true). False, logged and nothing placed, for an
    // image wider or taller than a page, or when the atlas holds maxPages pages already.
    bool insert(char32_t c, const AlphaImage8& image);
    // A new zero page; pen (0, 0) on it. The row height is kept.
    void addLayer();

    // Re-creates the array texture from the pages (GL context current); clears the dirty flag.
    void updateTexture();
    // The texture, re-uploaded first when pages changed (GL context current).
    zktemp::Texture2DArray& getTexture();

    XmlNode* writeStateDerived(XmlPool& pool, bool force) override;
    void readStateDerived(const XmlNode* node) override;

    // Where this atlas's files live: folder / base + ".xml" and folder / base + page + ".png".
    // Without a folder no file is ever read or deleted.
    void setFiles(const File& folder, const std::string& base);
    const File& getFolder() const { return folder; }
    const std::string& getBaseName() const { return baseName; }
    File getXmlFile() const;
    File getPageFile(int64_t page) const;
    // Writes every page as an 8-bit grey PNG; false at the first page that cannot be written.
    bool writePageFiles();

    CriticalSection& getLock() { return lock; }
    Font2* getFont() const { return font; }
    uint64_t getWidth() const;
    uint64_t getHeight() const;
    float getPenX() const;
    float getPenY() const;
    float getPenZ() const;
    uint64_t getRowHeight() const;
    size_t getNumPages() const;
    // Copies, under the mutex.
    AlphaImage8 getPage(size_t index) const;
    std::map<char32_t, GlyphTexCoords> getCoordinates() const;
    bool isDirty() const;

private:
    void addLayerLocked();
    void resetLocked();
    void deleteFilesLocked(int64_t lastPage);
    bool readPagesLocked(int64_t lastPage);
    void readCoordinatesLocked(const XmlNode* texcoords);

    CriticalSection lock{ false, "GlyphAtlas" };
    Font2* font = nullptr;
    uint64_t width = 0, height = 0;
    std::map<char32_t, GlyphTexCoords> coordinates;
    float penX = 0, penY = 0, penZ = -1;
    uint64_t rowHeight = 0;
    std::vector<AlphaImage8> pages;
    zktemp::Texture2DArray texture;
    mutable std::mutex mutex;
    bool dirty = false;
    File folder;
    std::string baseName;
};

// Owns every glyph atlas of the process by file base name, names their files and saves them all
// on request. One per process, made by the library root. The lock guards only the map.
class AtlasManager
{
public:
    // Atlases get square pages of pageSize (1024 unless a caller asks otherwise).
    explicit AtlasManager(uint64_t pageSize = 1024);
    ~AtlasManager();

    AtlasManager(const AtlasManager&) = delete;
    AtlasManager& operator=(const AtlasManager&) = delete;

    void setAtlasFolder(const std::string& folder);
    std::string getAtlasFolder();

    // The font's atlas (by getAtlasBaseName), made and loaded from the folder on first use.
    // Fonts of the same family, style, size and type share one.
    GlyphAtlas* getAtlasForFont(Font2& font);
    // The same by base name; the font may be null. The base name becomes a file name: path
    // separators and control characters in it are replaced by '_'.
    GlyphAtlas* getAtlas(const std::string& baseName, Font2* font);

    // Saves every atlas in base-name order: its pages, then its XML (so a failed save never
    // leaves an XML naming glyphs its pages lack). At the first page that cannot be written logs
    // INFO "Atlas Manager: PNG Write failed" and returns false.
    bool writeToDisk();

    size_t getNumAtlases();
    static std::string toFileBaseName(const std::string& name);

private:
    CriticalSection lock{ false, "AtlasManager" };
    std::string atlasFolder;
    uint64_t pageSize;
    std::map<std::string, std::unique_ptr<GlyphAtlas>> atlases;
};

} // namespace zk
