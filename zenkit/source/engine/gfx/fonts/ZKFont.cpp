/*
 * Turns TrueType data, or the font's own binary form, into a one-byte-per-pixel bitmap plus a
 * table of character records, then answers text width and quad queries from the two. A character's
 * record sits at its unsigned byte value minus firstCharacter, and the loaders and queries all
 * rely on that index. getAsBinary() and loadAsBinary() share one field order, so a change to
 * either, or to putRecord() and Reader::record(), has to be made on both sides. The texture has a
 * separate lifetime: release() drops it, while releaseData() clears only the CPU side.
 */
#include "gfx/fonts/ZKFont.h"

#include "core/ZKLogger.h"
#include "core/text/ZKNumberUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zk {

namespace {

// Seven four-byte fields: size, first character, character count, bitmap width, bitmap height,
// bitmap bytes and list length.
constexpr size_t headerBytes = 28;
constexpr uint64_t maxFontFileBytes = uint64_t(256) << 20;

// Shifting writes the low byte first on any host: 0x01020304 becomes 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putFloat(std::vector<uint8_t>& out, float f)
{
    uint32_t v = 0;
    std::memcpy(&v, &f, 4);
    put32(out, v);
}

// Writes 24 bytes field by field, so padding or reordering inside BakedChar cannot change the
// stored form: 4 for present, 8 for the corners, 12 for the floats.
void putRecord(std::vector<uint8_t>& out, const BakedChar& r)
{
    put32(out, static_cast<uint32_t>(r.present));
    for (uint16_t v : { r.x0, r.y0, r.x1, r.y1 })
    {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    putFloat(out, r.xoff);
    putFloat(out, r.yoff);
    putFloat(out, r.xadvance);
}

// Reads little-endian fields from a span; every read checks the room left.
class Reader
{
public:
    Reader(const uint8_t* d, size_t n) : data(d), size(n) {}

    bool u32(uint32_t& v)
    {
        // position never passes size, so this subtraction cannot wrap, whereas position + 4 > size
        // could for a huge size. A failed read does not advance.
        if (size - position < 4)
            return false;
        v = uint32_t(data[position]) | uint32_t(data[position + 1]) << 8 | uint32_t(data[position + 2]) << 16 |
            uint32_t(data[position + 3]) << 24;
        position += 4;
        return true;
    }
    bool i32(int32_t& v)
    {
        uint32_t u = 0;
        if (!u32(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool f32(float& v)
    {
        uint32_t u = 0;
        if (!u32(u))
            return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool u16(uint16_t& v)
    {
        if (size - position < 2)
            return false;
        v = static_cast<uint16_t>(data[position] | data[position + 1] << 8);
        position += 2;
        return true;
    }
    // Stops at the first field that does not fit, leaving the record partly filled, so callers
    // must discard it on false.
    bool record(BakedChar& r)
    {
        return i32(r.present) && u16(r.x0) && u16(r.y0) && u16(r.x1) && u16(r.y1) && f32(r.xoff) && f32(r.yoff) &&
               f32(r.xadvance);
    }
    // Returns a pointer into the source span, not a copy; it is good only while the caller's data
    // lives.
    const uint8_t* take(size_t n)
    {
        if (size - position < n)
            return nullptr;
        const uint8_t* p = data + position;
        position += n;
        return p;
    }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// The printable characters of a list, in list order.
std::vector<int> listedCodes(const char* characters)
{
    std::vector<int> codes;
    for (const char* c = characters; *c; ++c)
    {
        // Through unsigned char, since a plain char may be negative for bytes above 127. Repeated
        // characters stay repeated, so the result can be longer than the set of distinct codes.
        const int code = static_cast<unsigned char>(*c);
        if (code >= Font::firstPrintable && code < Font::firstPrintable + Font::numPrintable)
            codes.push_back(code);
    }
    return codes;
}

} // namespace

Font::Font(const uint8_t* binary, size_t n)
{
    loadAsBinary(binary, n);
}

Font::Font(const uint8_t* trueType, size_t trueTypeSize, float pixelSize, const char* characters)
{
    loadTTFData(trueType, trueTypeSize, pixelSize, characters);
}

Font::~Font()
{
    release();
    releaseData();
}

void Font::releaseData()
{
    size = 0;
    bitmapWidth = bitmapHeight = 0;
    characterCount = firstCharacter = 0;
    characterList.clear();
    records.clear();
    bitmap.clear();
}

void Font::release()
{
    texture.reset();
}

// Parses everything into locals and replaces the font's data only after the last check, so a false
// return leaves the current font as it was.
bool Font::loadAsBinary(const uint8_t* data, size_t n)
{
    if (!data)
        return false;
    Reader in(data, n);
    float fontSize = 0;
    int32_t first = 0, count = 0, w = 0, h = 0, bytes = 0, listLength = 0;
    if (!in.f32(fontSize) || !in.i32(first) || !in.i32(count) || !in.i32(w) || !in.i32(h) || !in.i32(bytes) ||
        !in.i32(listLength))
        return false;
    // Records are indexed by one byte of text.
    if (!std::isfinite(fontSize) || first < 0 || count < 1 || first > 255 || count > 256 - first || w < 1 ||
        h < 1 || w > maxBitmapSide || h > maxBitmapSide || int64_t(w) * h != bytes || listLength < 0 ||
        listLength > 4096)
        return false;

    std::string list;
    if (listLength > 0)
    {
        // One byte more than the list length, for the terminating zero that getAsBinary() appends.
        const uint8_t* text = in.take(size_t(listLength) + 1);
        if (!text)
            return false;
        list.assign(reinterpret_cast<const char*>(text), size_t(listLength));
    }
    std::vector<BakedChar> newRecords(static_cast<size_t>(count));
    if (listLength > 0)
    {
        // With a list, the file holds one record per list entry, in list order, not one per table
        // slot. Entries outside the table are still read, to keep the reader in step, and then
        // dropped; for a repeated character the last record wins.
        for (char c : list)
        {
            BakedChar r;
            if (!in.record(r))
                return false;
            const int index = static_cast<unsigned char>(c) - first;
            if (index >= 0 && index < count)
                newRecords[size_t(index)] = r;
        }
    }
    else
    {
        for (BakedChar& r : newRecords)
            if (!in.record(r))
                return false;
    }
    const uint8_t* pixels = in.take(size_t(bytes));
    if (!pixels)
        return false;

    releaseData();
    size = fontSize;
    firstCharacter = first;
    characterCount = count;
    bitmapWidth = w;
    bitmapHeight = h;
    characterList = list;
    records = std::move(newRecords);
    bitmap.assign(pixels, pixels + bytes);
    return true;
}

// Works out a bitmap up to 512 pixels wide in cells of size x size, with one spare row. For size
// 32 and 95 characters: 16 per row, width 512, 1 + 6 = 7 rows, height 224. A rejected size or
// count leaves both sides zero, which loadTTFData() reads as failure.
void Font::computeOptimalBitmapSize(int count)
{
    bitmapWidth = bitmapHeight = 0;
    // Written as !(size > 0) so that NaN is rejected too.
    if (count < 1 || !(size > 0) || size > 512)
        return;
    const int perRow = std::min(static_cast<int>(512.0f / size), count);
    if (perRow < 1)
        return;
    bitmapWidth = static_cast<int>(float(perRow) * size);
    const int rows = 1 + (count + perRow - 1) / perRow;
    bitmapHeight = static_cast<int>(float(rows) * size);
}

bool Font::loadTTFData(const uint8_t* data, size_t n, float pixelSize, const char* characters)
{
    const int count = characters ? int(listedCodes(characters).size()) : numPrintable;
    // A scratch font does the sizing, since computeOptimalBitmapSize() works on its own members.
    Font sizing;
    sizing.size = pixelSize;
    sizing.computeOptimalBitmapSize(count);
    if (sizing.bitmapWidth == 0)
    {
        releaseData();
        return false;
    }
    return loadTTFData(data, n, pixelSize, characters, sizing.bitmapWidth, sizing.bitmapHeight);
}

bool Font::loadTTFData(const uint8_t* data, size_t n, float pixelSize, const char* characters, int w, int h)
{
    // The old data goes first, so rejected arguments leave the font empty, unlike in
    // loadAsBinary().
    releaseData();
    std::vector<int> codes;
    if (characters)
        codes = listedCodes(characters);
    else
        for (int c = firstPrintable; c < firstPrintable + numPrintable; ++c)
            codes.push_back(c);
    if (codes.empty() || !(pixelSize > 0) || pixelSize > 512 || w < 1 || h < 1 || w > maxBitmapSide ||
        h > maxBitmapSide)
        return false;

    size = pixelSize;
    firstCharacter = firstPrintable;
    characterCount = numPrintable;
    bitmapWidth = w;
    bitmapHeight = h;
    bitmap.assign(size_t(w) * size_t(h), 0);
    // The table spans the whole printable range even when only some characters are listed; the
    // others keep a default record.
    records.assign(size_t(numPrintable), BakedChar{});
    // Stores the filtered codes rather than the caller's string, so the list matches the
    // characters actually requested from the baker.
    if (characters)
        characterList.assign(codes.begin(), codes.end());

    std::vector<BakedChar> baked(codes.size());
    const BakeResult result =
        bakeFontBitmapList(data, n, pixelSize, bitmap.data(), w, h, codes.data(), int(codes.size()), baked.data());
    if (!result.fontRead)
    {
        releaseData();
        return false;
    }
    // baked follows the order of codes, so each entry is moved to its table slot. Skipping absent
    // ones keeps a repeated character that did not fit from wiping out its earlier record.
    for (size_t i = 0; i < codes.size(); ++i)
        if (baked[i].present)
            records[size_t(codes[i] - firstPrintable)] = baked[i];
    // False here does not mean empty: the bitmap and the records that fitted stay usable.
    if (result.baked < int(codes.size()))
    {
        logPrint(WARNING, "Font: only %d of %zu characters fit a %d x %d bitmap at size %g.", result.baked,
                 codes.size(), w, h, double(pixelSize));
        return false;
    }
    return true;
}

bool Font::load(const std::string& path, float pixelSize, const char* characters)
{
    // A regular file only: a named pipe would block here.
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) > maxFontFileBytes)
    {
        debugPrint("Font::load: Could not open file %s\n", path.c_str());
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file)
    {
        debugPrint("Font::load: Could not open file %s\n", path.c_str());
        return false;
    }
    // Stream buffer iterators copy raw bytes; formatted extraction would skip whitespace values.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return loadTTFData(data.data(), data.size(), pixelSize, characters);
}

// Sums the advances as a single line, with no kerning; null text gives 0 and characters outside
// the table add nothing.
float Font::getStringSize(const char* text) const
{
    float width = 0;
    if (!text)
        return width;
    for (const char* c = text; *c; ++c)
    {
        const int index = static_cast<unsigned char>(*c) - firstCharacter;
        if (index >= 0 && index < characterCount && size_t(index) < records.size())
            width += records[size_t(index)].xadvance;
    }
    return width;
}

// Gives texture coordinates as fractions of the bitmap and the size in pixels: x0 = 64 and x1 = 96
// in a 512 wide bitmap give s0 = 0.125, s1 = 0.1875, width 32. On false the quad is untouched.
bool Font::getCharacter(CharacterQuad& quad, char c) const
{
    const int index = static_cast<unsigned char>(c) - firstCharacter;
    if (index < 0 || index >= characterCount || size_t(index) >= records.size() || !records[size_t(index)].present ||
        bitmapWidth < 1 || bitmapHeight < 1)
        return false;
    const BakedChar& r = records[size_t(index)];
    quad.s0 = float(r.x0) / float(bitmapWidth);
    quad.t0 = float(r.y0) / float(bitmapHeight);
    quad.s1 = float(r.x1) / float(bitmapWidth);
    quad.t1 = float(r.y1) / float(bitmapHeight);
    quad.width = float(r.x1) - float(r.x0);
    quad.height = float(r.y1) - float(r.y0);
    quad.xoff = r.xoff;
    quad.yoff = r.yoff;
    quad.xadvance = r.xadvance;
    return true;
}

std::vector<uint8_t> Font::getAsBinary() const
{
    std::vector<uint8_t> out;
    if (records.empty())
        return out;
    out.reserve(headerBytes + characterList.size() + 1 + records.size() * sizeof(BakedChar) + bitmap.size());
    putFloat(out, size);
    put32(out, uint32_t(firstCharacter));
    put32(out, uint32_t(characterCount));
    put32(out, uint32_t(bitmapWidth));
    put32(out, uint32_t(bitmapHeight));
    put32(out, uint32_t(bitmap.size()));
    put32(out, uint32_t(characterList.size()));
    if (!characterList.empty())
    {
        out.insert(out.end(), characterList.begin(), characterList.end());
        out.push_back(0);
        for (char c : characterList)
        {
            const int index = static_cast<unsigned char>(c) - firstCharacter;
            // A listed character outside the table still gets a default record, because the loader
            // expects exactly one per list entry.
            putRecord(out, index >= 0 && size_t(index) < records.size() ? records[size_t(index)] : BakedChar{});
        }
    }
    else
        for (const BakedChar& r : records)
            putRecord(out, r);
    out.insert(out.end(), bitmap.begin(), bitmap.end());
    return out;
}

bool Font::saveHeader(const std::string& path, const std::string& identifier) const
{
    // The size limit exists because hexDump() is given the length as an int.
    const std::vector<uint8_t> binary = getAsBinary();
    if (binary.empty() || binary.size() > size_t(INT32_MAX))
        return false;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
        return false;
    bool ok = std::fprintf(file, "// Binary font:\n// size %g\n", double(size)) > 0;
    if (ok && !characterList.empty())
    {
        // A backslash at the end of a comment line would swallow the next line.
        const char* spacer = characterList.back() == '\\' ? " " : "";
        ok = std::fprintf(file, "// characters %s%s\n", characterList.c_str(), spacer) > 0;
    }
    const std::string body = hexDump(binary.data(), int(binary.size()), 10);
    ok = ok && std::fprintf(file, "const unsigned char %s[] = {\n%s\n};\n\n", identifier.c_str(), body.c_str()) > 0;
    // The close comes first in the expression so that it runs even after a failed write; its
    // result counts because buffered output may fail only then.
    ok = (std::fclose(file) == 0) && ok;
    return ok;
}

} // namespace zk
