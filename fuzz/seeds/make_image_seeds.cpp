// Writes the seed corpora of the PNG and TIFF harnesses: one small file per stored layout.
//   g++ -std=c++20 -O1 fuzz/seeds/make_image_seeds.cpp -lpng16 -ltiff -o /tmp/image_seeds
//   /tmp/image_seeds fuzz/corpus
#include <png.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Turns two sets of layout descriptions into real image files by driving libpng and libtiff. main
// stores the target folder in root, then calls pngSeed with literal arguments and tiffSeed once
// per table row. Both build their output path from root, so it must be set first, and the folders
// png and tiff must already exist below it. Pixels come from arithmetic on byte positions, with no
// random source, so repeated runs feed the libraries the same samples.
static std::string root;

static void pngSeed(const std::string& name, int bitDepth, int colorType, bool interlaced, bool transparency)
{
    // Seven pixels leave the last byte of a row partly used below 8 bits: 7 bits at depth 1, 14 at
    // depth 2, 28 at depth 4.
    const uint32_t w = 7, h = 5;
    FILE* f = fopen((root + "/png/" + name).c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error handler was passed above, so libpng reports an error by jumping back here. The seed
    // is then abandoned, and whatever had reached the file stays there.
    if (setjmp(png_jmpbuf(png)))
    {
        fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, bitDepth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
    {
        // A full palette makes every bit pattern in the image a valid index, so the pixel fill
        // below needs no range check.
        std::vector<png_color> palette(size_t(1) << bitDepth);
        // The casts wrap modulo 256: entry 7 gets red 280 - 256 = 24.
        for (size_t i = 0; i < palette.size(); ++i)
            palette[i] = { png_byte(i * 40), png_byte(255 - i * 3), png_byte(i * 7) };
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
        if (transparency)
        {
            // Covers entries 0 and 1 only; PNG treats palette entries without an alpha value as
            // opaque. Even depth 1 has two entries, so the count fits.
            png_byte alpha[2] = { 0, 128 };
            png_set_tRNS(png, info, alpha, 2, nullptr);
        }
    }
    else if (transparency)
    {
        // Without a palette, transparency is one colour key: grey 1, or red 1 with green and blue
        // 0. The value 1 fits every bit depth. PNG forbids this chunk for types with an alpha
        // channel, and main never asks for it there.
        png_color_16 c{};
        c.gray = c.red = 1;
        png_set_tRNS(png, info, nullptr, 0, &c);
    }
    // Writes the header, palette and transparency chunks, so they have to be set before this call.
    png_write_info(png, info);
    // Packed size of one row: 1 byte for grey at depth 1, 42 for RGB at depth 16 (7 x 3 x 2).
    const size_t rowBytes = png_get_rowbytes(png, info);
    Bytes image(rowBytes * h);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 29 + i / 5);
    std::vector<png_bytep> rows(h);
    for (uint32_t r = 0; r < h; ++r)
        rows[r] = image.data() + r * rowBytes;
    // Takes full-size rows even for Adam7; libpng picks the pixels of each pass itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

struct TiffSeed
{
    const char* name;
    uint16_t bits, spp, photometric, sampleFormat, compression;
    // Otherwise the TIFF ExtraSamples value: 0 unspecified, 1 associated alpha, 2 unassociated
    // alpha.
    int extra; // -1: no tag
    bool tiled, separate;
    // 0 writes no tag; otherwise the TIFF value, such as 3 for bottom-right or 4 for bottom-left.
    uint16_t orientation;
};

// Sets all tags before any pixels, because libtiff derives tile and scanline sizes from them.
static void tiffSeed(const TiffSeed& s)
{
    // With 16 x 16 tiles, 20 x 18 needs a 2 x 2 grid whose right tiles hold 4 image columns and
    // whose lower tiles hold 2 rows; the rest is padding.
    const uint32_t w = s.tiled ? 20 : 8, h = s.tiled ? 18 : 6;
    TIFF* tif = TIFFOpen((root + "/tiff/" + s.name).c_str(), "w");
    if (!tif)
        return;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.spp);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, s.sampleFormat);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (s.orientation)
        TIFFSetField(tif, TIFFTAG_ORIENTATION, s.orientation);
    if (s.extra >= 0)
    {
        uint16_t e = uint16_t(s.extra);
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &e);
    }
    std::vector<uint16_t> map;
    if (s.photometric == PHOTOMETRIC_PALETTE)
    {
        // libtiff expects 2^bits entries for each of red, green and blue, stored here one after
        // another: 48 values for 4 bits.
        const size_t n = size_t(1) << s.bits;
        map.resize(3 * n);
        for (size_t i = 0; i < map.size(); ++i)
            map[i] = uint16_t(i * 4099);
        TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
    }
    // Lets the loop below supply plain RGB, which libtiff converts to YCbCr. The tag belongs to
    // the JPEG codec, so the compression must be set first, and it affects the scanline size read
    // later.
    if (s.compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    if (s.tiled)
    {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    }
    else
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, s.compression == COMPRESSION_JPEG ? 8 : 2);
    // Separate planes are written one after another, each with its own tiles or lines; interleaved
    // samples need one pass.
    const int planes = s.separate ? s.spp : 1;
    if (s.tiled)
    {
        Bytes tile(size_t(TIFFTileSize(tif)));
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < h; y += 16)
                for (uint32_t x = 0; x < w; x += 16)
                {
                    // Position and plane shift the ramp: the tile at 16, 16 of plane 1 starts at
                    // 33. Float tiles keep these raw bytes as their bit patterns.
                    for (size_t i = 0; i < tile.size(); ++i)
                        tile[i] = uint8_t(i * 13 + x + y + p);
                    TIFFWriteTile(tif, tile.data(), x, y, 0, uint16_t(p));
                }
    }
    else
    {
        Bytes line(size_t(TIFFScanlineSize(tif)));
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < h; ++y)
            {
                for (size_t i = 0; i < line.size(); ++i)
                    line[i] = uint8_t(i * 37 + y * 11 + p);
                // Replaces the byte ramp with floats from 0 to 1 in ninths: sample 12 of row 3
                // gives 15 % 10 = 5, so 5/9.
                if (s.sampleFormat == SAMPLEFORMAT_IEEEFP)
                    for (size_t i = 0; i + 4 <= line.size(); i += 4)
                    {
                        const float v = float((i / 4 + y) % 10) / 9.0f;
                        std::memcpy(&line[i], &v, 4);
                    }
                // Rows go in ascending order within a plane, as compressed strips cannot be
                // written at random.
                TIFFWriteScanline(tif, line.data(), y, uint16_t(p));
            }
    }
    // Flushes the last strip and writes the directory, without which the file cannot be read.
    TIFFClose(tif);
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    root = argv[1];
    pngSeed("grey1.png", 1, PNG_COLOR_TYPE_GRAY, false, false);
    pngSeed("grey2.png", 2, PNG_COLOR_TYPE_GRAY, false, false);
    pngSeed("grey4_trns.png", 4, PNG_COLOR_TYPE_GRAY, false, true);
    pngSeed("grey8.png", 8, PNG_COLOR_TYPE_GRAY, false, false);
    pngSeed("grey8_trns.png", 8, PNG_COLOR_TYPE_GRAY, false, true);
    pngSeed("grey16_trns.png", 16, PNG_COLOR_TYPE_GRAY, false, true);
    pngSeed("greyalpha8.png", 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, false);
    pngSeed("greyalpha16.png", 16, PNG_COLOR_TYPE_GRAY_ALPHA, false, false);
    pngSeed("rgb8.png", 8, PNG_COLOR_TYPE_RGB, false, false);
    pngSeed("rgb16_trns.png", 16, PNG_COLOR_TYPE_RGB, false, true);
    pngSeed("rgba8_interlaced.png", 8, PNG_COLOR_TYPE_RGB_ALPHA, true, false);
    pngSeed("rgba16.png", 16, PNG_COLOR_TYPE_RGB_ALPHA, false, false);
    pngSeed("palette1.png", 1, PNG_COLOR_TYPE_PALETTE, false, false);
    pngSeed("palette2_trns.png", 2, PNG_COLOR_TYPE_PALETTE, false, true);
    // Interlaced too, although the name does not say so.
    pngSeed("palette4.png", 4, PNG_COLOR_TYPE_PALETTE, true, false);
    pngSeed("palette8_trns.png", 8, PNG_COLOR_TYPE_PALETTE, false, true);

    const uint16_t U = SAMPLEFORMAT_UINT, F = SAMPLEFORMAT_IEEEFP;
    // Columns follow the member order of TiffSeed. The CMYK row has four samples but no extra one,
    // since all four are inks.
    const TiffSeed tiffs[] = {
        { "rgb8.tif", 8, 3, PHOTOMETRIC_RGB, U, COMPRESSION_NONE, -1, false, false, 0 },
        { "rgba8_straight.tif", 8, 4, PHOTOMETRIC_RGB, U, COMPRESSION_LZW, 2, false, false, 0 },
        { "rgba8_planar.tif", 8, 4, PHOTOMETRIC_RGB, U, COMPRESSION_NONE, 1, false, true, 0 },
        { "rgb8_tiled.tif", 8, 3, PHOTOMETRIC_RGB, U, COMPRESSION_ADOBE_DEFLATE, -1, true, false, 0 },
        { "rgb8_bottom.tif", 8, 3, PHOTOMETRIC_RGB, U, COMPRESSION_PACKBITS, -1, false, false, 4 },
        { "ycbcr8_jpeg.tif", 8, 3, PHOTOMETRIC_YCBCR, U, COMPRESSION_JPEG, -1, false, false, 0 },
        { "cmyk8.tif", 8, 4, PHOTOMETRIC_SEPARATED, U, COMPRESSION_NONE, -1, false, false, 0 },
        { "rgb16.tif", 16, 3, PHOTOMETRIC_RGB, U, COMPRESSION_NONE, -1, false, false, 0 },
        { "rgba16_assoc.tif", 16, 4, PHOTOMETRIC_RGB, U, COMPRESSION_LZW, 1, false, false, 0 },
        { "rgba16_tiled_planar.tif", 16, 4, PHOTOMETRIC_RGB, U, COMPRESSION_NONE, 2, true, true, 0 },
        { "rgb16_right.tif", 16, 3, PHOTOMETRIC_RGB, U, COMPRESSION_NONE, -1, false, false, 3 },
        { "rgbf.tif", 32, 3, PHOTOMETRIC_RGB, F, COMPRESSION_NONE, -1, false, false, 0 },
        { "rgbaf_planar.tif", 32, 4, PHOTOMETRIC_RGB, F, COMPRESSION_ADOBE_DEFLATE, 0, false, true, 0 },
        { "grey8_white.tif", 8, 1, PHOTOMETRIC_MINISWHITE, U, COMPRESSION_NONE, -1, false, false, 0 },
        { "greyalpha16.tif", 16, 2, PHOTOMETRIC_MINISBLACK, U, COMPRESSION_NONE, 1, false, false, 0 },
        { "greyf_tiled.tif", 32, 1, PHOTOMETRIC_MINISBLACK, F, COMPRESSION_NONE, -1, true, false, 0 },
        { "grey4.tif", 4, 1, PHOTOMETRIC_MINISBLACK, U, COMPRESSION_NONE, -1, false, false, 0 },
        { "bilevel.tif", 1, 1, PHOTOMETRIC_MINISWHITE, U, COMPRESSION_NONE, -1, false, false, 0 },
        { "bilevel_g4.tif", 1, 1, PHOTOMETRIC_MINISWHITE, U, COMPRESSION_CCITTFAX4, -1, false, false, 0 },
        { "palette4.tif", 4, 1, PHOTOMETRIC_PALETTE, U, COMPRESSION_NONE, -1, false, false, 0 },
        { "palette4_tiled.tif", 4, 1, PHOTOMETRIC_PALETTE, U, COMPRESSION_PACKBITS, -1, true, false, 0 },
        { "palette8.tif", 8, 1, PHOTOMETRIC_PALETTE, U, COMPRESSION_LZW, -1, false, false, 0 },
        { "palette2.tif", 2, 1, PHOTOMETRIC_PALETTE, U, COMPRESSION_NONE, -1, false, false, 0 },
    };
    for (const TiffSeed& s : tiffs)
        tiffSeed(s);
    return 0;
}
