/*
 * Reads and writes PNG through libpng, with one decode and one row writer behind the public entry
 * points. A decode reads the header, sets up transformations to a few pixel layouts, checks the
 * size against the limits and the bytes left in the stream, and only then allocates and reads the
 * rows. Decoded pixels have straight alpha, while Pixels objects are unpremultiplied on their way
 * out. libpng's errors become C++ exceptions that decode and writeRows catch, so callers see
 * false, an empty result or null, with the reason in an ImageStatus when reading.
 */
#include "video/formats/images/png/ZKPNGImageFormat.h"

#include "core/files/ZKFile.h"
#include "core/files/ZKInputStreamFile.h"
#include "core/ZKLogger.h"
#include "gfx/texture/ZKTexture.h"
#include "video/formats/images/ZKMemoryStream.h"
#include "video/formats/pixels/ZKPixels.h"

#include <png.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>

namespace zk {

namespace {

constexpr unsigned char kSignature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };

// Deflate turns at most 1032 bytes into one (a 258-byte match in two bits), so a file whose
// remaining bytes could not hold the claimed pixels even at that rate is cut short; it is refused
// before the image is allocated.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Ancillary chunks (profiles, texts) are never used; no single one may cost more than this.
constexpr size_t kMaxChunkBytes = 8u << 20;

// Shared by the two callbacks of a decode: readCallback gets it as libpng's I/O pointer,
// recordWarning as its error pointer. It must outlive the libpng structures that point to it.
struct ReadContext
{
    std::istream* in = nullptr;
    bool ranOut = false;
    std::string warnings; // libpng names the reason for some errors only in a warning before them
};

void recordWarning(png_structp png, png_const_charp message)
{
    auto* context = static_cast<ReadContext*>(png_get_error_ptr(png));
    // The length is tested before appending, so the text can pass 1024 by one message but a file
    // that warns endlessly cannot grow it without end.
    if (context && message && context->warnings.size() < 1024)
        context->warnings += (context->warnings.empty() ? "" : "; ") + std::string(message);
}

struct WriteContext
{
    std::ostream* out = nullptr;
};

// Owns the read structures; destroys them however the decode ends.
struct ReadStructs
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStructs()
    {
        // The info structure may be missing when its creation failed after the png one succeeded,
        // and libpng takes a null pointer for it.
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct WriteStructs
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~WriteStructs()
    {
        if (png)
            png_destroy_write_struct(&png, info ? &info : nullptr);
    }
};

// What a decode learns from the header after the transformations.
struct Layout
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitDepth = 0;
    uint32_t channels = 0;
    uint32_t bytesPerPixel = 0;
    size_t rowBytes = 0;
    bool hasAlpha = false;
    uint64_t storedBytes = 0; // the pixels as the file stores them, before any transformation
};

void setStatus(ImageStatus* status, ImageResult result, std::string message)
{
    if (status)
        status->set(result, std::move(message));
}

// Bytes left in the stream from its current position; the most a decode can still read.
uint64_t remainingBytes(std::istream& in)
{
    const std::streampos here = in.tellg();
    // UINT64_MAX stands for unknown, for streams that cannot seek; decode then skips its length
    // check.
    if (here == std::streampos(-1))
        return UINT64_MAX;
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    // A failed seek or tell leaves a fail bit that would make the seek back do nothing, so the
    // state is cleared first.
    in.clear();
    in.seekg(here);
    if (end == std::streampos(-1) || end < here)
        return UINT64_MAX;
    return static_cast<uint64_t>(end - here);
}

// Reads the header and sets up the transformations; libpng errors throw out of here.
Layout readHeader(const ReadStructs& s)
{
    png_structp png = s.png;
    png_infop info = s.info;
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;

    Layout layout;
    // Must be read before the update below, which changes the channel count. Rows round up to
    // whole bytes: 10 pixels of 1-bit grey take (10 + 7) / 8 = 2 bytes.
    const uint64_t storedChannels = png_get_channels(png, info);
    layout.storedBytes = (uint64_t(width) * uint64_t(bitDepth) * storedChannels + 7) / 8 * uint64_t(height);

    // Palette indices become 8-bit RGB. With the alpha added further down, a 4-bit palette image
    // ends as 4 channels of 8 bits, 4 bytes a pixel.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparentColour)
    {
        png_set_tRNS_to_alpha(png);
        // Grey with a transparent colour becomes RGBA like grey with alpha: two bytes of grey and
        // alpha would pass for a 16-bit grey image.
        if (colorType == PNG_COLOR_TYPE_GRAY)
            png_set_gray_to_rgb(png);
    }
    else if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_PALETTE)
    {
        // An opaque alpha goes after the colour, so colour images come out with four channels
        // whether or not the file stored alpha.
        png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
    }
    // PNG stores 16-bit samples high byte first; swapping gives little-endian samples in memory.
    // writeRows swaps them back.
    if (bitDepth == 16)
        png_set_swap(png);
    // Needed before the update so that libpng merges the passes of an interlaced image into full
    // rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // The same call as above, now answering for the transformed output instead of the file.
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    layout.width = width;
    layout.height = height;
    layout.bitDepth = static_cast<uint32_t>(bitDepth);
    const uint32_t pixelBits = static_cast<uint32_t>(png_get_channels(png, info)) * layout.bitDepth;
    layout.channels = layout.bitDepth ? pixelBits / layout.bitDepth : 0;
    layout.bytesPerPixel = pixelBits / 8;
    layout.rowBytes = size_t(width) * layout.bytesPerPixel;
    // Describes the output, so an alpha channel added above counts as well as one the file stored.
    layout.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour;
    return layout;
}

// One decode for header queries (out null) and whole images.
bool decode(std::istream& in, Layout& layout, std::vector<uint8_t>* out, ImageStatus* status,
            const ImageLimits& limits)
{
    // Emptied up front, so the early returns below leave no bytes of an earlier image behind.
    if (out)
        out->clear();
    ReadContext context;
    context.in = &in;
    // Declared after the context, so it is destroyed before it, and outside the try, so the
    // structures live until the catch blocks are done.
    ReadStructs s;
    try
    {
        s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, PNGHelpers::errorCallback, recordWarning);
        if (!s.png || !(s.info = png_create_info_struct(s.png)))
        {
            setStatus(status, ImageResult::TooLarge, "libpng could not allocate its structures");
            return false;
        }
        png_set_read_fn(s.png, &context, PNGHelpers::readCallback);
        // Has to be set before readHeader, which is where the chunks ahead of the pixels are read.
        png_set_chunk_malloc_max(s.png, kMaxChunkBytes);
        layout = readHeader(s);

        if (layout.bytesPerPixel == 0 || layout.rowBytes == 0)
        {
            setStatus(status, ImageResult::Unsupported, "no whole bytes per pixel");
            return false;
        }
        size_t total = 0;
        // The limits see the transformed size, which is what gets allocated; total comes back as
        // the byte count for out.
        if (!limits.fits(layout.width, layout.height, layout.bytesPerPixel, total))
        {
            setStatus(status, ImageResult::TooLarge,
                      std::to_string(layout.width) + "x" + std::to_string(layout.height) + " is beyond the limits");
            return false;
        }
        // Header queries stop here: the size is within the limits, but the pixel data has not been
        // looked at and the stream stays past the header.
        if (!out)
            return true;

        const uint64_t left = remainingBytes(in);
        // A 10000 x 10000 RGBA image stores 400,000,000 bytes, and 400,000,000 / 1032 is 387,596,
        // so fewer bytes left than that cannot hold it. The division rounds down, which lets
        // borderline files through to libpng.
        if (left != UINT64_MAX && layout.storedBytes / kMaxDeflateRatio > left)
        {
            setStatus(status, ImageResult::Truncated, "the file is too short for its image");
            return false;
        }
        out->resize(total);
        // libpng wants pointers to all rows at once, since each pass of an interlaced image
        // returns to rows that earlier passes filled.
        std::vector<png_bytep> rows(layout.height);
        for (uint32_t r = 0; r < layout.height; ++r)
            rows[r] = out->data() + size_t(r) * layout.rowBytes;
        png_read_image(s.png, rows.data());
        // Reads on to the end chunk, so a file cut off after its last pixel row fails too, and the
        // finished pixels are discarded with it.
        png_read_end(s.png, nullptr);
        return true;
    }
    catch (const PNGHelpers::PNGErrorStruct& e)
    {
        // Corrupt unless something more exact is known. Running out of stream is tested first,
        // because the message it raises is only a general read error.
        ImageResult result = ImageResult::Corrupt;
        // The warnings join the text searched below. A huge width, for example, raises the error
        // "Invalid IHDR data", and only the warning before it mentions the user limit.
        const std::string said = e.message + (context.warnings.empty() ? "" : " (" + context.warnings + ")");
        if (context.ranOut)
            result = ImageResult::Truncated;
        else if (said.find("user limit") != std::string::npos || said.find("too large") != std::string::npos)
            result = ImageResult::TooLarge;
        else if (e.message.find("Not enough image data") != std::string::npos)
            result = ImageResult::Truncated;
        setStatus(status, result, said);
    }
    catch (const std::bad_alloc&)
    {
        setStatus(status, ImageResult::TooLarge, "out of memory");
    }
    if (out)
    {
        // The buffer may be full size and partly filled by now; shrinking gives its memory back as
        // well as hiding the contents.
        out->clear();
        out->shrink_to_fit();
    }
    return false;
}

struct WriteLayout
{
    int bitDepth;
    int colorType;
    int sigBits; // 0: no sBIT chunk
};

// The pixel size alone picks the PNG type. Two bytes, which a decode yields for 16-bit grey, has
// no entry and is refused like other sizes.
bool writeLayoutFor(int bytesPerPixel, WriteLayout& layout)
{
    switch (bytesPerPixel)
    {
    case 1: layout = { 8, PNG_COLOR_TYPE_GRAY, 0 }; return true;
    case 3: layout = { 8, PNG_COLOR_TYPE_RGB, 8 }; return true;
    case 4: layout = { 8, PNG_COLOR_TYPE_RGB_ALPHA, 8 }; return true;
    case 8: layout = { 16, PNG_COLOR_TYPE_RGB_ALPHA, 16 }; return true;
    default: return false;
    }
}

// Whether rows of this size and layout can be written from a buffer of available bytes (with
// stride 0 taken as packed rows); nothing is written otherwise.
bool canWrite(size_t width, size_t height, int bytesPerPixel, size_t& stride, size_t available)
{
    WriteLayout layout;
    size_t row = 0, lastRowStart = 0, needed = 0;
    if (!writeLayoutFor(bytesPerPixel, layout) || width == 0 || height == 0 || width > PNG_UINT_31_MAX ||
        height > PNG_UINT_31_MAX || __builtin_mul_overflow(width, size_t(bytesPerPixel), &row))
        return false;
    // Written back through the reference, so callers go on with the real row distance.
    if (stride == 0)
        stride = row;
    // The last row needs no padding after it: 10 x 3 RGBA at stride 64 needs 64 * 2 + 40 = 168
    // bytes, not 192. Each step is checked for overflow, so a huge size cannot wrap round to a
    // small need.
    if (stride < row || __builtin_mul_overflow(stride, height - 1, &lastRowStart) ||
        __builtin_add_overflow(lastRowStart, row, &needed))
        return false;
    return needed <= available;
}

// The one PNG writer. Rows lie stride bytes apart; premultiplied rows are unpremultiplied on a
// one-row copy as they go, so a frame never needs a second frame-sized buffer.
bool writeRows(const uint8_t* rows, size_t width, size_t height, int bytesPerPixel, size_t stride,
               size_t available, bool premultiplied, std::ostream& out)
{
    WriteLayout layout;
    // Also replaces a stride of 0 in the local copy, which the row loop depends on.
    if (!rows || !canWrite(width, height, bytesPerPixel, stride, available) ||
        !writeLayoutFor(bytesPerPixel, layout))
        return false;

    WriteContext context;
    context.out = &out;
    WriteStructs s;
    try
    {
        s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNGHelpers::errorCallback,
                                        PNGHelpers::warningCallback);
        if (!s.png || !(s.info = png_create_info_struct(s.png)))
            return false;
        png_set_write_fn(s.png, &context, PNGHelpers::writeDataCallback, PNGHelpers::flushCallback);
        // One filter (Up) and a fast zlib level: about four times quicker than libpng's adaptive
        // filtering at level 6 on 1080p frames, for files some 15% larger (still smaller than the
        // ffmpeg tool's). Sequences are written at frame rate; nothing reads these choices back.
        png_set_filter(s.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_compression_level(s.png, 3);
        png_set_IHDR(s.png, s.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     layout.bitDepth, layout.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (layout.sigBits)
        {
            // Records how many bits of each channel are significant. Alpha is set only for types
            // that have it.
            png_color_8 bits{};
            bits.red = bits.green = bits.blue = static_cast<png_byte>(layout.sigBits);
            if (layout.colorType == PNG_COLOR_TYPE_RGB_ALPHA)
                bits.alpha = static_cast<png_byte>(layout.sigBits);
            png_set_sBIT(s.png, s.info, &bits);
        }
        png_write_info(s.png, s.info);
        // Requested after the header is written and before the first row, so it applies to the
        // samples alone.
        if (layout.bitDepth == 16)
            png_set_swap(s.png);
        const size_t rowBytes = width * size_t(bytesPerPixel);
        // Stays empty for straight input, whose rows go to libpng directly from the caller's
        // memory.
        std::vector<uint8_t> straight(premultiplied ? rowBytes : 0);
        for (size_t r = 0; r < height; ++r)
        {
            const uint8_t* row = rows + r * stride;
            if (premultiplied)
            {
                std::memcpy(straight.data(), row, rowBytes);
                Pixels::unpremultiply(static_cast<uint16_t>(bytesPerPixel), straight.data(), rowBytes);
                row = straight.data();
            }
            png_write_row(s.png, row);
        }
        png_write_end(s.png, nullptr);
        // Flushing before the test brings out errors that buffering in the stream would still
        // hide.
        out.flush();
        return out.good();
    }
    catch (const PNGHelpers::PNGErrorStruct&)
    {
        // Bytes sent before the failure stay in the stream, so false does not mean that nothing
        // was written.
        return false;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

// The true marks the rows as premultiplied; PNG stores straight alpha, so they are converted on
// the way.
bool writeImage(const Pixels& pixels, std::ostream& out)
{
    return writeRows(pixels.getData(), pixels.getWidth(), pixels.getHeight(), pixels.getBPP(), pixels.getStride(),
                     pixels.getDataSize(), true, out);
}

// Opens the file only for a write that can happen, so a refused layout creates no file.
bool writeFile(const File& file, const std::function<bool(std::ostream&)>& write)
{
    // The layout check is left to the callers: both of them run canWrite before they come here.
    std::ofstream out = file.createStandardOutputStream(true);
    if (!out.is_open())
        return false;
    const bool written = write(out);
    // Closing writes out the last buffered bytes and sets the fail bit when that fails, so the
    // result is taken only afterwards.
    out.close();
    return written && !out.fail();
}

} // namespace

namespace PNGHelpers {

// libpng expects exactly length bytes or an error. The flag is set before png_error, which does
// not return, so that decode can tell a short stream from damaged data.
void readCallback(png_struct_def* png, unsigned char* data, size_t length)
{
    auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
    context->in->read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(length));
    if (static_cast<size_t>(context->in->gcount()) != length)
    {
        context->ranOut = true;
        png_error(png, "Read Error");
    }
}

void writeDataCallback(png_struct_def* png, unsigned char* data, size_t length)
{
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    context->out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    if (!context->out->good())
        png_error(png, "Write Error");
}

void flushCallback(png_struct_def* png)
{
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    context->out->flush();
}

// libpng requires that an error handler never returns. Throwing unwinds to the catch in decode or
// writeRows, which takes the place of the usual setjmp and longjmp.
void errorCallback(png_struct_def*, const char* message)
{
    throw PNGErrorStruct{ message ? message : "" };
}

// Used for writing only. Being installed at all keeps libpng from printing warnings to stderr, its
// default.
void warningCallback(png_struct_def*, const char*)
{
}

} // namespace PNGHelpers

// Takes straight-alpha rows and writes them as they are. The buffer's size is unknown here, so
// SIZE_MAX switches off that check and the caller must own stride * (height - 1) plus one row of
// bytes.
bool writePixelsToStream(const void* rows, size_t width, size_t height, int bytesPerPixel, std::ostream& out,
                         size_t stride)
{
    return writeRows(static_cast<const uint8_t*>(rows), width, height, bytesPerPixel, stride, SIZE_MAX, false, out);
}

bool PNGImageFormat::validate(std::istream& in)
{
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const bool ok = in.gcount() == static_cast<std::streamsize>(sizeof head) && std::memcmp(head, kSignature, 8) == 0;
    // A short read sets the end and fail bits, which must go before the seek. The stream ends at
    // its very beginning, not at the position it came in with.
    in.clear();
    in.seekg(0);
    return ok;
}

bool PNGImageFormat::decodeHeader(std::istream& in, uint32_t& width, uint32_t& height, size_t& rowBytes,
                                  uint32_t& channels, bool& hasAlpha, ImageStatus* status, const ImageLimits& limits)
{
    Layout layout;
    // The outputs are assigned only after success, so a refused header leaves the caller's
    // variables unchanged.
    if (!decode(in, layout, nullptr, status, limits))
        return false;
    width = layout.width;
    height = layout.height;
    rowBytes = layout.rowBytes;
    channels = layout.channels;
    hasAlpha = layout.hasAlpha;
    setStatus(status, ImageResult::Ok, {});
    return true;
}

bool PNGImageFormat::decodeImage(std::istream& in, uint32_t& width, uint32_t& height, size_t& rowBytes,
                                 uint32_t& bytesPerPixel, bool& hasAlpha, std::vector<uint8_t>& out,
                                 ImageStatus* status, const ImageLimits& limits)
{
    Layout layout;
    if (!decode(in, layout, &out, status, limits))
        return false;
    width = layout.width;
    height = layout.height;
    rowBytes = layout.rowBytes;
    bytesPerPixel = layout.bytesPerPixel;
    hasAlpha = layout.hasAlpha;
    setStatus(status, ImageResult::Ok, {});
    return true;
}

// The same as decodeImage, since decode never premultiplies.
bool PNGImageFormat::decodeImageStraight(std::istream& in, uint32_t& width, uint32_t& height, size_t& rowBytes,
                                         uint32_t& bytesPerPixel, bool& hasAlpha, std::vector<uint8_t>& out,
                                         ImageStatus* status, const ImageLimits& limits)
{
    return decodeImage(in, width, height, rowBytes, bytesPerPixel, hasAlpha, out, status, limits);
}

std::vector<uint8_t> PNGImageFormat::imageFromMemory(const void* data, int size, uint32_t& width, uint32_t& height,
                                                     uint32_t& bytesPerPixel, ImageStatus* status,
                                                     const ImageLimits& limits)
{
    std::vector<uint8_t> out;
    if (!data || size <= 0)
    {
        setStatus(status, ImageResult::NotThisFormat, "no data");
        return out;
    }
    MemoryInputStream probe(data, static_cast<size_t>(size));
    if (!validate(probe))
    {
        setStatus(status, ImageResult::NotThisFormat, "no PNG signature");
        return out;
    }
    // A fresh stream over the same bytes, starting at the signature again, which libpng reads for
    // itself.
    MemoryInputStream in(data, static_cast<size_t>(size));
    // Decoding into locals keeps the caller's width, height and pixel size untouched on failure,
    // when the returned vector is empty.
    uint32_t w = 0, h = 0, bpp = 0;
    size_t rowBytes = 0;
    bool hasAlpha = false;
    if (!decodeImage(in, w, h, rowBytes, bpp, hasAlpha, out, status, limits))
        return out;
    width = w;
    height = h;
    bytesPerPixel = bpp;
    return out;
}

Pixels* PNGImageFormat::pixelsFromMemory(const void* data, int size, ImageStatus* status, const ImageLimits& limits)
{
    uint32_t width = 0, height = 0, bpp = 0;
    std::vector<uint8_t> bytes = imageFromMemory(data, size, width, height, bpp, status, limits);
    // Empty can only mean failure, because decode refuses images whose rows have no bytes.
    if (bytes.empty())
        return nullptr;
    return Pixels::fromStraightData(width, height, static_cast<uint16_t>(bpp), std::move(bytes));
}

Pixels* PNGImageFormat::pixelsFromFile(const File& file, ImageStatus* status, const ImageLimits& limits)
{
    std::unique_ptr<InputStreamFile> stream(file.createInputStream(true));
    if (!stream)
    {
        debugPrint("ImageUtils::imageFromFile: Could not open file %s\n", file.getFullPath().c_str());
        setStatus(status, ImageResult::CannotOpen, "could not open " + file.getFullPath());
        return nullptr;
    }
    const uint64_t size = stream->getTotalSize();
    if (size == 0)
    {
        debugPrint("ImageUtils::imageFromFile: FileSize is zero %s\n", file.getFullPath().c_str());
        setStatus(status, ImageResult::CannotOpen, "empty file " + file.getFullPath());
        return nullptr;
    }
    // pixelsFromMemory takes the length as an int, so larger files stop here. The byte limit for
    // images is applied to the file as well, before its buffer is allocated.
    if (size > uint64_t(INT_MAX) || size > limits.maxBytes)
    {
        setStatus(status, ImageResult::TooLarge, "file of " + std::to_string(size) + " bytes");
        return nullptr;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A short read refuses the file instead of decoding a buffer whose tail is still zeros.
    if (stream->readBytes(bytes.data(), size) != size)
    {
        setStatus(status, ImageResult::CannotOpen, "could not read " + file.getFullPath());
        return nullptr;
    }
    return pixelsFromMemory(bytes.data(), static_cast<int>(size), status, limits);
}

bool PNGImageFormat::writePixelsToStream(const Pixels& pixels, std::ostream& out)
{
    return writeImage(pixels, out);
}

std::vector<uint8_t> PNGImageFormat::writePixelsToPng(const Pixels& pixels)
{
    std::ostringstream out(std::ios::out | std::ios::binary);
    // A write that failed partway may have left bytes in the stream; they are dropped and the
    // result is empty.
    if (!writeImage(pixels, out))
        return {};
    const std::string bytes = out.str();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

bool PNGImageFormat::writePixelsToPng(const File& file, const Pixels& pixels)
{
    // A copy, because canWrite may change it; writeImage fetches the stride again for itself.
    size_t stride = pixels.getStride();
    if (!pixels.getData() ||
        !canWrite(pixels.getWidth(), pixels.getHeight(), pixels.getBPP(), stride, pixels.getDataSize()))
        return false;
    return writeFile(file, [&](std::ostream& out) { return writeImage(pixels, out); });
}

bool PNGImageFormat::writeToPng(const File& file, int width, int height, int bytesPerPixel, const void* data,
                                size_t stride)
{
    // Turns a stride of 0 into the packed row size, and the lambda below captures that updated
    // value.
    if (!data || width <= 0 || height <= 0 || !canWrite(size_t(width), size_t(height), bytesPerPixel, stride, SIZE_MAX))
        return false;
    return writeFile(file, [&](std::ostream& out) {
        // The zk:: is needed: inside the class the plain name finds the member that takes a Pixels
        // and hides the free function.
        return zk::writePixelsToStream(data, size_t(width), size_t(height), bytesPerPixel, out, stride);
    });
}

bool PNGImageFormat::writeTextureToPng(Renderer& renderer, const File& file, const Texture& texture,
                                       bool wholeHardwareTexture)
{
    if (!texture.isValid())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "writeTextureToPng", 0,
                 "Cannot write texture to png if the texture is not valid.");
        return false;
    }
    // writeToPng stores rows unchanged, so the texture has to be made straight before its pixels
    // are fetched.
    const TextureRef straight = Texture::unpremulitply(renderer, texture);
    if (!straight)
        return false;
    const int64_t internal = straight->getFormat().getInternalFormat();
    int bytesPerPixel = 0;
    if (internal == Texture::RGB8.getInternalFormat())
        bytesPerPixel = 3;
    else if (internal == Texture::RGBA8.getInternalFormat())
        bytesPerPixel = 4;
    else if (internal == Texture::RGBA16I.getInternalFormat())
        bytesPerPixel = 8;
    else if (internal == Texture::R8.getInternalFormat())
        bytesPerPixel = 1;
    if (bytesPerPixel == 0)
    {
        logPrint(DEBUG, "Unsupported texture format!");
        return false;
    }
    const std::vector<uint8_t> all = straight->getPixels();
    const size_t hardwareWidth = straight->getHardwareWidth();
    const size_t hardwareHeight = straight->getHardwareHeight();
    const size_t width = straight->getWidth();
    const size_t height = straight->getHeight();
    // Assumes that getPixels leaves no gap between hardware rows.
    const size_t hardwareRow = hardwareWidth * size_t(bytesPerPixel);
    // writeToPng cannot check the size of a raw pointer, so it is done here, together with the
    // logical size lying inside the hardware size.
    if (all.size() < hardwareRow * hardwareHeight || width > hardwareWidth || height > hardwareHeight)
        return false;
    if (wholeHardwareTexture)
        return writeToPng(file, int(hardwareWidth), int(hardwareHeight), bytesPerPixel, all.data());
    // The logical rectangle at the hardware row stride.
    return writeToPng(file, int(width), int(height), bytesPerPixel, all.data(), hardwareRow);
}

// Must list the same formats as the chain in writeTextureToPng, or the answer here and the outcome
// there would differ.
bool PNGImageFormat::isFormatSupportedForPngWriting(const TextureFormat& format)
{
    const int64_t internal = format.getInternalFormat();
    return internal == Texture::RGB8.getInternalFormat() || internal == Texture::RGBA8.getInternalFormat() ||
           internal == Texture::RGBA16I.getInternalFormat() || internal == Texture::R8.getInternalFormat();
}

} // namespace zk
