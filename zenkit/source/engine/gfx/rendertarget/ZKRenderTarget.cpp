/*
 * Holds the colour textures and the optional depth buffer that a framebuffer draws into, either
 * acquired from the texture manager by a configuration or handed in by the caller. Textures sit in
 * two sides of several slots; a plain target uses side 0, while a ping-pong target has both and
 * flip chooses which one the getters show. Creating and move-assigning release the former contents
 * first, so a failed create does not bring the old textures back. The depth buffer belongs to the
 * target as a whole and is the same for both sides.
 */
#include "gfx/rendertarget/ZKRenderTarget.h"

#include "core/ZKLogger.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/texture/ZKTextureManager.h"

#include <algorithm>
#include <utility>

namespace zk {

// The pointer refers to a shared format constant that the caller does not own. Null stands for a
// value without a depth texture format, which DepthStencilBuffer::create reports as failure.
const TextureFormat* depthStencilTextureFormat(DepthStencilFormat format)
{
    switch (format)
    {
    case DSF_D16: return &Texture::D16;
    case DSF_D24: return &Texture::D24;
    case DSF_D24_S8: return &Texture::D24_S8;
    case DSF_D32: return &Texture::D32;
    default: return nullptr;
    }
}

RenderTargetConfiguration::RenderTargetConfiguration(uint32_t w, uint32_t h, const TextureFormat& format)
    : width(w), height(h), colorFormat(format)
{
}

bool RenderTargetConfiguration::setNumColorBuffers(uint32_t count)
{
    // A rejected count leaves the earlier one in force.
    if (count < 1 || count > RenderTarget::MAX_COLOR_BUFFERS)
        return false;
    numColorBuffers = static_cast<uint8_t>(count);
    return true;
}

void RenderTargetConfiguration::RequireDepth(DepthStencilFormat format)
{
    depthRequired = true;
    depthStencilFormat = format;
}

bool RenderTargetConfiguration::isSupportedOnCurrentSystem() const
{
    // A negative limit would turn into a huge number when cast to unsigned, so it is raised to 0
    // first. With a limit of 0 no nonzero size passes here, whereas RenderTarget::create falls
    // back to the manager's own maximum.
    const uint64_t limit = static_cast<uint64_t>(std::max<int32_t>(GfxInfo::ZK_MAX_TEXTURE_SIZE, 0));
    return width <= limit && height <= limit;
}

bool DepthStencilBuffer::create(TextureManager& manager, uint32_t width, uint32_t height, DepthStencilFormat format)
{
    // The old texture is let go before a new one is requested, so after a failure the buffer is
    // empty.
    texture.reset();
    if (const TextureFormat* textureFormat = depthStencilTextureFormat(format))
        texture = manager.acquireTexture(width, height, *textureFormat);
    return static_cast<bool>(texture);
}

RenderTarget::~RenderTarget()
{
    release();
}

RenderTarget::RenderTarget(RenderTarget&& other) noexcept
{
    *this = std::move(other);
}

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept
{
    // Without this test, a self-assignment would release the very textures it is about to move.
    if (this == &other)
        return *this;
    release();
    textures = std::move(other.textures);
    // Clears the source's slots explicitly, so that the moved-from target holds no texture
    // whatever the move left there.
    for (auto& side : other.textures)
        for (TextureRef& slot : side)
            slot.reset();
    depthStencil = std::move(other.depthStencil);
    pingPong = std::exchange(other.pingPong, false);
    currentSide = std::exchange(other.currentSide, 0);
    enableDebugging(other.isDebuggingEnabled());
    setManagedState(other.isManaged());
    // This flag has a call that raises it and takes no value, so it is passed on only when it is
    // set.
    if (other.isManagedReleaseCall())
        flagManagedReleaseCall();
    return *this;
}

bool RenderTarget::create2D(TextureManager& manager, const RenderTargetConfiguration& configuration)
{
    return create(manager, configuration, false);
}

bool RenderTarget::create2D(TextureManager& manager, uint32_t width, uint32_t height, const TextureFormat& format)
{
    return create2D(manager, RenderTargetConfiguration(width, height, format));
}

bool RenderTarget::createPingPong2D(TextureManager& manager, const RenderTargetConfiguration& configuration)
{
    return create(manager, configuration, true);
}

bool RenderTarget::createPingPong2D(TextureManager& manager, uint32_t width, uint32_t height,
                                    const TextureFormat& format)
{
    return createPingPong2D(manager, RenderTargetConfiguration(width, height, format));
}

bool RenderTarget::create(TextureManager& manager, const RenderTargetConfiguration& configuration, bool asPingPong)
{
    // The old textures go first, before the configuration is checked, so even a rejected
    // configuration empties the target.
    release();
    const char* function = asPingPong ? "createPingPong2D" : "create2D";
    const uint64_t width = configuration.getWidth();
    const uint64_t height = configuration.getHeight();
    // Both factors are 64 bits wide, so the product cannot wrap: 65536 x 65536 would be 0 in 32
    // bits and be taken for a missing size.
    if (width * height == 0)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", function, __LINE__,
                 asPingPong ? "Cannot retain ping-pong rendertarget without a size"
                            : "Cannot retain rendertarget without a size");
        return false;
    }
    // GL cannot render into compressed textures.
    if (configuration.getColorFormat().isCompressed())
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", function, __LINE__,
                 asPingPong ? "Canont retain ping-pong rendertarget for compressed texture format"
                            : "Canont retain rendertarget for compressed texture format");
        return false;
    }
    // Widths and heights of targets are 16-bit: a larger size would wrap into a small target.
    const int32_t driver = GfxInfo::ZK_MAX_TEXTURE_SIZE;
    // The smaller of the manager's and the driver's maximum applies; a driver value of 0 or less
    // is ignored and leaves the manager's alone.
    const uint64_t limit = driver > 0 ? std::min<uint64_t>(TextureManager::MAX_SIZE, static_cast<uint64_t>(driver))
                                      : TextureManager::MAX_SIZE;
    if (width > limit || height > limit)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): Cannot retain rendertarget of %llu x %llu, the limit is %llu.",
                 function, __LINE__, static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                 static_cast<unsigned long long>(limit));
        return false;
    }
    // The clamp keeps the slot index inside the texture arrays whatever count the configuration
    // reports.
    const uint32_t count = std::clamp<uint32_t>(configuration.getNumColorBuffers(), 1, MAX_COLOR_BUFFERS);
    for (uint32_t slot = 0; slot < count; ++slot)
    {
        textures[0][slot] = manager.acquireTexture(width, height, configuration.getColorFormat());
        if (asPingPong)
        {
            // Not tested here: an empty slot makes the target invalid on that side.
            textures[1][slot] = manager.acquireTexture(width, height, configuration.getColorFormat());
        }
        else if (!textures[0][slot])
        {
            // Gives back the slots already filled, so that a plain target never stays half built:
            // if slot 2 fails, slots 0 and 1 are released too.
            release();
            return false;
        }
    }
    // Has to follow the colour loop, because the depth size is read from the texture in slot 0 of
    // side 0.
    if (!createDepth(manager, configuration))
    {
        release();
        return false;
    }
    pingPong = asPingPong;
    currentSide = 0;
    return true;
}

bool RenderTarget::createDepth(TextureManager& manager, const RenderTargetConfiguration& configuration)
{
    if (!configuration.isDepthRequired())
    {
        depthStencil.reset();
        return true;
    }
    // Sized to the colour texture's allocation, so that it covers every texel drawn into.
    const Texture* colour = textures[0][0].get();
    // Can happen for a ping-pong target, whose colour slots are not tested as they are acquired.
    if (!colour)
        return false;
    auto buffer = std::make_unique<DepthStencilBuffer>();
    // The allocation can be larger than the content: a 1000 x 600 image held in a 1024 x 1024
    // texture gets a 1024 x 1024 depth texture. The buffer is still local here, so a failure frees
    // it and leaves depthStencil untouched.
    if (!buffer->create(manager, static_cast<uint32_t>(colour->getHardwareWidth()),
                        static_cast<uint32_t>(colour->getHardwareHeight()), configuration.getDepthStencilFormat()))
        return false;
    depthStencil = std::move(buffer);
    return true;
}

bool RenderTarget::create2D(const std::vector<TextureRef>& given)
{
    release();
    // Textures beyond MAX_COLOR_BUFFERS are ignored, and missing ones leave their slots empty.
    // Only slot 0 decides the result, and the target has no depth buffer afterwards.
    for (size_t slot = 0; slot < std::min<size_t>(given.size(), MAX_COLOR_BUFFERS); ++slot)
        textures[0][slot] = given[slot];
    pingPong = false;
    currentSide = 0;
    return static_cast<bool>(textures[0][0]);
}

bool RenderTarget::createPingPong2D(const std::vector<TextureRef>& side0, const std::vector<TextureRef>& side1,
                                    std::unique_ptr<DepthStencilBuffer> depth)
{
    release();
    for (size_t slot = 0; slot < std::min<size_t>(side0.size(), MAX_COLOR_BUFFERS); ++slot)
        textures[0][slot] = side0[slot];
    for (size_t slot = 0; slot < std::min<size_t>(side1.size(), MAX_COLOR_BUFFERS); ++slot)
        textures[1][slot] = side1[slot];
    // Takes ownership of the depth buffer; null means the target has none.
    depthStencil = std::move(depth);
    pingPong = true;
    currentSide = 0;
    // Side 1 is not part of the answer: if its slot 0 is empty, isValid turns false after a flip.
    return static_cast<bool>(textures[0][0]);
}

void RenderTarget::flip()
{
    if (!pingPong)
    {
        logPrint(ERROR, "%s: Cannot flip RenderTarget, we aren't a ping-pong RenderTarget.", "flip");
        return;
    }
    // Swaps 0 and 1 without moving a texture or calling GL. A framebuffer bound to this target
    // keeps the former side attached until bindRenderTarget runs again.
    currentSide = 1 - currentSide;
}

void RenderTarget::release()
{
    for (auto& side : textures)
        for (TextureRef& slot : side)
            slot.reset();
    depthStencil.reset();
    GfxObject::release();
}

bool RenderTarget::isValid() const
{
    const Texture* current = textures[currentSide][0].get();
    // Slot 0 of side 0 must be filled even while side 1 is current; the texture's own validity is
    // asked only of the current side.
    return textures[0][0] && current && current->isValid();
}

Texture* RenderTarget::getTexture(uint32_t slot) const
{
    // Out-of-range slots give null, as empty ones do, so a caller can walk a fixed number of
    // slots. The pointer is borrowed; getTextureRef returns a reference object instead.
    return slot < MAX_COLOR_BUFFERS ? textures[currentSide][slot].get() : nullptr;
}

TextureRef RenderTarget::getTextureRef(uint32_t slot) const
{
    return slot < MAX_COLOR_BUFFERS ? textures[currentSide][slot] : TextureRef();
}

TextureRef RenderTarget::stealTexture(uint32_t slot)
{
    // Moves the reference out of the current side's slot instead of copying it, so the target
    // gives that texture up; the other side is unaffected.
    return slot < MAX_COLOR_BUFFERS ? std::move(textures[currentSide][slot]) : TextureRef();
}

uint16_t RenderTarget::getWidth() const
{
    const Texture* t = getTexture(0);
    // The size is that of the current side's slot 0, or 0 when that slot is empty.
    return t ? static_cast<uint16_t>(t->getWidth()) : 0;
}

uint16_t RenderTarget::getHeight() const
{
    const Texture* t = getTexture(0);
    return t ? static_cast<uint16_t>(t->getHeight()) : 0;
}

const TextureFormat& RenderTarget::getFormat() const
{
    // An invalid target yields the shared unknown format, so the returned reference always has an
    // object behind it.
    return isValid() ? getTexture(0)->getFormat() : Texture::UNKNOWN_FORMAT;
}

const TextureFormat* RenderTarget::getDepthStencilFormat() const
{
    return hasDepthStencilBuffer() ? &depthStencil->getTexture()->getFormat() : nullptr;
}

uint32_t RenderTarget::getNumColorBuffers() const
{
    // Counts the filled slots of side 0 whichever side is current, so flipping does not change the
    // number.
    return static_cast<uint32_t>(std::count_if(textures[0].begin(), textures[0].end(),
                                               [](const TextureRef& t) { return static_cast<bool>(t); }));
}

} // namespace zk
