#include "codec/prores/ZKProRes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

struct PRDecoder
{
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;

    ~PRDecoder()
    {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
};

namespace {

constexpr int32_t kMaxWidth = 65536;

int32_t bytesPerPixel(PRPixelFormat format)
{
    switch (format)
    {
    case kPRFormat_2vuy:
        return 2;
    case kPRFormat_y416:
    case kPRFormat_b64a:
        return 8;
    default:
        return 0;
    }
}

AVPixelFormat avFormatOf(PRPixelFormat format)
{
    switch (format)
    {
    case kPRFormat_2vuy:
        return AV_PIX_FMT_UYVY422;
    case kPRFormat_y416:
        return AV_PIX_FMT_AYUV64LE;
    default:
        // A R G B is made from R G B A by moving alpha to the front of each pixel.
        return AV_PIX_FMT_RGBA64BE;
    }
}

// A damaged stream can leave a number outside its enumeration in a decoded frame's fields; read
// them as numbers, never as the enumeration.
template <typename E>
int fieldNumber(const E& field)
{
    static_assert(sizeof(E) == sizeof(int));
    int number = 0;
    std::memcpy(&number, &field, sizeof number);
    return number;
}

int colourMatrix(const AVFrame& frame)
{
    switch (fieldNumber(frame.colorspace))
    {
    case AVCOL_SPC_BT709:
        return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        return SWS_CS_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        return SWS_CS_ITU601;
    default:
        // As swscale (and so the ffmpeg tool) takes a picture that names no matrix.
        return SWS_CS_DEFAULT;
    }
}

// The picture size a ProRes frame declares: a 32-bit frame size, "icpf", then the frame header
// with the width and height at its bytes 8 to 11 (big-endian). False when the bytes are no frame.
bool declaredSize(const uint8_t* frame, int32_t length, int& width, int& height)
{
    if (length < 20 || std::memcmp(frame + 4, "icpf", 4) != 0)
        return false;
    width = (frame[16] << 8) | frame[17];
    height = (frame[18] << 8) | frame[19];
    return true;
}

// Moves each pixel's alpha (its last 16-bit value) in front of its colour.
void rgbaToArgb(uint8_t* row, int32_t width)
{
    for (int32_t x = 0; x < width; ++x)
    {
        uint8_t* p = row + size_t(x) * 8;
        uint8_t pixel[8];
        std::memcpy(pixel + 2, p, 6);
        pixel[0] = p[6];
        pixel[1] = p[7];
        std::memcpy(p, pixel, 8);
    }
}

// 10-bit 4:2:2 planes straight into U Y0 V Y1 bytes, each value rounded to 8 bits and clipped: the
// bytes swscale makes at even sizes (point sampling, accurate rounding) in under half its time, as
// it takes the general scaling path for this pair of formats. An odd width ends on a pair of its
// last pixel's chroma and its luma twice (swscale's general path shifts the chroma there).
void uyvyFrom10Bit(const AVFrame& picture, uint8_t* destination, int32_t rowBytes)
{
    auto to8 = [](uint16_t v) { return uint8_t(std::min((v + 2) >> 2, 255)); };
    const int pairs = (picture.width + 1) / 2, last = picture.width - 1;
    for (int y = 0; y < picture.height; ++y)
    {
        const auto* luma = reinterpret_cast<const uint16_t*>(picture.data[0] + ptrdiff_t(y) * picture.linesize[0]);
        const auto* cb = reinterpret_cast<const uint16_t*>(picture.data[1] + ptrdiff_t(y) * picture.linesize[1]);
        const auto* cr = reinterpret_cast<const uint16_t*>(picture.data[2] + ptrdiff_t(y) * picture.linesize[2]);
        uint8_t* out = destination + size_t(y) * size_t(rowBytes);
        for (int x = 0; x < pairs; ++x)
        {
            out[4 * x] = to8(cb[x]);
            out[4 * x + 1] = to8(luma[2 * x]);
            out[4 * x + 2] = to8(cr[x]);
            out[4 * x + 3] = to8(luma[std::min(2 * x + 1, last)]);
        }
    }
}

// 10-bit 4:4:4 planes straight into A Y U V 16-bit little-endian values, each moved up to the top
// of its 16 bits, alpha 0xFFFF: the values swscale makes here (point sampling, accurate rounding),
// as it too takes its general path. (Pictures with alpha come from the decoder in 12 bits.)
void ayuvFrom10Bit(const AVFrame& picture, uint8_t* destination, int32_t rowBytes)
{
    auto put = [](uint8_t* out, unsigned v) { out[0] = uint8_t(v & 0xFF), out[1] = uint8_t(v >> 8); };
    auto to16 = [](uint16_t v) { return unsigned(std::min<uint16_t>(v, 1023)) << 6; };
    for (int y = 0; y < picture.height; ++y)
    {
        const auto* luma = reinterpret_cast<const uint16_t*>(picture.data[0] + ptrdiff_t(y) * picture.linesize[0]);
        const auto* cb = reinterpret_cast<const uint16_t*>(picture.data[1] + ptrdiff_t(y) * picture.linesize[1]);
        const auto* cr = reinterpret_cast<const uint16_t*>(picture.data[2] + ptrdiff_t(y) * picture.linesize[2]);
        uint8_t* out = destination + size_t(y) * size_t(rowBytes);
        for (int x = 0; x < picture.width; ++x, out += 8)
        {
            put(out, 0xFFFFu);
            put(out + 2, to16(luma[x]));
            put(out + 4, to16(cb[x]));
            put(out + 6, to16(cr[x]));
        }
    }
}

} // namespace

PRDecoderRef PROpenDecoder(int32_t threadCount, PRThreadStartCallback /*callback*/)
{
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_PRORES);
    if (codec == nullptr)
        return nullptr;
    auto decoder = new PRDecoder;
    decoder->codec = avcodec_alloc_context3(codec);
    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    if (decoder->codec == nullptr || decoder->packet == nullptr || decoder->frame == nullptr)
    {
        delete decoder;
        return nullptr;
    }
    // Slices of one picture in parallel: a packet gives its picture at once.
    decoder->codec->thread_count = std::clamp(threadCount, 1, 16);
    decoder->codec->thread_type = FF_THREAD_SLICE;
    if (avcodec_open2(decoder->codec, codec, nullptr) < 0)
    {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

void PRCloseDecoder(PRDecoderRef decoder)
{
    delete decoder;
}

int32_t PRBytesPerRowNeededInPixelBuffer(int32_t width, PRPixelFormat format, int32_t downscale)
{
    const int32_t bpp = bytesPerPixel(format);
    if (bpp == 0 || downscale != 0 || width < 1 || width > kMaxWidth)
        return 0;
    return ((width + 15) & ~15) * bpp;
}

int32_t PRDecodeFrame(PRDecoderRef decoder, const void* frame, int32_t frameLength, PRPixelBuffer* destination,
                      int32_t downscale, void* /*unused*/)
{
    if (decoder == nullptr || frame == nullptr || frameLength <= 0 || destination == nullptr ||
        destination->baseAddr == nullptr || destination->width < 1 || destination->height < 1)
        return kPRBadArgumentsErr;
    if (downscale != 0 || bytesPerPixel(destination->format) == 0)
        return kPRUnsupportedErr;
    const int32_t needed = PRBytesPerRowNeededInPixelBuffer(destination->width, destination->format, 0);
    if (needed == 0 || destination->rowBytes < needed)
        return kPRBufferTooSmallErr;

    // The declared picture must fit before the decoder allocates for it: a damaged header could
    // otherwise ask for gigabytes.
    int declaredWidth = 0, declaredHeight = 0;
    if (!declaredSize(static_cast<const uint8_t*>(frame), frameLength, declaredWidth, declaredHeight))
        return kPRDecodeErr;
    if (declaredWidth < 1 || declaredHeight < 1 || declaredWidth > destination->width ||
        declaredHeight > destination->height)
        return kPRBufferTooSmallErr;
    // The decoder allocates in whole macroblocks (and some alignment) beyond the picture.
    decoder->codec->max_pixels = (int64_t(destination->width) + 64) * (int64_t(destination->height) + 64);

    AVPacket* packet = decoder->packet;
    av_packet_unref(packet);
    // av_new_packet zeroes the padding the bit readers may touch past the end.
    if (av_new_packet(packet, frameLength) < 0)
        return kPRDecodeErr;
    std::memcpy(packet->data, frame, size_t(frameLength));
    AVFrame* picture = decoder->frame;
    av_frame_unref(picture);
    const int sent = avcodec_send_packet(decoder->codec, packet);
    av_packet_unref(packet);
    if (sent < 0 || avcodec_receive_frame(decoder->codec, picture) < 0)
        return kPRDecodeErr;

    const int width = picture->width, height = picture->height;
    if (width < 1 || height < 1 || width > destination->width || height > destination->height ||
        picture->format < 0 || picture->format >= AV_PIX_FMT_NB)
    {
        av_frame_unref(picture);
        return kPRBufferTooSmallErr;
    }
    // The decoder's usual layouts are converted directly; anything else goes through swscale.
    uint8_t* base = static_cast<uint8_t*>(destination->baseAddr);
    const int decoded = picture->format;
    if (destination->format == kPRFormat_2vuy && decoded == AV_PIX_FMT_YUV422P10LE)
    {
        uyvyFrom10Bit(*picture, base, destination->rowBytes);
        av_frame_unref(picture);
        return frameLength;
    }
    if (destination->format == kPRFormat_y416 && decoded == AV_PIX_FMT_YUV444P10LE)
    {
        ayuvFrom10Bit(*picture, base, destination->rowBytes);
        av_frame_unref(picture);
        return frameLength;
    }
    const AVPixelFormat target = avFormatOf(destination->format);
    // Into 'b64a' the chroma of a horizontally subsampled picture is interpolated as the ffmpeg tool
    // does it; the YUV layouts, and pictures with chroma at every pixel, keep their samples.
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    const bool interpolate = destination->format == kPRFormat_b64a && layout != nullptr && layout->log2_chroma_w > 0;
    const int flags = (interpolate ? SWS_BICUBIC : SWS_POINT) | SWS_ACCURATE_RND;
    decoder->scaler = sws_getCachedContext(decoder->scaler, width, height, AVPixelFormat(picture->format), width,
                                           height, target, flags, nullptr, nullptr, nullptr);
    if (decoder->scaler == nullptr)
    {
        av_frame_unref(picture);
        return kPRUnsupportedErr;
    }
    if (destination->format == kPRFormat_b64a)
    {
        const int* matrix = sws_getCoefficients(colourMatrix(*picture));
        const int fullRange = fieldNumber(picture->color_range) == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(decoder->scaler, matrix, fullRange, matrix, 1, 0, 1 << 16, 1 << 16);
    }
    uint8_t* planes[4] = { static_cast<uint8_t*>(destination->baseAddr), nullptr, nullptr, nullptr };
    const int strides[4] = { destination->rowBytes, 0, 0, 0 };
    const int rows = sws_scale(decoder->scaler, picture->data, picture->linesize, 0, height, planes, strides);
    av_frame_unref(picture);
    if (rows != height)
        return kPRDecodeErr;
    if (destination->format == kPRFormat_b64a)
        for (int y = 0; y < height; ++y)
            rgbaToArgb(planes[0] + size_t(y) * size_t(destination->rowBytes), width);
    return frameLength;
}
