#pragma once

#include "gfx/ZKShaderProgram.h"
#include "gfx/texture/ZKYUVColor.h"
#include "ZKEffect.h"

#include <array>
#include <cstdint>
#include <string>

namespace zk {

enum SwizzleMode : int32_t
{
    SWIZZLE_NONE = 0,
    // A texel stored as A, R, G, B becomes R, G, B, A.
    SWIZZLE_ARGB_TO_RGBA = 1,
    SWIZZLE_BGRA_TO_RGBA = 2,
};

// The input-side converter: packed (YUYV, or UYVY uploaded as BGRA) or planar YUV to RGBA,
// channel swizzles, premultiplication, forced alpha and mirroring, all in one draw. Readers,
// capture inputs and generator sources run frames through it; callers skip it (and use their
// texture unchanged) when needsToBeRendered is false. 2D and rectangle inputs. Render thread only.
class FormatConversion : public Effect
{
public:
    FormatConversion();
    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    // Every setting back to its default.
    void toDefaults();
    void setSwizzleMode(SwizzleMode mode) { swizzleMode = mode; }
    SwizzleMode getSwizzleMode() const { return swizzleMode; }
    void enableVerticalFlip() { verticalFlip = true; }
    void disableVerticalFlip() { verticalFlip = false; }
    void enableHorizontalFlip() { horizontalFlip = true; }
    void disableHorizontalFlip() { horizontalFlip = false; }
    bool isVerticalFlipEnabled() const { return verticalFlip; }
    bool isHorizontalFlipEnabled() const { return horizontalFlip; }

    // Colour space and range alone never make the pass necessary.
    bool needsToBeRendered() override;
    void release() override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

    // Callers write these directly.
    bool premultiply = false;
    // 0 plain RGBA, 1 YUYV, 2 UYVY uploaded as BGRA (two pixels per texel), 3 already decoded.
    uint8_t yuvToRGBA = 0;
    // 601, 709 or 2020; mode 2 only.
    YUVColorSpace yuvColorSpace = YUVColorSpace::BT709;
    // The YUV is 8-bit video range either way: 0 decodes it to full-range RGB, 1 to video-range RGB
    // (16 to 235, luma unchanged); mode 2 only.
    YUVColorRange yuvColorRange = YUVColorRange::FullRGB;
    // Planar Y, V, U in one texture (mode 0 only).
    bool sequentialYUVToRGBA = false;
    // Those planes' matrix, and whether they are video range (16 to 235, chroma 16 to 240) rather
    // than full range.
    YUVColorSpace planesColorSpace = YUVColorSpace::BT601;
    bool planesVideoRange = false;
    // The width of the picture those planes hold when the pass is sized otherwise (a stream of
    // non-square pixels); 0: the pass width.
    int planesWidth = 0;
    bool forceOpaque = false;

private:
    // One program per decoding and input kind (fixed at build time: a software rasteriser runs
    // every side of a branch), built on first use.
    static constexpr int NUM_MODES = 5;
    int currentVariant(bool rectangle) const;
    ShaderProgram* programFor(int variant);

    std::array<ShaderProgram, NUM_MODES * 2> programs;
    SwizzleMode swizzleMode = SWIZZLE_NONE;
    bool verticalFlip = false;
    bool horizontalFlip = false;
};

// The output-side encoder: two RGB pixels into one 8-bit 4:2:2 texel, (U, Y0, V, Y1) or with
// yuvMode 1 (Y0, U, Y1, V). The caller sizes the pass to half the picture width and the full
// height and reads 4 bytes per texel. Replaces the target's pixels. Render thread only.
class RGBtoYUV : public Effect
{
public:
    RGBtoYUV();
    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    void toDefaults();
    void release() override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

    // 2 UYVY, 1 YUYV.
    uint8_t yuvMode = 2;
    // 1: the input is video-range RGB (16 to 235), stretched to full range first; 0: full range.
    // The texels are 8-bit video range either way.
    YUVColorRange colorRange = YUVColorRange::FullRGB;
    // Luma and chroma weights of the standard: 601, 709 or 2020 (others encode as 709).
    YUVColorSpace colorSpace = YUVColorSpace::BT709;

private:
    ShaderProgram program{ true };
};

} // namespace zk
