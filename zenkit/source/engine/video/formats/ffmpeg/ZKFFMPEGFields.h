#pragma once

// Enumerated fields of FFmpeg's frames, codec contexts and streams, read as numbers. Several of
// them are copied from the bitstream or the container as they stand (a ProRes frame header's
// colour bytes, a damaged stream's VUI), so they can hold any number: loading such a field as its
// enumeration is undefined. Each reader here checks the number against the enumeration and gives
// the "unknown" value of that field for anything outside it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include <cstring>

namespace zk::ffield {

template <typename E>
int number(const E& field)
{
    static_assert(sizeof(E) == sizeof(int), "an FFmpeg enumeration is stored as an int");
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

inline int number(const int& field)
{
    return field;
}

// AVCOL_SPC_UNSPECIFIED for a number that names no matrix.
template <typename F>
int colorSpace(const F& field)
{
    const int n = number(field);
    return n >= 0 && n < AVCOL_SPC_NB && av_color_space_name(AVColorSpace(n)) != nullptr ? n : AVCOL_SPC_UNSPECIFIED;
}

// AVCOL_RANGE_UNSPECIFIED for a number that names no range.
template <typename F>
int colorRange(const F& field)
{
    const int n = number(field);
    return n >= 0 && n < AVCOL_RANGE_NB ? n : AVCOL_RANGE_UNSPECIFIED;
}

// AVCOL_PRI_UNSPECIFIED for a number that names no primaries (the enumeration has gaps).
template <typename F>
int colorPrimaries(const F& field)
{
    const int n = number(field);
    return n >= 0 && n < AVCOL_PRI_NB && av_color_primaries_name(AVColorPrimaries(n)) != nullptr
               ? n
               : AVCOL_PRI_UNSPECIFIED;
}

// AVCOL_TRC_UNSPECIFIED for a number that names no transfer function.
template <typename F>
int colorTransfer(const F& field)
{
    const int n = number(field);
    return n >= 0 && n < AVCOL_TRC_NB && av_color_transfer_name(AVColorTransferCharacteristic(n)) != nullptr
               ? n
               : AVCOL_TRC_UNSPECIFIED;
}

// AV_PIX_FMT_NONE for a number that names no pixel format.
template <typename F>
int pixelFormat(const F& field)
{
    const int n = number(field);
    return n >= 0 && n < AV_PIX_FMT_NB && av_pix_fmt_desc_get(AVPixelFormat(n)) != nullptr ? n : AV_PIX_FMT_NONE;
}

// AVMEDIA_TYPE_UNKNOWN for a number that names no media type.
template <typename F>
int mediaType(const F& field)
{
    const int n = number(field);
    return n >= 0 && n < AVMEDIA_TYPE_NB ? n : AVMEDIA_TYPE_UNKNOWN;
}

// AV_CODEC_ID_NONE for a number that names no codec.
template <typename F>
int codecId(const F& field)
{
    const int n = number(field);
    return n > 0 && n <= AV_CODEC_ID_WRAPPED_AVFRAME && avcodec_descriptor_get(AVCodecID(n)) != nullptr
               ? n
               : AV_CODEC_ID_NONE;
}

} // namespace zk::ffield
