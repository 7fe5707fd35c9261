#pragma once

// The simple font of overlays (statistics, graphs, measurements): the printable ASCII characters
// of one TrueType font baked once, at one size, into a single 8-bit coverage bitmap with a small
// record per character, uploaded as one texture. Baked from TrueType data or read from the
// compact binary form the program carries (made at build time by saveHeader). Scalable text uses
// zk::Font2 instead.
//
// Data is loaded at construction, before any GL context exists; createGLData and release run on
// the render thread with the context current. Not locked.
//
// Binary form (little-endian): size f32, first character i32, character count i32, bitmap width
// i32, height i32, byte count i32 (width x height), list length L i32, then (L > 0) the list and
// a zero byte, then the 24-byte records (L > 0: the listed characters' in list order; else all in
// code order), then the bitmap.

#include "gfx/fonts/ZKTrueTypeBake.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class Texture;

struct CharacterQuad
{
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0; // texture rectangle
    float width = 0, height = 0;         // pixels
    float xoff = 0, yoff = 0, xadvance = 0;
};

class Font
{
public:
    static constexpr int firstPrintable = 32;
    static constexpr int numPrintable = 95;
    // Bitmaps larger than this on a side are refused (records hold 16-bit positions).
    static constexpr int maxBitmapSide = 8192;

    Font() = default;
    // From the binary form; empty when it does not read.
    Font(const uint8_t* binary, size_t size);
    // Baked from TrueType data; empty when it does not bake.
    Font(const uint8_t* trueType, size_t trueTypeSize, float size, const char* characters = nullptr);
    ~Font();

    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Reads the binary form. False, with the current font kept, when the data is shorter than
    // it claims, its counts or sides are out of range, or its byte count is not width x height.
    // Listed characters without a record in range are ignored.
    bool loadAsBinary(const uint8_t* data, size_t size);

    // Bakes the printable characters (32 to 126), or only the listed ones, at pixel height size
    // into a bitmap sized by computeOptimalBitmapSize. Listed codes outside 32 to 126 are ignored.
    // False when the data is no font FreeType reads, the size is not within (0, 512], nothing is
    // listed, or not every character fits (those that do stay baked).
    bool loadTTFData(const uint8_t* data, size_t size, float pixelSize, const char* characters = nullptr);
    // The same into a bitmap of the given size.
    bool loadTTFData(const uint8_t* data, size_t size, float pixelSize, const char* characters, int bitmapWidth,
                     int bitmapHeight);
    // Reads the whole file and bakes it; false when it cannot be opened.
    bool load(const std::string& path, float pixelSize, const char* characters = nullptr);

    // Characters per row b = min(trunc(512 / size), count); width = trunc(b x size); one row more
    // than needed: height = trunc((1 + ceil(count / b)) x size).
    void computeOptimalBitmapSize(int characterCount);

    // The advances of the bytes of the text that have a record.
    float getStringSize(const char* text) const;
    // False for a character without a baked record.
    bool getCharacter(CharacterQuad& quad, char c) const;

    void createGLData();
    void release();
    void releaseData();

    std::vector<uint8_t> getAsBinary() const;
    // The binary form as C source: a comment block and "const unsigned char identifier[]".
    bool saveHeader(const std::string& path, const std::string& identifier) const;

    float getSize() const { return size; }
    int getBitmapWidth() const { return bitmapWidth; }
    int getBitmapHeight() const { return bitmapHeight; }
    int getCharacterCount() const { return characterCount; }
    int getFirstCharacter() const { return firstCharacter; }
    // Empty when every printable character was baked.
    const std::string& getCharacterList() const { return characterList; }
    bool hasCharacterList() const { return !characterList.empty(); }
    const std::vector<BakedChar>& getRecords() const { return records; }
    const std::vector<uint8_t>& getBitmap() const { return bitmap; }
    Texture* getTexture() const { return texture.get(); }

private:
    float size = 0;
    int bitmapWidth = 0, bitmapHeight = 0;
    int characterCount = 0;
    int firstCharacter = 0;
    std::string characterList;
    std::vector<BakedChar> records;
    std::vector<uint8_t> bitmap;
    // Shared only so that the CPU half of the class (baking, the binary form) builds and links
    // without the GL layer, as the build-time baker does; the font is its only owner.
    std::shared_ptr<Texture> texture;
};

// The built-in fonts: uni9 baked at start-up from TrueType data the program carries, the others
// read from their binary forms. initialize() makes their textures (render thread), release()
// frees them.
struct Fonts
{
    static Font uni9;
    static Font small12;
    static Font small14;
    static Font big32;
    static Font bigNumbers64;

    static void initialize();
    static void release();
};

} // namespace zk
