/*
 * Opens TIFFs from files or caller memory through libtiff's client callbacks and turns them into
 * four interleaved samples per pixel. describe reads the header, refuses what the limits or the
 * stored data cannot support, and picks one of two paths: libtiff's own RGBA reader, or raw
 * samples that a class chosen by loadFrom converts. The image object takes over the TIFFHandle and
 * decodes only when asked, so the handle and the memory behind it must last until then. The
 * result, or the failure, is remembered until releaseDecompressed hands the bytes over. pixelsFrom
 * drives all this for callers that want zk::Pixels.
 */
#include "video/formats/images/tiff/ZKTIFFImageFormat.h"

#include "core/files/ZKFile.h"
#include "core/files/ZKInputStreamFile.h"
#include "core/ZKLogger.h"
#include "video/formats/pixels/ZKPixelSamples.h"
#include "video/formats/pixels/ZKPixels.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>

namespace zk {

// The open file and the bytes it reads: caller memory (read in place and offered to libtiff as a
// mapping) or a file stream. libtiff's error messages are kept for the status.
struct TIFFHandle
{
    TIFF* tif = nullptr;
    // Not owned. The caller's buffer must outlive the handle and the image object holding it,
    // because strips are read only when decoding is asked for.
    const uint8_t* memory = nullptr;
    uint64_t size = 0;
    // Kept for both sources: it is the read offset into memory, and for a file it is the base for
    // SEEK_CUR.
    uint64_t position = 0;
    std::unique_ptr<InputStreamFile> file;
    std::string error;

    // TIFFClose runs in the destructor body, before the members are destroyed, so callbacks made
    // while closing still find the stream and the memory pointer.
    ~TIFFHandle()
    {
        if (tif)
            TIFFClose(tif);
    }
};

namespace {

void setStatus(ImageStatus* status, ImageResult result, std::string message)
{
    if (status)
        status->set(result, std::move(message));
}

// libtiff's process-wide handlers print to stderr; every handle gets its own handlers instead.
// Switched off once, so that concurrent loads do not race on the globals.
void silenceGlobalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        TIFFSetErrorHandlerExt(nullptr);
        TIFFSetWarningHandlerExt(nullptr);
    });
}

// Only the first message is kept, since later ones tend to be consequences of it. The non-zero
// return tells libtiff that the message is dealt with, so it does not go on to the global handler.
int keepFirstError(TIFF*, void* user, const char* module, const char* format, va_list args)
{
    auto* handle = static_cast<TIFFHandle*>(user);
    if (handle && handle->error.empty())
    {
        // vsnprintf cuts longer messages to 511 characters and the terminator.
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        handle->error = module && *module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

tmsize_t readProc(thandle_t user, void* buffer, tmsize_t length)
{
    auto* h = static_cast<TIFFHandle*>(user);
    if (length <= 0)
        return 0;
    if (h->file)
    {
        const uint64_t got = h->file->readBytes(buffer, static_cast<uint64_t>(length));
        // Advances by what the stream delivered, not by what was asked, so that a later SEEK_CUR
        // starts from the real offset.
        h->position += got;
        return static_cast<tmsize_t>(got);
    }
    if (h->position >= h->size)
        return 0;
    // With 100 bytes in memory and the position at 90, a request for 20 copies 10; the next one
    // returns 0, which libtiff takes as the end of the data.
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(length), h->size - h->position);
    std::memcpy(buffer, h->memory + h->position, static_cast<size_t>(n));
    h->position += n;
    return static_cast<tmsize_t>(n);
}

// The file is opened with mode "r", but libtiff still wants a write callback; this one reports
// that no byte was written.
tmsize_t writeProc(thandle_t, void*, tmsize_t)
{
    return 0;
}

toff_t seekProc(thandle_t user, toff_t offset, int whence)
{
    auto* h = static_cast<TIFFHandle*>(user);
    uint64_t base = 0;
    switch (whence)
    {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = h->position; break;
    case SEEK_END: base = h->size; break;
    default: return static_cast<toff_t>(-1);
    }
    // Wraps like the platform's signed offsets do for a backwards step.
    const uint64_t target = base + offset;
    // A step of -20 arrives as 2^64 - 20: from position 100 the sum wraps to 80, as wanted. From
    // position 10 it wraps to 2^64 - 10, which is above the signed maximum and so is refused as a
    // seek before the start.
    if (target > uint64_t(std::numeric_limits<int64_t>::max()))
        return static_cast<toff_t>(-1);
    // The stream moves first and position follows only on success, so a failed seek leaves
    // position as it was. A target beyond the end of memory is accepted here; readProc then
    // returns 0.
    if (h->file && h->file->setPosition(target) != 0)
        return static_cast<toff_t>(-1);
    h->position = target;
    return target;
}

// Nothing is closed here: the stream belongs to TIFFHandle, which destroys it after TIFFClose has
// returned, and the memory belongs to the caller.
int closeProc(thandle_t)
{
    return 0;
}

toff_t sizeProc(thandle_t user)
{
    return static_cast<TIFFHandle*>(user)->size;
}

// Returning 0 for a file makes libtiff fall back to readProc and seekProc. For memory it gets the
// caller's bytes directly, which saves a copy; the const_cast is needed only by the callback's
// signature, as the file is opened for reading.
int mapProc(thandle_t user, void** base, toff_t* size)
{
    auto* h = static_cast<TIFFHandle*>(user);
    if (!h->memory)
        return 0;
    *base = const_cast<uint8_t*>(h->memory);
    *size = h->size;
    return 1;
}

// The mapping is the caller's own buffer, so there is nothing to release.
void unmapProc(thandle_t, void*, toff_t)
{
}

// Takes over the handle and gives it back with tif set, or returns null with the status filled.
// libtiff keeps the raw pointer from h.get() for its callbacks; that pointer stays valid as the
// unique_ptr is moved on, because the TIFFHandle object itself stays where it is.
std::unique_ptr<TIFFHandle> open(std::unique_ptr<TIFFHandle> h, const std::string& name, ImageStatus* status,
                                 const ImageLimits& limits)
{
    silenceGlobalHandlers();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
    {
        setStatus(status, ImageResult::TooLarge, "out of memory");
        return nullptr;
    }
    // Clamped because tmsize_t is signed: a larger 64-bit limit would turn negative in the cast
    // below.
    const uint64_t maxAlloc = std::min<uint64_t>(limits.maxBytes, uint64_t(std::numeric_limits<tmsize_t>::max()));
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(maxAlloc));
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepFirstError, h.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options, ignoreWarning, h.get());
    h->tif = TIFFClientOpenExt(name.c_str(), "r", h.get(), readProc, writeProc, seekProc, closeProc, sizeProc,
                               mapProc, unmapProc, options);
    // libtiff has copied the handlers and the limit out of the options by now, so they can be
    // freed whether or not the open succeeded.
    TIFFOpenOptionsFree(options);
    if (!h->tif)
    {
        // The cause is told from the size and the wording of libtiff's message: a classic TIFF
        // header alone takes 8 bytes, so less is Truncated. A message that matches none of these
        // texts stays Corrupt, so new wording in libtiff would change the result reported here.
        ImageResult result = ImageResult::Corrupt;
        if (h->size < 8 || h->error.find("Cannot read TIFF header") != std::string::npos)
            result = ImageResult::Truncated;
        else if (h->error.find("Not a TIFF") != std::string::npos ||
                 h->error.find("magic number") != std::string::npos)
            result = ImageResult::NotThisFormat;
        setStatus(status, result, h->error.empty() ? "libtiff could not open the file" : h->error);
        return nullptr;
    }
    return h;
}

std::unique_ptr<TIFFHandle> openFile(const File& file, ImageStatus* status, const ImageLimits& limits)
{
    auto h = std::make_unique<TIFFHandle>();
    h->file.reset(file.createInputStream(true));
    if (!h->file)
    {
        setStatus(status, ImageResult::CannotOpen, "could not open " + file.getFullPath());
        return nullptr;
    }
    h->size = h->file->getTotalSize();
    if (h->size == 0)
    {
        setStatus(status, ImageResult::CannotOpen, "empty file " + file.getFullPath());
        return nullptr;
    }
    return open(std::move(h), file.getFullPath(), status, limits);
}

// An empty buffer is reported as NotThisFormat, whereas openFile reports an empty file as
// CannotOpen. In both cases the null handle passes through loadFrom and infoFrom, which leave the
// status as set here.
std::unique_ptr<TIFFHandle> openMemory(const void* data, size_t size, ImageStatus* status, const ImageLimits& limits)
{
    if (!data || size == 0)
    {
        setStatus(status, ImageResult::NotThisFormat, "no data");
        return nullptr;
    }
    auto h = std::make_unique<TIFFHandle>();
    h->memory = static_cast<const uint8_t*>(data);
    h->size = size;
    return open(std::move(h), "memory", status, limits);
}

bool isPowerOfTwoDepth(uint16_t bits)
{
    return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16;
}

bool checkStoredData(TIFFHandle& h, const TIFFDescription& d, bool& reachesPastEnd, ImageStatus& status);

// Reads the header and decides how (and whether) the image is decoded.
bool describe(TIFFHandle& h, TIFFDescription& d, ImageStatus* status, const ImageLimits& limits)
{
    TIFF* tif = h.tif;
    uint16_t planar = PLANARCONFIG_CONTIG, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &d.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &d.height);
    // The Defaulted getters fill in the TIFF defaults when a tag is absent: 1 bit, 1 sample,
    // unsigned integers, one interleaved plane.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &d.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &d.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &d.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    // Photometric has no default in TIFF, and 0 is itself a real value (white is zero). Its
    // absence is therefore kept in a flag of its own, which the palette, colour and grey tests
    // consult.
    d.hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) == 1;
    d.photometric = d.hasPhotometric ? photometric : 0;
    d.separatePlanes = planar == PLANARCONFIG_SEPARATE;
    d.tiled = TIFFIsTiled(tif) != 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &d.orientation);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    // The array belongs to libtiff, so only its count and first entry are copied. Further extra
    // samples are counted but their types are not looked at.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extraCount > 0 && extra)
    {
        d.hasExtraSamples = true;
        d.extraSampleCount = extraCount;
        d.firstExtraSample = extra[0];
    }

    const std::string size = std::to_string(d.width) + "x" + std::to_string(d.height);
    if (d.width == 0 || d.height == 0 || d.samplesPerPixel == 0 || d.bitsPerSample == 0)
    {
        setStatus(status, ImageResult::Corrupt, "empty image " + size);
        return false;
    }
    // Before the strips are looked at or anything is allocated: a few kilobytes may declare any size.
    if (!limits.fitsPixels(d.width, d.height))
    {
        setStatus(status, ImageResult::TooLarge, size + " is beyond the limits");
        return false;
    }

    const uint16_t bits = d.bitsPerSample;
    const bool palette = d.hasPhotometric && d.photometric == PHOTOMETRIC_PALETTE;
    if (palette)
    {
        if (bits > 16 || !isPowerOfTwoDepth(bits))
        {
            setStatus(status, ImageResult::Unsupported, "palette indices of " + std::to_string(bits) + " bits");
            return false;
        }
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue)
        {
            setStatus(status, ImageResult::Corrupt, "palette image without a colour map");
            return false;
        }
        // Colour map entries are 16 bits wide whatever the index depth, so each pixel becomes four
        // uint16 samples.
        d.bytesPerPixel = 8;
    }
    else if (bits % 8 != 0)
    {
        // Grey or colour samples that do not fill whole bytes, such as 1 or 4 bits, go to
        // libtiff's reader, which delivers 8-bit RGBA. Whether it takes the particular depth is
        // settled by TIFFRGBAImageOK below.
        d.rgbaReader = true;
        d.bytesPerPixel = 4;
    }
    else
    {
        const bool isFloat = d.sampleFormat == SAMPLEFORMAT_IEEEFP;
        // What passes is 8 or 16 bits not marked as floating-point, and 32 bits marked as
        // floating-point. loadFrom relies on this when it picks float from the bit count alone.
        if (bits > 32 || bits == 24 || (isFloat && bits != 32) || (bits == 32 && !isFloat))
        {
            setStatus(status, ImageResult::Unsupported,
                      std::to_string(bits) + "-bit " + (isFloat ? "floating-point" : "integer") + " samples");
            return false;
        }
        const bool colour = d.hasPhotometric && d.photometric >= PHOTOMETRIC_RGB;
        // At 8 bits, three or more samples go to libtiff's reader, which also converts colour
        // models such as YCbCr and CMYK. Colour that stays on the sample path is thus 16 or 32
        // bits deep and needs at least three samples for TIFFRGBImage.
        if (bits == 8 && d.samplesPerPixel > 2)
            d.rgbaReader = true;
        else if (colour && d.samplesPerPixel < 3)
        {
            setStatus(status, ImageResult::Unsupported,
                      "colour image with " + std::to_string(d.samplesPerPixel) + " samples per pixel");
            return false;
        }
        // Four samples of the stored width: 4 bytes at 8 bits, 8 at 16 bits and 16 for floats.
        d.bytesPerPixel = 4u * (bits / 8u);
    }

    if (d.rgbaReader)
    {
        char message[1024] = "";
        if (!TIFFRGBAImageOK(tif, message))
        {
            setStatus(status, ImageResult::Unsupported, message);
            return false;
        }
    }
    size_t bytes = 0;
    if (!limits.fits(d.width, d.height, d.bytesPerPixel, bytes))
    {
        setStatus(status, ImageResult::TooLarge, size + " is beyond the limits");
        return false;
    }
    // readSamples holds every stored sample in a second buffer, which can be larger than the
    // result: six 16-bit samples take 12 bytes per pixel against 8 decoded. Depths below 8 bits
    // count a whole byte per sample, as they are unpacked.
    if (!d.rgbaReader)
    {
        const uint64_t sampleBytes = bits >= 8 ? bits / 8u : 1u;
        if (!limits.fits(d.width, d.height, uint64_t(d.samplesPerPixel) * sampleBytes, bytes))
        {
            setStatus(status, ImageResult::TooLarge, size + " with " + std::to_string(d.samplesPerPixel) +
                                                         " samples per pixel is beyond the limits");
            return false;
        }
    }
    // Strips or tiles too short for the declared size are refused with the header, so no reader
    // opens the file.
    bool pastEnd = false;
    // A local status, because the caller's may be null and the message still gets the image size
    // put in front.
    ImageStatus stored;
    if (!checkStoredData(h, d, pastEnd, stored))
    {
        setStatus(status, stored.result, size + ": " + stored.message);
        return false;
    }
    return true;
}

// The largest number of bytes one stored byte may decode to, by compression; 0 when unbounded or
// not known (JPEG, fax, LZMA and the rest: only the limits bound them).
uint64_t maxExpansion(uint16_t compression)
{
    switch (compression)
    {
    case COMPRESSION_NONE: return 1;
    case COMPRESSION_PACKBITS: return 64;     // two bytes repeat one 128 times
    case COMPRESSION_LZW: return 4096;        // no code stands for a longer string
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;    // a 258-byte match in two bits
    default: return 0;
    }
}

// The value that means opaque alpha or full white: 1.0 for float, 255 for uint8_t, 65535 for
// uint16_t.
template <typename T>
constexpr T fullScale()
{
    if constexpr (std::is_floating_point_v<T>)
        return T(1);
    else
        return std::numeric_limits<T>::max();
}

} // namespace

// Relies on a description that describe has accepted: the product of width, height and
// bytesPerPixel was put to the limits there. An image of 100 x 50 at 8 bytes per pixel gets rows
// of 800 bytes and 40000 in total.
TIFFImageBase::TIFFImageBase(std::unique_ptr<TIFFHandle> h, const TIFFDescription& d, const ImageLimits& l)
    : handle(std::move(h)), description(d), limits(l)
{
    if (handle && handle->tif)
    {
        const tmsize_t line = TIFFScanlineSize(handle->tif);
        scanlineSize = line > 0 ? static_cast<size_t>(line) : 0;
    }
    rowBytes = size_t(description.width) * description.bytesPerPixel;
    totalBytes = rowBytes * description.height;
}

// Defined here because destroying a unique_ptr to TIFFHandle needs the complete type, which exists
// only in this file.
TIFFImageBase::~TIFFImageBase() = default;

bool TIFFImageBase::isValid() const
{
    return handle && handle->tif && totalBytes > 0;
}

// known separates an unrecognised value from a real answer, since ALPHA_NONE is returned for it as
// well. The general getAlphaType logs that case; the greyscale one ignores the flag.
uint32_t TIFFImageBase::alphaTypeOfExtraSample(uint16_t value, bool& known) const
{
    known = true;
    switch (value)
    {
    case EXTRASAMPLE_UNSPECIFIED: return ALPHA_STRAIGHT;
    case EXTRASAMPLE_ASSOCALPHA: return ALPHA_PREMULTIPLIED;
    // libtiff's RGBA reader premultiplies straight alpha; the sample paths deliver it as stored.
    case EXTRASAMPLE_UNASSALPHA: return description.rgbaReader ? ALPHA_PREMULTIPLIED : ALPHA_STRAIGHT;
    default: known = false; return ALPHA_NONE;
    }
}

uint32_t TIFFImageBase::getAlphaType() const
{
    if (description.samplesPerPixel < 4)
        return ALPHA_NONE;
    // The extra samples must be exactly those beyond the three colour ones: five samples need a
    // count of 2. Only then is the first extra sample the fourth one, whose type decides.
    if (!description.hasExtraSamples || description.extraSampleCount != description.samplesPerPixel - 3)
    {
        logPrint(WARNING, "Tiff file doesn't describe extra channels' type, assuming it's an alpha channel.");
        return ALPHA_STRAIGHT;
    }
    bool known = false;
    const uint32_t type = alphaTypeOfExtraSample(description.firstExtraSample, known);
    if (!known)
        ZK_LOG_ESCAPE("getAlphaType", "Unknown extra channel type encountered in tiff file, defaulting to no alpha");
    return type;
}

// Returns a copy and keeps the decoded image, so a later call costs no second decoding;
// releaseDecompressed gives the buffer away instead.
std::vector<uint8_t> TIFFImageBase::decompressToBytes()
{
    if (!decodeOnce())
        return {};
    return decoded;
}

std::vector<uint8_t> TIFFImageBase::releaseDecompressed()
{
    if (!decodeOnce())
        return {};
    std::vector<uint8_t> out;
    // The swap hands over the buffer without copying. Both flags have to be cleared with it:
    // otherwise the next request would report success with an empty buffer, whereas now it decodes
    // again from the handle.
    out.swap(decoded);
    decodeTried = false;
    decodeSucceeded = false;
    return out;
}

// Shared by every way of getting the bytes. A failure is remembered like a success, so repeated
// calls return false at once and the status still names the first cause.
bool TIFFImageBase::decodeOnce()
{
    if (decodeTried)
        return decodeSucceeded;
    decodeTried = true;
    if (!isValid())
    {
        status.set(ImageResult::Corrupt, "no image");
        return false;
    }
    try
    {
        std::vector<uint8_t> out;
        bool ok = false;
        if (description.rgbaReader)
            ok = readThroughRGBAReader(out);
        else
        {
            std::vector<uint8_t> samples;
            ok = readSamples(samples);
            if (ok)
            {
                out.resize(totalBytes);
                convertDecompressedToRGBA(samples.data(), size_t(description.width) * description.height,
                                          out.data());
                // Runs after the conversion, because it swaps whole pixels of bytesPerPixel bytes
                // and the raw samples may have another size. The RGBA reader needs no such step:
                // it is asked for top-left rows itself.
                orientTopLeft(out);
            }
        }
        if (ok)
        {
            decoded = std::move(out);
            decodeSucceeded = true;
            status = ImageStatus();
        }
    }
    catch (const std::bad_alloc&)
    {
        // An image within the limits can still be more than the process can get. The local buffers
        // are freed on the way here, and decoded is left untouched.
        status.set(ImageResult::TooLarge, "out of memory");
    }
    return decodeSucceeded;
}

namespace {

// Whether the strips or tiles can hold the image: none may start past the end, and their bytes at
// the compression's largest expansion must cover the stored image. A short file is refused before
// anything is allocated for it.
bool checkStoredData(TIFFHandle& h, const TIFFDescription& d, bool& reachesPastEnd, ImageStatus& status)
{
    TIFF* tif = h.tif;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const uint32_t count = d.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint64_t held = 0;
    reachesPastEnd = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint64_t offset = TIFFGetStrileOffset(tif, i);
        const uint64_t length = TIFFGetStrileByteCount(tif, i);
        // A strip or tile that starts at or past the end adds nothing to held. An empty one there
        // does not raise the flag either, as it promises no data.
        if (offset >= h.size)
        {
            reachesPastEnd = reachesPastEnd || length > 0;
            continue;
        }
        if (length > h.size - offset)
            reachesPastEnd = true;
        // Counts only bytes that exist: in a file of 1000 bytes, a strip at 900 with a length of
        // 300 adds 100. The flag alone refuses nothing; it lets a later read error be reported as
        // Truncated instead of Corrupt.
        held += std::min(length, h.size - offset);
    }
    uint64_t ratio = maxExpansion(compression);
    // Fax codes spend at least a bit on each row: one stored byte holds at most eight rows.
    if (compression == COMPRESSION_CCITTRLE || compression == COMPRESSION_CCITTRLEW ||
        compression == COMPRESSION_CCITTFAX3 || compression == COMPRESSION_CCITTFAX4)
    {
        // A row of 1728 one-bit pixels takes 216 bytes, so one stored byte may stand for up to
        // 1728 decoded ones. If the product overflows, 0 switches the check off.
        const uint64_t row = uint64_t(TIFFScanlineSize64(tif));
        if (__builtin_mul_overflow(row, uint64_t(8), &ratio))
            ratio = 0;
    }
    uint64_t stored = 0;
    // The decoded size of all rows of one plane; with separate planes there is one such plane for
    // each sample. An overflow is set to the largest value, so that no product that fits in 64
    // bits can cover it.
    const uint64_t plane = TIFFVStripSize64(tif, d.height);
    if (__builtin_mul_overflow(plane, uint64_t(d.separatePlanes ? d.samplesPerPixel : 1), &stored))
        stored = UINT64_MAX;
    uint64_t reach = 0;
    // If held times ratio overflows, it exceeds any 64-bit size and the data passes. Take 40000
    // decoded bytes under LZW: 5 stored bytes reach 20480 and are refused, 10 reach 40960 and
    // pass. Passing means only that the data could suffice; reading it may still fail.
    if (ratio != 0 && (__builtin_mul_overflow(held, ratio, &reach) ? false : reach < stored))
    {
        status.set(ImageResult::Truncated, "the file holds " + std::to_string(held) +
                                               " bytes of image data, too few for " + std::to_string(stored) +
                                               " bytes of image");
        return false;
    }
    return true;
}

// libtiff's own first message is preferred, and the fallback names what was being read.
// reachesPastEnd comes from checkStoredData and only chooses between the two results.
void readFailure(const TIFFHandle& h, bool reachesPastEnd, const std::string& what, ImageStatus& status)
{
    status.set(reachesPastEnd ? ImageResult::Truncated : ImageResult::Corrupt,
               h.error.empty() ? "libtiff could not read " + what : h.error);
}

} // namespace

bool TIFFImageBase::readThroughRGBAReader(std::vector<uint8_t>& out)
{
    TIFF* tif = handle->tif;
    bool pastEnd = false;
    if (!checkStoredData(*handle, description, pastEnd, status))
        return false;
    char message[1024] = "";
    TIFFRGBAImage image;
    // Stop on the first unreadable strip or tile: a partly zero image is not an image.
    if (!TIFFRGBAImageBegin(&image, tif, 1, message))
    {
        status.set(ImageResult::Unsupported, message);
        return false;
    }
    // Has to be set between Begin and Get: Begin presets a bottom-left origin, which would deliver
    // the rows upside down.
    image.req_orientation = ORIENTATION_TOPLEFT;
    out.resize(totalBytes);
    // The raster holds one 32-bit word per pixel. That fits totalBytes because describe sets
    // bytesPerPixel to 4 whenever it chooses this path.
    const int ok = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(out.data()), description.width,
                                    description.height);
    // Called before the result is looked at, so that libtiff's working buffers are freed on
    // failure too.
    TIFFRGBAImageEnd(&image);
    if (!ok)
    {
        readFailure(*handle, pastEnd, "the image", status);
        out.clear();
        return false;
    }
    // libtiff packs R in the low byte of each 32-bit word.
    if constexpr (std::endian::native == std::endian::big)
        for (size_t i = 0; i + 4 <= out.size(); i += 4)
            std::reverse(out.begin() + i, out.begin() + i + 4);
    return true;
}

// Fills samples with all stored samples, pixel by pixel and row by row, whether the file holds
// strips or tiles, one plane or several. Samples of 8 bits and more keep their width, in host byte
// order as libtiff delivers them; smaller ones get a byte each. The convert methods depend on this
// layout.
bool TIFFImageBase::readSamples(std::vector<uint8_t>& samples)
{
    TIFF* tif = handle->tif;
    const TIFFDescription& d = description;
    bool pastEnd = false;
    if (!checkStoredData(*handle, d, pastEnd, status))
        return false;

    const uint32_t spp = d.samplesPerPixel;
    const uint32_t bits = d.bitsPerSample;
    // Depths below 8 bits reach this method only as palette indices, since describe sends other
    // such images to the RGBA reader.
    const size_t sampleBytes = bits >= 8 ? bits / 8u : 1u;
    const uint32_t planes = d.separatePlanes ? spp : 1;
    const uint32_t perPixel = d.separatePlanes ? 1 : spp; // samples of one pixel in one plane
    // Rounds up to whole bytes: five 4-bit indices are 20 bits and take 3 bytes. With separate
    // planes a row holds one sample per pixel, hence perPixel rather than spp.
    const auto packedRow = [&](uint64_t pixels) { return (pixels * perPixel * bits + 7) / 8; };

    samples.assign(size_t(d.width) * d.height * spp * sampleBytes, 0);

    // One row of a strip or tile, bit-packed from its first byte, into the interleaved samples.
    const auto scatter = [&](const uint8_t* src, uint32_t count, uint32_t y, uint32_t x0, uint32_t plane) {
        // In an image 100 pixels wide, row 2 from column 10 starts at pixel 210. With separate
        // planes each sample then goes to its own slot: for 16-bit RGB, plane 1 of the pixel at i
        // = 2 lands at byte (2 * 3 + 1) * 2 = 14.
        uint8_t* dst = samples.data() + (size_t(y) * d.width + x0) * spp * sampleBytes;
        if (bits >= 8 && !d.separatePlanes)
            std::memcpy(dst, src, size_t(count) * spp * sampleBytes);
        else if (bits >= 8)
            for (size_t i = 0; i < count; ++i)
                std::memcpy(dst + (i * spp + plane) * sampleBytes, src + i * sampleBytes, sampleBytes);
        else
        {
            const uint32_t mask = (1u << bits) - 1u;
            for (size_t i = 0; i < count; ++i)
                for (uint32_t s = 0; s < perPixel; ++s)
                {
                    // Samples are packed from the high bit down. With 4 bits and one sample, the
                    // pixel at i = 3 starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, so the low
                    // half. The depth is 1, 2 or 4 here, so a sample never crosses a byte
                    // boundary.
                    const size_t bit = (i * perPixel + s) * bits;
                    const uint32_t value = (src[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
                    dst[i * spp + (d.separatePlanes ? plane : s)] = static_cast<uint8_t>(value);
                }
        }
    };

    if (!d.tiled)
    {
        const tmsize_t line = TIFFScanlineSize(tif);
        // scatter reads packedRow bytes from the buffer, which is only as long as libtiff's
        // scanline; a shorter scanline would be read past its end.
        if (line <= 0 || uint64_t(line) < packedRow(d.width))
        {
            status.set(ImageResult::Unsupported, "scanlines of " + std::to_string(line) + " bytes for rows of " +
                                                     std::to_string(packedRow(d.width)));
            return false;
        }
        if (uint64_t(line) > limits.maxBytes)
        {
            status.set(ImageResult::TooLarge, "scanlines of " + std::to_string(line) + " bytes");
            return false;
        }
        std::vector<uint8_t> buffer(static_cast<size_t>(line));
        // Rows are taken in ascending order within a plane, since compressed strips decode in
        // sequence and going back would mean decoding the strip from its start again.
        for (uint32_t plane = 0; plane < planes; ++plane)
            for (uint32_t y = 0; y < d.height; ++y)
            {
                if (TIFFReadScanline(tif, buffer.data(), y, static_cast<uint16_t>(plane)) < 0)
                {
                    readFailure(*handle, pastEnd, "row " + std::to_string(y), status);
                    return false;
                }
                scatter(buffer.data(), d.width, y, 0, plane);
            }
        return true;
    }

    uint32_t tileWidth = 0, tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    const tmsize_t tileSize = TIFFTileSize(tif);
    const tmsize_t tileRow = TIFFTileRowSize(tif);
    uint64_t tileNeeded = 0;
    // The copy loop below finds row r at r * tileRow, so the tile must hold tileHeight full rows.
    // A 256 x 256 tile of 16-bit RGB has rows of 1536 bytes and needs 393216. Zero sides are
    // refused because the loops advance by them.
    if (tileWidth == 0 || tileHeight == 0 || tileSize <= 0 || tileRow <= 0 ||
        uint64_t(tileRow) < packedRow(tileWidth) ||
        __builtin_mul_overflow(uint64_t(tileRow), uint64_t(tileHeight), &tileNeeded) ||
        uint64_t(tileSize) < tileNeeded)
    {
        status.set(ImageResult::Unsupported, "tiles of " + std::to_string(tileWidth) + "x" +
                                                 std::to_string(tileHeight) + " in " + std::to_string(tileSize) +
                                                 " bytes");
        return false;
    }
    if (uint64_t(tileSize) > limits.maxBytes)
    {
        status.set(ImageResult::TooLarge, "tiles of " + std::to_string(tileSize) + " bytes");
        return false;
    }
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    // The tile coordinates are 64 bits wide so that adding a large tile side cannot wrap round to
    // a small value and keep the loops going.
    for (uint32_t plane = 0; plane < planes; ++plane)
        for (uint64_t ty = 0; ty < d.height; ty += tileHeight)
            for (uint64_t tx = 0; tx < d.width; tx += tileWidth)
            {
                if (TIFFReadTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, static_cast<uint16_t>(plane)) < 0)
                {
                    readFailure(*handle, pastEnd, "the tile at " + std::to_string(tx) + "," + std::to_string(ty),
                                status);
                    return false;
                }
                // Tiles at the right and bottom edges are stored whole, and their padding is
                // dropped here: at a width of 300 with tiles of 256, the second tile gives 44
                // columns.
                const uint32_t rows = uint32_t(std::min<uint64_t>(tileHeight, d.height - ty));
                const uint32_t cols = uint32_t(std::min<uint64_t>(tileWidth, d.width - tx));
                for (uint32_t r = 0; r < rows; ++r)
                    scatter(tile.data() + size_t(r) * size_t(tileRow), cols, uint32_t(ty) + r, uint32_t(tx), plane);
            }
    return true;
}

// Mirrors the image in place, so width, height and rowBytes stay as they are. A bottom-right
// origin sets both flags, and the two mirrorings together make half a turn.
void TIFFImageBase::orientTopLeft(std::vector<uint8_t>& rgba) const
{
    const uint16_t o = description.orientation;
    const bool vertical = o == ORIENTATION_BOTRIGHT || o == ORIENTATION_BOTLEFT || o == ORIENTATION_RIGHTBOT ||
                          o == ORIENTATION_LEFTBOT;
    const bool horizontal = o == ORIENTATION_TOPRIGHT || o == ORIENTATION_BOTRIGHT || o == ORIENTATION_RIGHTTOP ||
                            o == ORIENTATION_RIGHTBOT;
    const size_t bpp = description.bytesPerPixel;
    const size_t width = description.width, height = description.height;
    if (horizontal)
        for (size_t y = 0; y < height; ++y)
        {
            uint8_t* row = rgba.data() + y * rowBytes;
            // A row of five pixels swaps 0 with 4 and 1 with 3 and leaves 2 alone. width - 1
            // cannot wrap because describe refuses empty images; the same holds for the height
            // below.
            for (size_t l = 0, r = width - 1; l < r; ++l, --r)
                std::swap_ranges(row + l * bpp, row + (l + 1) * bpp, row + r * bpp);
        }
    if (vertical)
        for (size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(rgba.data() + top * rowBytes, rgba.data() + (top + 1) * rowBytes,
                             rgba.data() + bottom * rowBytes);
}

// The buffer is checked before decoding, so a null or short one costs no work. The decoded image
// is kept for later calls, and bytes beyond totalBytes are not touched.
template <typename T>
bool TIFFImage<T>::decompressIntoBuffer(uint8_t* destination, size_t capacity)
{
    if (!destination || capacity < this->totalBytes || !this->decodeOnce())
        return false;
    std::memcpy(destination, this->decoded.data(), this->totalBytes);
    return true;
}

template <typename T>
TIFFRGBImage<T>::TIFFRGBImage(std::unique_ptr<TIFFHandle> h, const TIFFDescription& d, const ImageLimits& l)
    : TIFFImage<T>(std::move(h), d, l)
{
}

template <typename T>
void TIFFRGBImage<T>::convertDecompressedToRGBA(const uint8_t* samples, size_t pixelCount, uint8_t* rgba) const
{
    const size_t spp = this->description.samplesPerPixel;
    if (spp < 3)
        return;
    // Source and target strides differ: five 16-bit samples take 10 bytes in and 8 out. The first
    // extra sample becomes alpha and further ones are skipped; with just three samples alpha is
    // set opaque.
    const size_t in = spp * sizeof(T);
    constexpr size_t out = 4 * sizeof(T);
    for (size_t i = 0; i < pixelCount; ++i)
    {
        const uint8_t* s = samples + i * in;
        uint8_t* o = rgba + i * out;
        if (spp == 3)
        {
            std::memcpy(o, s, 3 * sizeof(T));
            storeSample<T>(o + 3 * sizeof(T), fullScale<T>());
        }
        else
        {
            std::memcpy(o, s, out);
        }
    }
}

template <typename T>
TIFFGreyScaleImage<T>::TIFFGreyScaleImage(std::unique_ptr<TIFFHandle> h, const TIFFDescription& d,
                                          const ImageLimits& l)
    : TIFFImage<T>(std::move(h), d, l)
{
}

// Differs from the general rule because grey has a single colour sample: the second sample already
// counts as alpha here, not the fourth.
template <typename T>
uint32_t TIFFGreyScaleImage<T>::getAlphaType() const
{
    const TIFFDescription& d = this->description;
    if (d.samplesPerPixel <= 1)
        return TIFFImageBase::ALPHA_NONE;
    if (!d.hasExtraSamples)
    {
        logPrint(WARNING, "Tiff file doesn't describe extra channels' type, assuming it's an alpha channel.");
        return TIFFImageBase::ALPHA_STRAIGHT;
    }
    bool known = false;
    return this->alphaTypeOfExtraSample(d.firstExtraSample, known);
}

template <typename T>
void TIFFGreyScaleImage<T>::convertDecompressedToRGBA(const uint8_t* samples, size_t pixelCount, uint8_t* rgba) const
{
    const TIFFDescription& d = this->description;
    const size_t spp = d.samplesPerPixel;
    // White is zero unless the file says black is: the grey inverts, alpha never does. Grey held
    // premultiplied inverts within its alpha so that it stays premultiplied.
    const bool invert = !(d.hasPhotometric && d.photometric == PHOTOMETRIC_MINISBLACK);
    const bool premultiplied = spp >= 2 && d.hasExtraSamples && d.firstExtraSample == EXTRASAMPLE_ASSOCALPHA;
    constexpr T full = fullScale<T>();
    for (size_t i = 0; i < pixelCount; ++i)
    {
        const uint8_t* s = samples + i * spp * sizeof(T);
        T grey = loadSample<T>(s);
        const T alpha = spp >= 2 ? loadSample<T>(s + sizeof(T)) : full;
        if (invert)
        {
            // In 8 bits, straight grey 50 becomes 255 - 50 = 205; premultiplied grey 50 with alpha
            // 200 becomes 200 - 50 = 150. Premultiplied grey above its alpha gives 0, where the
            // subtraction would wrap for integers or go negative for floats.
            const T top = premultiplied ? alpha : full;
            grey = grey < top ? T(top - grey) : T(0);
        }
        uint8_t* o = rgba + i * 4 * sizeof(T);
        storeSample<T>(o, grey);
        storeSample<T>(o + sizeof(T), grey);
        storeSample<T>(o + 2 * sizeof(T), grey);
        storeSample<T>(o + 3 * sizeof(T), alpha);
    }
}

template <typename T>
TIFFPaletteImage<T>::TIFFPaletteImage(std::unique_ptr<TIFFHandle> h, const TIFFDescription& d, const ImageLimits& l)
    : TIFFImage<T>(std::move(h), d, l)
{
    // Asks this->handle and not h, which the base constructor has already emptied. The three
    // arrays belong to libtiff and stay valid while the TIFF is open, which the handle in the same
    // object ensures.
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (this->handle && this->handle->tif && TIFFGetField(this->handle->tif, TIFFTAG_COLORMAP, &r, &g, &b) == 1)
    {
        red = r;
        green = g;
        blue = b;
    }
}

template <typename T>
void TIFFPaletteImage<T>::convertDecompressedToRGBA(const uint8_t* samples, size_t pixelCount, uint8_t* rgba) const
{
    // The output was zero-filled by decodeOnce and stays so without a map; describe refuses such
    // files before an image object is made.
    if (!red || !green || !blue)
        return;
    const size_t spp = this->description.samplesPerPixel;
    // Indices are below 2^bits (unpacked from bits-wide fields), and the map holds 2^bits entries.
    for (size_t i = 0; i < pixelCount; ++i)
    {
        // The first sample of a pixel is its index, and any others are stepped over. Index 3 takes
        // red[3], green[3] and blue[3]; alpha is set opaque.
        const size_t index = loadSample<T>(samples + i * spp * sizeof(T));
        uint8_t* o = rgba + i * 8;
        storeSample<uint16_t>(o, red[index]);
        storeSample<uint16_t>(o + 2, green[index]);
        storeSample<uint16_t>(o + 4, blue[index]);
        storeSample<uint16_t>(o + 6, 0xFFFF);
    }
}

// The template bodies exist only in this file, so every combination in use has to be instantiated
// here. A new sample type needs its lines here and a branch in loadFrom. Palettes have no float
// version, as their samples are indices.
template class TIFFImage<uint8_t>;
template class TIFFImage<uint16_t>;
template class TIFFImage<float>;
template class TIFFRGBImage<uint8_t>;
template class TIFFRGBImage<uint16_t>;
template class TIFFRGBImage<float>;
template class TIFFGreyScaleImage<uint8_t>;
template class TIFFGreyScaleImage<uint16_t>;
template class TIFFGreyScaleImage<float>;
template class TIFFPaletteImage<uint8_t>;
template class TIFFPaletteImage<uint16_t>;

namespace {

// Returns an image the caller owns, or null with the status set. Only the header has been read at
// this point, so the Ok given here says nothing about the pixels; a decoding failure shows up in
// the image's own status.
TIFFImageBase* loadFrom(std::unique_ptr<TIFFHandle> h, ImageStatus* status, const ImageLimits& limits)
{
    if (!h)
        return nullptr;
    TIFFDescription d;
    if (!describe(*h, d, status, limits))
        return nullptr;
    setStatus(status, ImageResult::Ok, {});
    const uint16_t bits = d.bitsPerSample;
    // Palettes are tested first because PHOTOMETRIC_PALETTE is greater than PHOTOMETRIC_RGB and
    // would pass the colour test below. Indices of 1 to 8 bits all use uint8_t, since readSamples
    // unpacks them to a byte each.
    if (d.hasPhotometric && d.photometric == PHOTOMETRIC_PALETTE)
    {
        if (bits == 16)
            return new TIFFPaletteImage<uint16_t>(std::move(h), d, limits);
        return new TIFFPaletteImage<uint8_t>(std::move(h), d, limits);
    }
    if (d.hasPhotometric && d.photometric >= PHOTOMETRIC_RGB)
    {
        if (bits == 16)
            return new TIFFRGBImage<uint16_t>(std::move(h), d, limits);
        if (bits == 32)
            return new TIFFRGBImage<float>(std::move(h), d, limits);
        // Colour of 8 bits or of partial bytes has rgbaReader set by describe, so decodeOnce gets
        // finished pixels from libtiff and does not call this class's conversion.
        return new TIFFRGBImage<uint8_t>(std::move(h), d, limits);
    }
    // Also takes files without a photometric tag, which the conversion treats as white is zero.
    if (bits == 16)
        return new TIFFGreyScaleImage<uint16_t>(std::move(h), d, limits);
    if (bits == 32)
        return new TIFFGreyScaleImage<float>(std::move(h), d, limits);
    return new TIFFGreyScaleImage<uint8_t>(std::move(h), d, limits);
}

// Uses the same describe as loading, so a file that gives its info has passed the same header,
// limit and stored-data checks. The three outputs are written only on success, and the TIFF is
// closed on return.
bool infoFrom(std::unique_ptr<TIFFHandle> h, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel,
              ImageStatus* status, const ImageLimits& limits)
{
    if (!h)
        return false;
    TIFFDescription d;
    if (!describe(*h, d, status, limits))
        return false;
    width = d.width;
    height = d.height;
    bytesPerPixel = d.bytesPerPixel;
    setStatus(status, ImageResult::Ok, {});
    return true;
}

// Takes ownership of loaded, which may be null when loading failed; the status then already holds
// the cause. The new Pixels belong to the caller.
Pixels* pixelsFrom(TIFFImageBase* loaded, bool keepAsStored, uint32_t* alphaType, ImageStatus* status)
{
    std::unique_ptr<TIFFImageBase> image(loaded);
    if (!image || !image->isValid())
        return nullptr;
    std::vector<uint8_t> bytes = image->releaseDecompressed();
    if (bytes.empty())
    {
        // Replaces the Ok that loadFrom stored, since decoding happens only now.
        if (status)
            *status = image->getStatus();
        return nullptr;
    }
    const uint32_t width = image->getWidth(), height = image->getHeight();
    const auto bpp = static_cast<uint16_t>(image->getBytesPerPixel());
    uint32_t type = image->getAlphaType();
    Pixels* pixels = nullptr;
    // Straight alpha is premultiplied unless the caller wants it as stored, and alphaType reports
    // the state of the pixels returned, not of the file. Premultiplied and alpha-free images are
    // passed on unchanged either way.
    if (type == TIFFImageBase::ALPHA_STRAIGHT && !keepAsStored)
    {
        pixels = Pixels::fromStraightData(width, height, bpp, std::move(bytes));
        type = TIFFImageBase::ALPHA_PREMULTIPLIED;
    }
    else
    {
        pixels = new Pixels(width, height, bpp, std::move(bytes));
    }
    if (alphaType)
        *alphaType = type;
    return pixels;
}

} // namespace

bool TIFFImageFormat::getInfo(const File& file, uint32_t& width, uint32_t& height, uint32_t& bytesPerPixel,
                              ImageStatus* status, const ImageLimits& limits)
{
    return infoFrom(openFile(file, status, limits), width, height, bytesPerPixel, status, limits);
}

bool TIFFImageFormat::getInfo(const void* data, size_t size, uint32_t& width, uint32_t& height,
                              uint32_t& bytesPerPixel, ImageStatus* status, const ImageLimits& limits)
{
    return infoFrom(openMemory(data, size, status, limits), width, height, bytesPerPixel, status, limits);
}

TIFFImageBase* TIFFImageFormat::load(const File& file, ImageStatus* status, const ImageLimits& limits)
{
    return loadFrom(openFile(file, status, limits), status, limits);
}

// The returned image reads from data when it decodes, so the buffer must stay valid and unchanged
// for as long as the image lives.
TIFFImageBase* TIFFImageFormat::load(const void* data, size_t size, ImageStatus* status, const ImageLimits& limits)
{
    return loadFrom(openMemory(data, size, status, limits), status, limits);
}

Pixels* TIFFImageFormat::pixelsFromFile(const File& file, bool keepAsStored, uint32_t* alphaType, ImageStatus* status,
                                        const ImageLimits& limits)
{
    return pixelsFrom(load(file, status, limits), keepAsStored, alphaType, status);
}

// Here data is needed only during the call: pixelsFrom decodes at once and destroys the image
// object before it returns.
Pixels* TIFFImageFormat::pixelsFromMemory(const void* data, size_t size, bool keepAsStored, uint32_t* alphaType,
                                          ImageStatus* status, const ImageLimits& limits)
{
    return pixelsFrom(load(data, size, status, limits), keepAsStored, alphaType, status);
}

} // namespace zk
