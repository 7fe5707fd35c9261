/*
 * Reads two equally sized textures back to the CPU and compares them four bytes at a time, keeping
 * the verdict in two fields until the next comparison or release. Judge by the count, not by
 * render's result, which is also true when the readback gave nothing comparable.
 */
#include "tarnel/coreext/passes/ZKAreTexturesEqualMixer.h"

#include "core/text/ZKHash.h"
#include "video/formats/pixels/ZKPixels.h"
#include "gfx/texture/ZKPixelsUtils.h"

#include <cstring>
#include <memory>

namespace zk {

AreTexturesEqualMixer::AreTexturesEqualMixer() : Mixer(2)
{
    setName(classType(), true);
}

std::string AreTexturesEqualMixer::getClassUniqueId() const
{
    return hashed(classType());
}

void AreTexturesEqualMixer::release()
{
    program.release();
    Mixer::release();
    // Zero reads as equal, so areEqual() answers true from here until the next comparison.
    differentPixels = 0;
    difference = 0.0f;
}

bool AreTexturesEqualMixer::init(Renderer& renderer)
{
    return Mixer::init(renderer);
}

bool AreTexturesEqualMixer::render(Renderer& renderer)
{
    const TextureRef& first = getInput(0);
    const TextureRef& second = getInput(1);
    if (!first || !second)
        return false;
    differentPixels = 0;
    difference = 0.0f;
    // The size test comes before begin, so leaving here needs no matching end.
    if (first->getWidth() != second->getWidth() || first->getHeight() != second->getHeight() || !begin(renderer))
    {
        differentPixels = NOT_COMPARABLE;
        difference = 1.0f;
        return false;
    }
    const std::unique_ptr<Pixels> a = PixelsUtils::textureToPixels(renderer, *first, 4, 0, true);
    const std::unique_ptr<Pixels> b = PixelsUtils::textureToPixels(renderer, *second, 4, 0, true);
    if (a && b && a->getDataSize() == b->getDataSize() && a->getData() && b->getData())
    {
        const uint64_t words = a->getDataSize() / 4;
        const uint8_t* pa = a->getData();
        const uint8_t* pb = b->getData();
        // One count per pixel, however many of its bytes differ; difference stays at 1.0 from the
        // first.
        for (uint64_t i = 0; i < words; ++i)
            if (std::memcmp(pa + i * 4, pb + i * 4, 4) != 0)
            {
                ++differentPixels;
                difference = 1.0f;
            }
    }
    else
    {
        differentPixels = NOT_COMPARABLE;
        difference = 1.0f;
    }
    end(renderer);
    return true;
}

} // namespace zk
