// Hap frames: section headers, chunk tables and their bounds, the encoder's chunking, and
// interchange with FFmpeg's Hap encoder and decoder.

#include "codec/hap/ZKHap.h"
#include "codec/tlx/ZKRygBlocks.h"
#include "codec/stages/ZKYCoCg.h"
#include "CodecTestSupport.h"

#include <gtest/gtest.h>
#include <squish.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs each chunk index in turn on the calling thread, so all the work is finished when the
// callback returns. The info pointer is ignored, which lets callers pass null.
void sequentialCallback(HapDecodeWorkFunction function, void* p, unsigned int count, void*)
{
    for (unsigned int i = 0; i < count; ++i)
        function(p, i);
}

// Runs the chunks back to front, so that an order dependence would show.
void reverseCallback(HapDecodeWorkFunction function, void* p, unsigned int count, void* info)
{
    // The info pointer must address an int. It counts calls of the callback and not chunks, so a
    // test can tell that one call carried the whole frame.
    ++*static_cast<int*>(info);
    // The decrement sits in the condition because i is unsigned: with count 3 the indices are 2,
    // 1, 0, and with count 0 the body is not entered.
    for (unsigned int i = count; i-- > 0;)
        function(p, i);
}

// Appends a four-byte section header: the low 24 bits of n, least significant byte first, then the
// type. A length of 16 with type 0xCB gives 10 00 00 CB. Higher bits of n are dropped, so lengths
// must stay below 2^24.
void put24(std::vector<uint8_t>& v, size_t n, uint8_t type)
{
    v.push_back(uint8_t(n));
    v.push_back(uint8_t(n >> 8));
    v.push_back(uint8_t(n >> 16));
    v.push_back(type);
}

// Little-endian, as the entries of the size and offset tables are.
void put32(std::vector<uint8_t>& v, uint32_t n)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(n >> (8 * i)));
}

// A chunked DXT1 section built by hand: plain chunks of the given sizes; optional offsets.
std::vector<uint8_t> chunkedFrame(const std::vector<uint32_t>& sizes, const std::vector<uint32_t>* offsets,
                                  size_t dataBytes, size_t compressorCount)
{
    std::vector<uint8_t> instr;
    // The number of compressor bytes is a separate argument and not taken from sizes, so that a
    // test can make the two tables disagree.
    put24(instr, compressorCount, 0x02);
    for (size_t i = 0; i < compressorCount; ++i)
        instr.push_back(0x0A);
    put24(instr, sizes.size() * 4, 0x03);
    for (uint32_t s : sizes)
        put32(instr, s);
    // A null pointer leaves the offset table out altogether, while an empty vector would write a
    // table of length zero.
    if (offsets)
    {
        put24(instr, offsets->size() * 4, 0x04);
        for (uint32_t o : *offsets)
            put32(instr, o);
    }
    std::vector<uint8_t> body;
    // The instruction section wraps the tables, and the chunk data follows it directly. Its length
    // therefore has to be known first, which is why the tables are built in a vector of their own.
    put24(body, instr.size(), 0x01);
    body.insert(body.end(), instr.begin(), instr.end());
    // The step of 7 is odd, so no byte value repeats within 256 positions. A chunk read from the
    // wrong place cannot match by chance in the small frames used here.
    for (size_t i = 0; i < dataBytes; ++i)
        body.push_back(uint8_t(i * 7 + 1));
    std::vector<uint8_t> frame;
    // The outer length covers the instruction section, its header and the data, but not these four
    // bytes themselves.
    put24(frame, body.size(), 0xCB);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

// The size of out is the capacity given to the decoder, so callers size it before the call. The
// byte count starts at zero and is handed back whatever the result; the texture format is dropped.
unsigned int decode(const std::vector<uint8_t>& frame, std::vector<uint8_t>& out, unsigned int index = 0,
                    size_t* used = nullptr)
{
    size_t bytes = 0;
    unsigned int format = 0;
    const unsigned int r = HapDecode(frame.data(), frame.size(), index, sequentialCallback, nullptr, out.data(),
                                     out.size(), &bytes, &format);
    if (used)
        *used = bytes;
    return r;
}

// Encodes one or two textures with the same chunk count and compressor for each. Any error comes
// back as an empty vector, which is what the refusal tests look for.
std::vector<uint8_t> encode(const std::vector<std::vector<uint8_t>>& textures, const std::vector<unsigned>& formats,
                            unsigned int chunks, unsigned int compressor = HapCompressorSnappy)
{
    std::vector<const void*> inputs;
    std::vector<size_t> lengths;
    std::vector<unsigned> compressors, chunkCounts;
    for (const auto& t : textures)
    {
        inputs.push_back(t.data());
        lengths.push_back(t.size());
        compressors.push_back(compressor);
        chunkCounts.push_back(chunks);
    }
    const unsigned count = unsigned(textures.size());
    // The buffer is sized by the library's own upper bound, so a bound that is too low shows up as
    // a failed encode. It is cut to the bytes really written afterwards.
    std::vector<uint8_t> out(HapMaxEncodedLength(count, lengths.data(), formats.data(), chunkCounts.data()));
    size_t used = 0;
    if (HapEncode(count, inputs.data(), lengths.data(), formats.data(), compressors.data(), chunkCounts.data(),
                  out.data(), out.size(), &used) != HapResult_No_Error)
        return {};
    out.resize(used);
    return out;
}

} // namespace

TEST(HapSections, LongHeaderAndShortFrames)
{
    codectest::NoLogLines quiet;
    // Three zero length bytes announce the long form: the real length is in the four bytes after
    // the type. Here that is 3, so header 8 plus body 3 makes exactly the 11 bytes of the array.
    const uint8_t longHeader[] = {0, 0, 0, 0xAB, 3, 0, 0, 0, 9, 9, 9};
    size_t header = 0, body = 0;
    unsigned type = 0;
    ASSERT_EQ(hap_read_section_header(longHeader, sizeof longHeader, &header, &body, &type), 0u);
    EXPECT_EQ(header, 8u);
    EXPECT_EQ(body, 3u);
    EXPECT_EQ(type, 0xABu);
    // Ten bytes leave two for a body of three.
    EXPECT_EQ(hap_read_section_header(longHeader, 10, &header, &body, &type), 3u) << "body past the end";
    // Seven bytes cannot hold the eight-byte header that the zero length calls for.
    EXPECT_EQ(hap_read_section_header(longHeader, 7, &header, &body, &type), 3u);

    unsigned count = 0, format = 0;
    // Three bytes are fewer than even the short header, so the count must fail before the type
    // byte is read.
    EXPECT_EQ(HapGetFrameTextureCount(longHeader, 3, &count), 3u);
    EXPECT_EQ(HapGetFrameTextureFormat(longHeader, sizeof longHeader, 2, &format), 1u);
    EXPECT_EQ(HapGetFrameTextureFormat(longHeader, sizeof longHeader, 0, &format), 0u);
    EXPECT_EQ(format, unsigned(HapTextureFormat_RGB_DXT1));
    // The low half of the type byte names the texture format, and 5 is not one of them. The high
    // half, A, is the same as in the good frame above.
    const uint8_t badNibble[] = {1, 0, 0, 0xA5, 0};
    EXPECT_EQ(HapGetFrameTextureFormat(badNibble, sizeof badNibble, 0, &format), 3u);
    // The variable still held the DXT1 value from the call before, so this shows that a failure
    // resets it.
    EXPECT_EQ(format, 0u);
    std::vector<uint8_t> out(16);
    EXPECT_EQ(HapDecode(longHeader, sizeof longHeader, 2, sequentialCallback, nullptr, out.data(), out.size(),
                        nullptr, &format),
              1u);
    EXPECT_EQ(HapDecode(longHeader, sizeof longHeader, 1, sequentialCallback, nullptr, out.data(), out.size(),
                        nullptr, &format),
              1u)
        << "a single-texture frame has no texture 1";
}

TEST(HapChunks, TablesAreCheckedAgainstTheSection)
{
    codectest::NoLogLines quiet;
    std::vector<uint8_t> out(64);
    size_t used = 0;
    // Sound: two plain chunks found by their offsets (stored swapped).
    const std::vector<uint32_t> offsets = {8, 0};
    // Offsets {8, 0} send the first chunk to the second half of the data and the second chunk to
    // the first half. Output order follows the table order, not the order of the stored bytes.
    auto frame = chunkedFrame({8, 8}, &offsets, 16, 2);
    ASSERT_EQ(decode(frame, out, 0, &used), 0u);
    EXPECT_EQ(used, 16u);
    // The chunk data is the tail of the frame, so counting back from the end avoids adding up the
    // headers.
    const uint8_t* data = frame.data() + frame.size() - 16;
    EXPECT_EQ(0, std::memcmp(out.data(), data + 8, 8));
    EXPECT_EQ(0, std::memcmp(out.data() + 8, data, 8));

    // Each case breaks one rule of the tables. The flag withOffsets tells a missing offset table
    // from one that is present.
    struct Case
    {
        const char* name;
        std::vector<uint32_t> sizes;
        std::vector<uint32_t> offsets;
        bool withOffsets;
        size_t dataBytes;
        size_t compressors;
    };
    // In the wrapping case 16 + 0xFFFFFFF8 is 8 in 32 bits, which would look as if it fitted into
    // 16 bytes, so the bound must not rest on a 32-bit sum. The plainer cases miss by one: sizes 8
    // + 9 make 17 of 16 bytes, and offset 17 lies just past the end.
    const Case cases[] = {
        {"count mismatch offsets/sizes", {8, 8}, {0}, true, 16, 2},
        {"count mismatch compressors", {8, 8}, {}, false, 16, 3},
        {"size past the section", {8, 9}, {}, false, 16, 2},
        {"offset past the section", {8, 8}, {0, 17}, true, 16, 2},
        {"offset plus size wraps", {8, 0xFFFFFFF8u}, {0, 16}, true, 16, 2},
        {"huge size", {0xFFFFFFFFu}, {}, false, 16, 1},
        {"no chunks", {}, {}, false, 16, 0},
    };
    for (const Case& c : cases)
    {
        auto f = chunkedFrame(c.sizes, c.withOffsets ? &c.offsets : nullptr, c.dataBytes, c.compressors);
        EXPECT_EQ(decode(f, out), 3u) << c.name;
    }
    // Capacity: 2 when the chunks do not fit.
    std::vector<uint8_t> small(15);
    EXPECT_EQ(decode(frame, small), 2u);
}

TEST(HapChunks, EmptyOrMissingInstructionsAndDamagedSnappy)
{
    codectest::NoLogLines quiet;
    std::vector<uint8_t> out(64);
    // The frame is marked as chunked, but its only section is a size table of length zero where
    // the instruction section should be. The outer length 4 is just that inner header.
    std::vector<uint8_t> noInstr;
    put24(noInstr, 4, 0xCB);
    put24(noInstr, 0, 0x03);
    EXPECT_EQ(decode(noInstr, out), 3u);
    // Here the instruction section exists but holds no tables. Its four-byte header and four data
    // bytes make the length 8.
    std::vector<uint8_t> empty;
    put24(empty, 8, 0xCB);
    put24(empty, 0, 0x01);
    put32(empty, 0);
    EXPECT_EQ(decode(empty, out), 3u);

    // A snappy chunk whose stream is damaged.
    std::vector<uint8_t> instr;
    put24(instr, 1, 0x02);
    instr.push_back(0x0B);
    put24(instr, 4, 0x03);
    put32(instr, 3);
    std::vector<uint8_t> frame;
    put24(frame, 4 + instr.size() + 3, 0xCB);
    put24(frame, instr.size(), 0x01);
    frame.insert(frame.end(), instr.begin(), instr.end());
    frame.insert(frame.end(), {0x20, 0x00, 0x00}); // announces 32 bytes, holds none
    EXPECT_EQ(decode(frame, out), 3u);
    // The last two bits of a snappy tag choose its kind. 0xFE ends in binary 10, a copy with a
    // two-byte offset, and only one byte is left after it.
    frame[frame.size() - 2] = 0xFE; // a copy whose offset bytes are missing
    EXPECT_EQ(decode(frame, out), 3u);
}

TEST(HapEncoder, ChunkCountDividesTheBlocks)
{
    // 64 DXT1 blocks, 7 chunks asked for: 4.
    std::vector<uint8_t> blocks(64 * 8);
    // Every 8-byte block repeats one value from 0 to 2, so the data compresses well and the frame
    // keeps its chunked form instead of falling back to plain storage.
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = uint8_t((i / 8) % 3);
    // 64 is not divisible by 7, 6 or 5, and 4 is the next count that gives equal chunks, of 16
    // blocks each.
    auto frame = encode({blocks}, {HapTextureFormat_RGB_DXT1}, 7);
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame[3], 0xCB);
    EXPECT_EQ(frame[4 + 3], 0x01);
    // Bytes 0 to 3 are the frame header and 4 to 7 the instruction header, so byte 8 is the low
    // length byte of the first table.
    EXPECT_EQ(frame[4 + 4], 4) << "compressor table holds one byte per chunk";
    std::vector<uint8_t> out(blocks.size());
    int calls = 0;
    size_t used = 0;
    unsigned format = 0;
    // Decoding back to front shows that no chunk relies on the output of an earlier one.
    ASSERT_EQ(HapDecode(frame.data(), frame.size(), 0, reverseCallback, &calls, out.data(), out.size(), &used, &format),
              0u);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(used, blocks.size());
    EXPECT_EQ(out, blocks);
}

TEST(HapEncoder, IncompressibleInputIsStoredPlainly)
{
    // A fixed seed gives the same noise on every run.
    std::mt19937 rng(5);
    std::vector<uint8_t> noise(4096);
    for (auto& b : noise)
        b = uint8_t(rng());
    auto frame = encode({noise}, {HapTextureFormat_RGBA_DXT5}, 4);
    // Four chunks and snappy were asked for, yet the frame is one header and the raw bytes: no
    // instruction section, no tables. The type byte below accordingly has A and not C in its high
    // half.
    ASSERT_EQ(frame.size(), 4 + noise.size());
    EXPECT_EQ(frame[3], 0xAE);
    std::vector<uint8_t> out(noise.size());
    ASSERT_EQ(decode(frame, out), 0u);
    EXPECT_EQ(out, noise);
}

TEST(HapEncoder, TwoTexturesAndArguments)
{
    // Both textures have 256 blocks, 16 bytes each for the colour and 8 for the alpha, so they
    // describe an image of the same size.
    std::vector<uint8_t> colour(256 * 16, 3), alpha(256 * 8, 200);
    colour[7] = 9;
    auto frame = encode({colour, alpha}, {HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1}, 2);
    ASSERT_FALSE(frame.empty());
    // The outer type marks a container of two textures. Their order is the order of the encoder's
    // arguments, so index 1 below is the alpha.
    EXPECT_EQ(frame[3], 0x0D);
    unsigned count = 0, format = 0;
    ASSERT_EQ(HapGetFrameTextureCount(frame.data(), frame.size(), &count), 0u);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(HapGetFrameTextureFormat(frame.data(), frame.size(), 1, &format), 0u);
    EXPECT_EQ(format, unsigned(HapTextureFormat_A_RGTC1));
    std::vector<uint8_t> out(colour.size());
    ASSERT_EQ(decode(frame, out, 0), 0u);
    EXPECT_EQ(out, colour);
    std::vector<uint8_t> outAlpha(alpha.size());
    ASSERT_EQ(decode(frame, outAlpha, 1), 0u);
    EXPECT_EQ(outAlpha, alpha);

    // Two colour textures are refused; a zero chunk count and a bad format too.
    EXPECT_TRUE(encode({colour, colour}, {HapTextureFormat_RGBA_DXT5, HapTextureFormat_RGB_DXT1}, 1).empty());
    EXPECT_TRUE(encode({colour}, {HapTextureFormat_RGBA_DXT5}, 0).empty());
    EXPECT_TRUE(encode({colour}, {0x1234}, 1).empty());
    const size_t len = colour.size();
    const unsigned fmt = HapTextureFormat_RGBA_DXT5, zero = 0;
    // The arguments point to single values, so a count of 3 has to be refused before the arrays
    // are walked.
    EXPECT_EQ(HapMaxEncodedLength(3, &len, &fmt, &zero), 0u);
    EXPECT_EQ(HapMaxEncodedLength(1, &len, &fmt, &zero), 0u);
    // Too small a buffer: 2.
    std::vector<uint8_t> tiny(10);
    size_t used = 0;
    EXPECT_EQ(hap_encode_texture(colour.data(), colour.size(), fmt, 1, 1, tiny.data(), tiny.size(), &used), 2u);
}

TEST(HapEncoder, InputThatIsNotWholeBlocksLosesNoByte)
{
    // 133 bytes are 16 whole DXT1 blocks and 5 bytes over. Chunk sizes worked out in whole blocks
    // alone would cover only 128 of them.
    std::vector<uint8_t> data(16 * 8 + 5);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i % 4);
    auto frame = encode({data}, {HapTextureFormat_RGB_DXT1}, 4);
    ASSERT_FALSE(frame.empty());
    std::vector<uint8_t> out(data.size());
    size_t used = 0;
    ASSERT_EQ(decode(frame, out, 0, &used), 0u);
    EXPECT_EQ(used, data.size());
    EXPECT_EQ(out, data);
}

// ---- FFmpeg interchange ----

namespace {

// Owns a fresh directory and deletes it with its contents at the end of the scope, also when an
// assertion leaves the test early. The path stays empty if creation failed, so tests check it
// before use.
struct TempDir
{
    std::string path;
    TempDir()
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/zk_hap_XXXXXX";
        if (mkdtemp(tmpl))
            path = tmpl;
    }
    ~TempDir()
    {
        // The overload with an error code reports failures without throwing, as befits a
        // destructor.
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

// A file that cannot be opened reads as empty, so callers notice it by the size.
std::vector<uint8_t> readFile(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool writeFile(const std::string& p, const std::vector<uint8_t>& d)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
    return bool(f);
}

uint8_t clip8(int v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// 5- and 6-bit values widened by rounding, as FFmpeg's texture decoder does.
void colour565(uint16_t c, int rgb[3])
{
    // The 16 and 32 are half the divisor, and (x / 32 + x) / 32 stands for a rounded division by
    // 31. For a 5-bit 16: x = 4096, then (128 + 4096) / 32 = 132, where the exact value is 131.6.
    const int r = (c >> 11) * 255 + 16, g = ((c >> 5) & 63) * 255 + 32, b = (c & 31) * 255 + 16;
    rgb[0] = (r / 32 + r) / 32;
    rgb[1] = (g / 64 + g) / 64;
    rgb[2] = (b / 32 + b) / 32;
}

// One DXT colour block (8 bytes) into a 4x4 RGBA tile; four-colour mode forced for DXT5.
void colourBlock(const uint8_t* blk, bool dxt1, uint8_t out[64])
{
    const uint16_t c0 = uint16_t(blk[0] | (blk[1] << 8)), c1 = uint16_t(blk[2] | (blk[3] << 8));
    int p[4][4];
    colour565(c0, p[0]);
    colour565(c1, p[1]);
    p[0][3] = p[1][3] = p[2][3] = 255;
    p[3][3] = 255;
    for (int k = 0; k < 3; ++k)
        if (!dxt1 || c0 > c1)
        {
            p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
            p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
        }
        else
        {
            p[2][k] = (p[0][k] + p[1][k]) / 2;
            p[3][k] = 0;
        }
    if (dxt1 && c0 <= c1)
        p[3][3] = 0;
    // Two bits per pixel, the first pixel in the lowest bits. An index byte of 0xE4 gives the four
    // pixels of its row the entries 0, 1, 2 and 3.
    const uint32_t idx = uint32_t(blk[4]) | (uint32_t(blk[5]) << 8) | (uint32_t(blk[6]) << 16) | (uint32_t(blk[7]) << 24);
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k)
            out[i * 4 + k] = uint8_t(p[(idx >> (2 * i)) & 3][k]);
}

// Writes only the fourth byte of each pixel and leaves the colours alone. It must run after
// colourBlock, which fills in alpha as well and would overwrite it.
void alphaBlock(const uint8_t* blk, uint8_t out[64])
{
    int a[8] = {blk[0], blk[1]};
    // Again the order of the endpoints selects the mode. 70 and 0 give six steps in sevenths, 60
    // down to 10. 0 and 50 give four steps in fifths, 10 to 40, and the last two entries are fixed
    // at 0 and 255.
    if (a[0] > a[1])
        for (int i = 1; i < 7; ++i)
            a[i + 1] = ((7 - i) * a[0] + i * a[1]) / 7;
    else
    {
        for (int i = 1; i < 5; ++i)
            a[i + 1] = ((5 - i) * a[0] + i * a[1]) / 5;
        a[6] = 0;
        a[7] = 255;
    }
    // Sixteen 3-bit indices take 48 bits and cross byte borders, so they are gathered in one
    // 64-bit word first.
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t(blk[2 + i]) << (8 * i);
    for (int i = 0; i < 16; ++i)
        out[i * 4 + 3] = uint8_t(a[(bits >> (3 * i)) & 7]);
}

// Block data of one texture to RGBA, as a player's shader would.
std::vector<uint8_t> blocksToRgba(const std::vector<uint8_t>& blocks, unsigned format, int w, int h)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    const bool dxt1 = format == HapTextureFormat_RGB_DXT1;
    const size_t bs = dxt1 ? 8 : 16;
    // Counts blocks in raster order, left to right and then down. Width and height must be
    // multiples of 4, since partial blocks at the edges are not visited.
    size_t n = 0;
    for (int by = 0; by < h / 4; ++by)
        for (int bx = 0; bx < w / 4; ++bx, ++n)
        {
            uint8_t tile[64];
            const uint8_t* blk = blocks.data() + n * bs;
            // A 16-byte block holds its alpha half first and its colour half second; a DXT1 block
            // is colour only.
            colourBlock(dxt1 ? blk : blk + 8, dxt1, tile);
            if (!dxt1)
                alphaBlock(blk, tile);
            // Copies one tile row of four pixels to its place in the image. With w = 256, block
            // (3, 1) and y = 2 the target is ((4 + 2) * 256 + 12) * 4 = 6192.
            for (int y = 0; y < 4; ++y)
                std::memcpy(&rgba[((size_t(by) * 4 + y) * w + bx * 4) * 4], tile + y * 16, 16);
        }
    if (format == HapTextureFormat_YCoCg_DXT5)
        for (size_t i = 0; i < rgba.size(); i += 4)
        {
            // Blue carries the chroma scale, red and green the scaled chroma around 128, and alpha
            // the luma. For (144, 120, 8, 100): s = 2, co = 8, cg = -4, y = 100, which gives RGB
            // (112, 96, 96). All four are read before the pixel is overwritten.
            const int s = (rgba[i + 2] >> 3) + 1;
            const int co = (rgba[i] - 128) / s, cg = (rgba[i + 1] - 128) / s, y = rgba[i + 3];
            rgba[i] = clip8(y + co - cg);
            rgba[i + 1] = clip8(y + cg);
            rgba[i + 2] = clip8(y - co - cg);
            rgba[i + 3] = 255;
        }
    // Hap's DXT1 format has no alpha, so the transparent entry of the three-colour mode is made
    // opaque, as avDecodeHap does for RGB0.
    if (dxt1)
        for (size_t i = 3; i < rgba.size(); i += 4)
            rgba[i] = 255;
    return rgba;
}

// libsquish's reading of the same blocks: an independent check, within a little.
std::vector<uint8_t> squishRgba(const std::vector<uint8_t>& blocks, unsigned format, int w, int h)
{
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    // This gives the stored channels as they are, with no YCoCg conversion, so it can be compared
    // with RGB pixels only for the other two formats.
    squish::DecompressImage(rgba.data(), w, h, blocks.data(),
                            format == HapTextureFormat_RGB_DXT1 ? squish::kDxt1 : squish::kDxt5);
    return rgba;
}

int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Two bytes differ by 255 at most, so 256 for unequal sizes fails every limit a test can set,
    // even if the common part matches.
    int m = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

// libavcodec's Hap decoder on one frame; RGBA out (empty on failure).
std::vector<uint8_t> avDecodeHap(const std::vector<uint8_t>& frame, unsigned format, int w, int h)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HAP);
    if (!codec)
        return {};
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    // A Hap frame does not carry its dimensions, so the decoder must be told them before it is
    // opened.
    ctx->width = w;
    ctx->height = h;
    const char* tag = format == HapTextureFormat_RGB_DXT1 ? "Hap1" : format == HapTextureFormat_RGBA_DXT5 ? "Hap5" : "HapY";
    // libavcodec's Hap decoder picks the texture format from this tag, so it has to match the
    // blocks inside the frame.
    ctx->codec_tag = MKTAG(tag[0], tag[1], tag[2], tag[3]);
    ctx->thread_count = 1;
    std::vector<uint8_t> rgba;
    if (avcodec_open2(ctx, codec, nullptr) == 0)
    {
        AVPacket* pkt = av_packet_alloc();
        av_new_packet(pkt, int(frame.size()));
        std::memcpy(pkt->data, frame.data(), frame.size());
        AVFrame* out = av_frame_alloc();
        if (avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, out) == 0 &&
            (out->format == AV_PIX_FMT_RGBA || out->format == AV_PIX_FMT_RGB0))
        {
            rgba.resize(size_t(w) * h * 4);
            // Rows are copied one by one because linesize may include padding beyond w * 4 bytes.
            for (int y = 0; y < h; ++y)
                std::memcpy(rgba.data() + size_t(y) * w * 4, out->data[0] + size_t(y) * out->linesize[0], size_t(w) * 4);
            // The fourth byte of RGB0 is undefined, so it is set to opaque before any comparison.
            if (out->format == AV_PIX_FMT_RGB0)
                for (size_t i = 3; i < rgba.size(); i += 4)
                    rgba[i] = 255;
        }
        av_frame_free(&out);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    return rgba;
}

} // namespace

TEST(HapFfmpeg, FramesOfFfmpegsEncodersDecodeToFfmpegsPixels)
{
    const int w = 256, h = 144;
    auto source = codectest::ffmpegFrame("testsrc2", w, h);
    if (source.empty())
        GTEST_SKIP() << "the ffmpeg tool is not available";
    codectest::applyAlphaMatte(source, w, h);
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(writeFile(dir.path + "/src.rgba", source));
    // The name serves both as FFmpeg's format option and as the stem of the output files.
    struct Case
    {
        const char* name;
        unsigned format;
    };
    const Case cases[] = {{"hap", HapTextureFormat_RGB_DXT1},
                          {"hap_alpha", HapTextureFormat_RGBA_DXT5},
                          {"hap_q", HapTextureFormat_YCoCg_DXT5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string mov = dir.path + "/" + c.name + ".mov";
        using zk::testing::succeeds;
        const zk::testing::Argv pre = zk::testing::words("ffmpeg -nostdin -v error -y");
        ASSERT_TRUE(succeeds(zk::testing::command(pre, zk::testing::words("-f rawvideo -pix_fmt rgba -s"),
                                                  std::to_string(w) + "x" + std::to_string(h), "-i",
                                                  dir.path + "/src.rgba", zk::testing::words("-c:v hap -format"),
                                                  std::string(c.name), zk::testing::words("-chunks 4"), mov)));
        // Stream copy into the raw data format strips the QuickTime container and leaves the bare
        // Hap packet, the input that HapDecode expects.
        ASSERT_TRUE(succeeds(zk::testing::command(pre, "-i", mov, zk::testing::words("-map 0:v -c copy -f data"),
                                                  mov + ".pkt")));
        // FFmpeg's own decoding of the same file is the reference. It is not compared with the
        // source, because the texture compression loses detail.
        ASSERT_TRUE(succeeds(zk::testing::command(pre, "-i", mov, zk::testing::words("-f rawvideo -pix_fmt rgba"),
                                                  mov + ".rgba")));
        const auto packet = readFile(mov + ".pkt");
        const auto reference = readFile(mov + ".rgba");
        ASSERT_EQ(reference.size(), source.size());

        unsigned count = 0, format = 0;
        ASSERT_EQ(HapGetFrameTextureCount(packet.data(), packet.size(), &count), 0u);
        EXPECT_EQ(count, 1u);
        ASSERT_EQ(HapGetFrameTextureFormat(packet.data(), packet.size(), 0, &format), 0u);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(packet[3] & 0xF0, 0xC0) << "chunked";
        // DXT1 takes 8 bytes for 16 pixels, half a byte per pixel: 18432 bytes here. The other two
        // formats take 16 bytes per block, so 36864.
        const size_t blockBytes = size_t(w) * h / (format == HapTextureFormat_RGB_DXT1 ? 2 : 1);
        std::vector<uint8_t> blocks(blockBytes);
        size_t used = 0;
        int calls = 0;
        ASSERT_EQ(HapDecode(packet.data(), packet.size(), 0, reverseCallback, &calls, blocks.data(), blocks.size(),
                            &used, &format),
                  0u);
        EXPECT_EQ(used, blockBytes);
        EXPECT_EQ(calls, 1);
        const auto ours = blocksToRgba(blocks, format, w, h);
        EXPECT_LE(maxDifference(ours, reference), 1);
        if (format != HapTextureFormat_YCoCg_DXT5)
        {
            EXPECT_LE(maxDifference(squishRgba(blocks, format, w, h), reference), 1);
        }

        // And back: our encoder's frame of the same blocks, decoded by FFmpeg.
        for (unsigned compressor : {0u, 1u})
        {
            const auto frame = encode({blocks}, {format}, 8, compressor);
            ASSERT_FALSE(frame.empty());
            const auto theirs = avDecodeHap(frame, format, w, h);
            ASSERT_FALSE(theirs.empty());
            // No tolerance here: FFmpeg decodes both frames, and the blocks are the same, so any
            // difference means the encoder changed them.
            EXPECT_LE(maxDifference(theirs, reference), 0) << "compressor " << compressor;
        }
    }
}

namespace {

// One Hap frame as the only video frame of a QuickTime file, under the given sample tag.
bool writeMov(const std::string& path, const std::vector<uint8_t>& frame, const char* tag, int w, int h)
{
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "mov", path.c_str()) < 0 || oc == nullptr)
        return false;
    bool ok = false;
    AVStream* st = avformat_new_stream(oc, nullptr);
    if (st != nullptr)
    {
        st->time_base = AVRational{1, 25};
        st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        st->codecpar->codec_id = AV_CODEC_ID_HAP;
        st->codecpar->codec_tag = MKTAG(tag[0], tag[1], tag[2], tag[3]);
        st->codecpar->width = w;
        st->codecpar->height = h;
        if (avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0)
        {
            if (avformat_write_header(oc, nullptr) >= 0)
            {
                AVPacket* pkt = av_packet_alloc();
                if (pkt != nullptr && av_new_packet(pkt, int(frame.size())) == 0)
                {
                    std::memcpy(pkt->data, frame.data(), frame.size());
                    pkt->stream_index = st->index;
                    // A timestamp of 0 means the same in any time base, so it stays right even if
                    // the muxer replaces the 1/25 asked for when the header is written.
                    pkt->pts = pkt->dts = 0;
                    pkt->duration = 1;
                    pkt->flags |= AV_PKT_FLAG_KEY;
                    // av_write_frame does not take over the packet, so it is freed here on success
                    // and failure alike.
                    ok = av_write_frame(oc, pkt) >= 0;
                }
                av_packet_free(&pkt);
                // The trailer call comes first in the expression so that it also runs after a
                // failed packet. An earlier failure still makes the result false.
                ok = av_write_trailer(oc) >= 0 && ok;
            }
            // avformat_free_context does not close the file, so this has to happen before the
            // context is freed.
            avio_closep(&oc->pb);
        }
    }
    avformat_free_context(oc);
    return ok;
}

} // namespace

// Hap Q with alpha: two textures (YCoCg in DXT5, and alpha as RGTC1) from our own block coders
// and our encoder, in a QuickTime file that the ffmpeg program decodes to the pixels a player
// shows.
TEST(HapFfmpeg, HapQWithAlphaFromOurEncoderDecodesInFfmpeg)
{
    const int w = 256, h = 144;
    auto source = codectest::ffmpegFrame("testsrc2", w, h);
    if (source.empty())
        GTEST_SKIP() << "the ffmpeg tool is not available";
    codectest::applyAlphaMatte(source, w, h);

    // The colour blocks take one byte per pixel and the alpha blocks half a byte, 36864 and 18432
    // bytes at this size.
    std::vector<uint8_t> colour(size_t(w) * h), alpha(size_t(w) * h / 2);
    ASSERT_TRUE(zk::tlx3::rygCompressYCoCg(colour.data(), source.data(), w, h));
    for (int by = 0; by < h / 4; ++by)
        for (int bx = 0; bx < w / 4; ++bx)
        {
            uint16_t values[16];
            // Collects the alpha bytes of one 4x4 block row by row: i / 4 is the row, i % 4 the
            // column, and + 3 skips to the alpha byte of the RGBA pixel.
            for (int i = 0; i < 16; ++i)
                values[i] = source[((size_t(by) * 4 + i / 4) * w + bx * 4 + i % 4) * 4 + 3];
            YCoCg_CompressBlockBC4_8bits(&alpha[(size_t(by) * (w / 4) + bx) * 8], values);
        }
    const auto frame = encode({colour, alpha}, {HapTextureFormat_YCoCg_DXT5, HapTextureFormat_A_RGTC1}, 4);
    ASSERT_FALSE(frame.empty());
    ASSERT_EQ(frame[3], 0x0D) << "a frame of two textures";

    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string mov = dir.path + "/hapqa.mov";
    ASSERT_TRUE(writeMov(mov, frame, "HapM", w, h));
    ASSERT_TRUE(zk::testing::succeeds({ "ffmpeg", "-nostdin", "-v", "error", "-y", "-i", mov, "-f", "rawvideo",
                                        "-pix_fmt", "rgba", mov + ".rgba" }));
    const auto theirs = readFile(mov + ".rgba");
    ASSERT_EQ(theirs.size(), source.size());

    // What a player shows: colour from the YCoCg blocks, alpha from the RGTC1 blocks.
    auto ours = blocksToRgba(colour, HapTextureFormat_YCoCg_DXT5, w, h);
    for (int by = 0; by < h / 4; ++by)
        for (int bx = 0; bx < w / 4; ++bx)
        {
            // Only the alpha bytes of the tile are filled in, and only those are read below.
            uint8_t tile[64];
            alphaBlock(&alpha[(size_t(by) * (w / 4) + bx) * 8], tile);
            for (int i = 0; i < 16; ++i)
                ours[((size_t(by) * 4 + i / 4) * w + bx * 4 + i % 4) * 4 + 3] = tile[i * 4 + 3];
        }
    EXPECT_LE(maxDifference(theirs, ours), 1);
    // Matching our own reading of the blocks does not show that they hold the right picture, as
    // both sides read the same data. These limits therefore compare the result with the source
    // image.
    EXPECT_GT(codectest::psnr(theirs, source, 0x7), 30.0);
    EXPECT_GT(codectest::psnr(theirs, source, 0x8), 40.0);
}
