/*
 * Decides whether an existing allocation may serve a request of another size, by comparing its
 * hardware size with the one the request itself would need.
 */
#include "gfx/texture/ZKTextureSizingStrategy.h"

#include "core/ZKLogger.h"
#include "core/text/ZKNumberUtils.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/texture/ZKTexture.h"

namespace zk {

bool TextureSizingStrategy::isAcceptableSize(const Texture& texture, uint64_t width, uint64_t height) const
{
    return isAcceptableSize(texture.getFormat(), texture.getHardwareWidth(), texture.getHardwareHeight(), width,
                            height);
}

bool TextureSizingStrategy::isAcceptableSize(const TextureFormat& format, uint64_t hardwareWidth,
                                             uint64_t hardwareHeight, uint64_t width, uint64_t height) const
{
    // The requested size is first turned into the hardware size expected for this format, so that
    // both sides of the comparison are allocation sizes.
    const uint64_t expectedWidth = Texture::getExpectedHardwareWidth(width, format);
    const uint64_t expectedHeight = Texture::getExpectedHardwareHeight(height, format);
    switch (mode)
    {
    // There is no upper bound: with 64 x 64 expected, 2048 x 2048 passes and 128 x 32 fails on
    // height.
    case AT_LEAST_EXPECTED: return hardwareWidth >= expectedWidth && hardwareHeight >= expectedHeight;
    case WITHIN_ONE_PAGE:
    {
        const uint64_t pageWidth = static_cast<uint64_t>(getTexturePageWidth(format.getInternalFormat()));
        const uint64_t pageHeight = static_cast<uint64_t>(getTexturePageHeight(format.getInternalFormat()));
        // The upper bounds keep a small request from tying up a much larger allocation.
        return hardwareWidth >= expectedWidth && hardwareWidth <= nextDivisor(expectedWidth, pageWidth) &&
               hardwareHeight >= expectedHeight && hardwareHeight <= nextDivisor(expectedHeight, pageHeight);
    }
    default:
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "isAcceptableSize", 73, "Unhandled texture sizing mode");
        return false;
    }
}

bool IsAcceptableSize(const TextureSizingStrategy& strategy, const TextureConfig& config, const Texture& texture)
{
    // The format has to match first, because the size test works with the texture's own format.
    return texture.getFormat() == config.format && strategy.isAcceptableSize(texture, config.width, config.height);
}

} // namespace zk
