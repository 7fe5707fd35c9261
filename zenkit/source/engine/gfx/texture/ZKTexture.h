#pragma once

#include "gfx/ZKGfxObject.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "math/ZKMatrix4x4.h"
#include "math/ZKVector.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stack>
#include <vector>

namespace zk {

class Color;
class Renderer;
class TextureRef;

// Writes one pixel of colour (r, g, b, a) at column x, row y and slice z of a CPU buffer whose
// rows are rowPitch and whose slices are slicePitch bytes apart.
using PixelWriter = void (*)(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch,
                             uint32_t slicePitch, float r, float g, float b, float a);

// The byte (int) r, r taken as 0..255.
void pixelR8(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch, float r,
             float g, float b, float a);
// Bytes (int) b, g, r in that order, values taken as 0..255.
void pixelR8G8B8(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch, float r,
                 float g, float b, float a);
// One native-order 32-bit word: a x 255 in bits 24-31, r in 16-23, g in 8-15, b in 0-7.
void pixelA8R8G8B8(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch,
                   float r, float g, float b, float a);
// One native-order 32-bit word: a x 255 in bits 24-31, b in 16-23, g in 8-15, r in 0-7.
void pixelB8G8R8A8(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch,
                   float r, float g, float b, float a);
// The float r.
void pixelR32F(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch, float r,
               float g, float b, float a);
// The floats r, g, b, a.
void pixelA32B32G32R32F(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch,
                        float r, float g, float b, float a);

// Sizes, target and name of GL texture data that a texture is made to wrap.
struct TextureGLInfo
{
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t hardwareWidth = 0;
    uint64_t hardwareHeight = 0;
    uint32_t target = 0;
    uint32_t name = 0;
};

// One OpenGL 2D texture: its format, its logical size (what the content covers) and its
// allocated size (whole 64 x 64 texel pages, so a texture takes any logical size inside its
// allocation without a GL call). Not locked: every GL call happens on the thread whose context is
// current. A texture that may die on a thread without a context is destroyed by its owner's
// deferred path (the texture allocator, the GPU-object manager), not here.
class Texture : public GfxObject
{
public:
    static const TextureFormat R8, R16, RGB8, BGR8, RGB16I, RGB32I, RGBA8, BGRA8, RGBA16I, RGBA32I, I8, A8, I16I,
        I16F, LA8, LA16, R16F, R32F, RG16F, RGB16F, RGB32F, RGBA16F, RGBA32F, DXT1_RGB, DXT1_RGBA, DXT5_RGBA,
        RED_RGTC1, RG_RGTC2, D16, D24, D24_S8, D32, YCBCR_422;
    static const TextureFormat UNKNOWN_FORMAT;

    // Rounds every allocation up to a power of two (off unless the host sets it).
    static std::atomic<bool> FORCE_POWER_OF_TWO_TEXTURES;

    Texture() = default;
    ~Texture() override;

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // (Re)creates the GL storage at the hardware size and uploads the data (may be null), which
    // holds the logical rectangle with tightly packed rows. False, with the texture empty, when GL
    // gives no name or refuses the allocation (a format this driver lacks, a size above its
    // limit, no memory). The flag has no effect.
    bool create(const void* data, uint64_t width, uint64_t height, const TextureFormat& format, bool flag = false);
    bool create(uint64_t width, uint64_t height, const TextureFormat& format, bool flag = false);
    // Deletes an owned GL name and empties the texture (format and bind stack stay).
    void release() override;
    void init() { release(); }
    // Changes the logical size: within the allocation only the numbers change; beyond it the
    // storage is made anew (content lost).
    bool resize(uint64_t width, uint64_t height);

    bool isValid() const { return name != 0; }
    bool isCompressed() const { return format.isCompressed(); }
    const TextureFormat& getFormat() const { return format; }
    uint64_t getWidth() const { return width; }
    uint64_t getHeight() const { return height; }
    uint64_t getHardwareWidth() const { return hardwareWidth; }
    uint64_t getHardwareHeight() const { return hardwareHeight; }
    uint32_t getCompressedStorageSize() const { return compressedStorageSize; }
    uint32_t getTarget() const { return target; }
    uint32_t getGLName() const { return name; }
    bool isNotOwned() const { return notOwned; }
    float getAspectRatio() const;
    uint64_t getVRAMSize() const;
    PixelWriter getPixelWriter() const { return pixelWriter; }

    // Makes the texture wrap existing GL data; a not-owned name is never deleted here.
    void setGLData(uint64_t width, uint64_t height, uint64_t hardwareWidth, uint64_t hardwareHeight, uint32_t target,
                   uint32_t name, int64_t internalFormat, bool notOwned);
    void setGLData(const TextureGLInfo& info, int64_t internalFormat, bool notOwned);
    void getGLData(uint64_t* width, uint64_t* height, uint64_t* hardwareWidth, uint64_t* hardwareHeight,
                   int64_t* internalFormat, uint32_t* name) const;

    // Save the GL_TEXTURE_2D binding and bind this texture there; restore. Calls nest.
    void startBind();
    void endBind();

    // Uploads a sub-rectangle of tightly packed rows; width or height 0 means up to the edge.
    bool update(const void* data, uint64_t x, uint64_t y, uint64_t width, uint64_t height);
    bool update(const void* data, uint64_t width, uint64_t height) { return update(data, 0, 0, width, height); }
    // The same from the bound pixel-unpack buffer, offset 0.
    bool update(uint64_t x, uint64_t y, uint64_t width, uint64_t height);

    // Copies the logical rectangle at the read framebuffer's origin into the texture.
    bool grabFrameBuffer(bool bind = true);
    bool grabFrameBuffer(uint64_t x, uint64_t y, uint64_t width, uint64_t height);

    // Level 0 at the hardware size in the format's pixel format and type, rows tightly packed.
    std::vector<uint8_t> getPixels();

    double getMaxU() const;
    double getMaxV() const;
    TVec2<float> getMaxUV() const;
    double getClampedMaxU() const;
    double getClampedMaxV() const;
    TVec2<float> getClampedMaxUV() const;
    TVec4<float> getMaxAndClamp() const;
    TVec4<float> buildScrollVector(float scrollX, float scrollY) const;
    Matrix4x4 buildMatrix(float x, float y, float scaleX, float scaleY) const;

    static uint64_t getExpectedHardwareWidth(uint64_t width, const TextureFormat& format);
    static uint64_t getExpectedHardwareHeight(uint64_t height, const TextureFormat& format);
    static uint64_t getFrameSize(uint64_t width, uint64_t height, const TextureFormat& format);
    static bool canBeSparse(uint64_t width, uint64_t height, const TextureFormat& format);
    // A random RGBA8 texture, premultiplied (empty for a zero size or when creation fails).
    static TextureRef createRandom(Renderer& renderer, uint64_t width, uint64_t height);

    // Processing operations: each draws its source(s) once on the renderer's thread into a
    // texture of the renderer's pool; an empty handle reports failure. Compressed sources give
    // results in the default colour format.
    //
    // Through passes of the render-pass layer (defined beside those passes).
    static TextureRef premulitply(Renderer& renderer, const Texture& texture);
    static TextureRef unpremulitply(Renderer& renderer, const Texture& texture);
    static TextureRef limitAlpha(Renderer& renderer, const Texture& texture);
    static TextureRef toLuminosity(Renderer& renderer, const Texture& texture);
    static TextureRef swizzleColors(Renderer& renderer, const Texture& texture, int32_t swizzleMode);
    static TextureRef redToIntensity(Renderer& renderer, const TextureRef& texture);
    static TextureRef redToAlpha(Renderer& renderer, const TextureRef& texture);
    // Four channel weights (red, green, blue, alpha); the result has b's size.
    static TextureRef mergeChannels(Renderer& renderer, const TextureRef& a, const TextureRef& b, float* channels);
    static TextureRef applyMask(Renderer& renderer, const TextureRef& source, const TextureRef& mask);
    // The number of texels whose alpha is below a colour byte: non-zero means the picture cannot
    // be premultiplied.
    static int32_t isDefinitelyStraight(Renderer& renderer, const Texture& texture);
    //
    // Into render targets.
    // (width x scale, height x scale), every channel times the intensity.
    static TextureRef createClone(Renderer& renderer, const Texture& texture, float scale, float intensity);
    static TextureRef createClone(Renderer& renderer, const Texture& texture, float scale, float intensity,
                                  const TextureFormat& format);
    // a, then b over it with straight alpha; the larger of the sizes, in b's format.
    static TextureRef applyAlpha(Renderer& renderer, const Texture& a, const Texture& b);
    // b times a; the larger of the sizes, in a's format.
    static TextureRef multiply(Renderer& renderer, const Texture& a, const Texture& b);
    // The texture with straight alpha over the colour.
    static TextureRef composeOnColor(Renderer& renderer, const Texture& texture, const Color& color);
    // The first row last.
    static TextureRef flipY(Renderer& renderer, const Texture& texture);
    // Always empty.
    static TextureRef areTexturesEqual(Renderer& renderer, const TextureRef& a, const TextureRef& b, float tolerance,
                                       int32_t count);

private:
    bool allocate(const TextureFormat& newFormat, uint64_t newWidth, uint64_t newHeight);
    void choosePixelWriter();

    TextureFormat format;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t hardwareWidth = 0;
    uint64_t hardwareHeight = 0;
    uint32_t compressedStorageSize = 0;
    uint32_t target = 0;
    uint32_t name = 0;
    bool notOwned = false;
    std::stack<int32_t> bindStack;
    PixelWriter pixelWriter = nullptr;
};

// The shared handle through which textures travel. Copies share one atomic count; when the last
// copy goes, the release function (if any) runs once with the texture pointer, on the thread
// that dropped it, so release functions must be thread-safe. Without one nothing happens to the
// texture.
class TextureRef
{
public:
    using ReleaseFunction = std::function<void(Texture*)>;

    TextureRef() = default;
    TextureRef(std::nullptr_t) {}
    TextureRef(Texture* texture, ReleaseFunction release);

    void reset() { shared.reset(); }

    Texture& operator*() const { return *shared; }
    Texture* operator->() const { return shared.get(); }
    Texture* get() const { return shared.get(); }
    explicit operator bool() const { return shared.get() != nullptr; }
    long getRefCount() const { return shared.use_count(); }

    bool operator==(const TextureRef& other) const { return get() == other.get(); }
    bool operator!=(const TextureRef& other) const { return get() != other.get(); }
    bool operator==(const Texture* other) const { return get() == other; }
    bool operator!=(const Texture* other) const { return get() != other; }

private:
    std::shared_ptr<Texture> shared;
};

} // namespace zk
