#pragma once

#include "gfx/ZKGfxObject.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureFormat.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace zk {

class TextureManager;

enum DepthStencilFormat : int32_t
{
    DSF_D16 = 0,
    DSF_D24 = 1,
    DSF_D24_S8 = 2,
    DSF_D32 = 3,
};

// The texture format of a depth-stencil format; null for a value outside the table.
const TextureFormat* depthStencilTextureFormat(DepthStencilFormat format);

// What a render target is made of: size, colour format, 1 to 4 colour buffers, and an optional
// depth(-stencil) buffer. Sizes are kept as given; creation refuses what no texture can have
// (0, above 65535 or above the driver's maximum).
class RenderTargetConfiguration
{
public:
    RenderTargetConfiguration(uint32_t width, uint32_t height, const TextureFormat& colorFormat);

    // 1 to 4 (true); any other count is refused and nothing changes.
    bool setNumColorBuffers(uint32_t count);
    void RequireDepth(DepthStencilFormat format);
    void unrequireDepth() { depthRequired = false; }
    // Both sides within the driver's maximum texture size.
    bool isSupportedOnCurrentSystem() const;

    uint32_t getWidth() const { return width; }
    uint32_t getHeight() const { return height; }
    const TextureFormat& getColorFormat() const { return colorFormat; }
    bool isDepthRequired() const { return depthRequired; }
    DepthStencilFormat getDepthStencilFormat() const { return depthStencilFormat; }
    uint8_t getNumColorBuffers() const { return numColorBuffers; }

private:
    uint32_t width;
    uint32_t height;
    TextureFormat colorFormat;
    bool depthRequired = false;
    DepthStencilFormat depthStencilFormat = DSF_D24_S8;
    uint8_t numColorBuffers = 1;
};

// One depth(-stencil) texture from a texture manager.
class DepthStencilBuffer
{
public:
    // Drops the current texture and acquires one of that size; true when one is held.
    bool create(TextureManager& manager, uint32_t width, uint32_t height, DepthStencilFormat format);
    TextureRef getTexture() const { return texture; }
    void release() { texture.reset(); }

private:
    TextureRef texture;
};

// The textures one pass renders into: up to four colour textures (two sides of them for
// ping-pong rendering, drawing going to the current side) and an optional depth-stencil buffer,
// taken from a texture manager and given back when released. Used on the renderer's thread; the
// textures may be dropped anywhere. Owners that may die without a context use RenderTargetDeleter.
class RenderTarget : public GfxObject
{
public:
    static constexpr uint32_t MAX_COLOR_BUFFERS = 4;

    RenderTarget() = default;
    ~RenderTarget() override;
    RenderTarget(RenderTarget&& other) noexcept;
    RenderTarget& operator=(RenderTarget&& other) noexcept;

    bool create2D(TextureManager& manager, const RenderTargetConfiguration& configuration);
    bool create2D(TextureManager& manager, uint32_t width, uint32_t height, const TextureFormat& format);
    // Adopts up to four textures as side 0 (empty handles for missing slots); true when slot 0
    // holds a texture.
    bool create2D(const std::vector<TextureRef>& textures);
    bool createPingPong2D(TextureManager& manager, const RenderTargetConfiguration& configuration);
    bool createPingPong2D(TextureManager& manager, uint32_t width, uint32_t height, const TextureFormat& format);
    bool createPingPong2D(const std::vector<TextureRef>& side0, const std::vector<TextureRef>& side1,
                          std::unique_ptr<DepthStencilBuffer> depthStencil);

    // Switches the current side of a ping-pong target (an error for others).
    void flip();
    // Drops every texture and the depth-stencil buffer.
    void release() override;
    bool isValid() const;

    // Of the current side; null or empty for an empty slot or one beyond the fourth.
    Texture* getTexture(uint32_t slot) const;
    TextureRef getTextureRef(uint32_t slot) const;
    // The handle moved out of the slot, which becomes empty.
    TextureRef stealTexture(uint32_t slot);

    // Of slot 0 on the current side (meaningful on a valid target).
    uint16_t getWidth() const;
    uint16_t getHeight() const;
    // Unknown on an invalid target.
    const TextureFormat& getFormat() const;
    // Null without a depth-stencil buffer.
    const TextureFormat* getDepthStencilFormat() const;
    bool hasDepth() const { return hasDepthStencilBuffer(); }
    bool hasDepthStencilBuffer() const { return depthStencil && depthStencil->getTexture(); }
    DepthStencilBuffer* getDepthStencilBuffer() const { return depthStencil.get(); }
    bool isPingPong() const { return pingPong; }
    int32_t getCurrentSide() const { return currentSide; }
    // Non-empty slots of side 0.
    uint32_t getNumColorBuffers() const;

private:
    bool create(TextureManager& manager, const RenderTargetConfiguration& configuration, bool pingPong);
    bool createDepth(TextureManager& manager, const RenderTargetConfiguration& configuration);

    std::array<std::array<TextureRef, MAX_COLOR_BUFFERS>, 2> textures;
    std::unique_ptr<DepthStencilBuffer> depthStencil;
    bool pingPong = false;
    int32_t currentSide = 0;
};

} // namespace zk
