/*
 * Backs a Texture with a GL_TEXTURE_2D object and keeps its logical size apart from the larger
 * size allocated for it. Creation empties the texture, generates and binds a name, lets allocate()
 * set the sampling state and storage, uploads the content through update(), and finally picks the
 * CPU pixel writer. Uploads and readbacks run between startBind() and endBind(), which save and
 * restore the caller's binding on a stack, so they can nest inside one another. The texture
 * coordinate getters then turn the two sizes into the part of the allocation that holds content.
 * TextureRef, at the end, wraps a texture in a shared count with a caller-supplied release step.
 */
#include "gfx/texture/ZKTexture.h"

#include "core/ZKLogger.h"
#include "core/text/ZKNumberUtils.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/ZKOpenGL.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zk {

// Read each time an expected hardware size is computed, so a change affects later allocations and
// leaves existing textures at the size they have.
std::atomic<bool> Texture::FORCE_POWER_OF_TWO_TEXTURES{ false };

namespace {

// No bounds are checked. Each factor is widened to size_t before multiplying, so offsets beyond 4
// GB do not wrap in 32 bits. With rowPitch 256 and pixelSize 4, the pixel x = 2, y = 1, z = 0 lies
// at byte 256 + 8 = 264.
uint8_t* pixelAt(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch,
                 uint32_t pixelSize)
{
    return static_cast<uint8_t*>(data) + size_t(z) * slicePitch + size_t(y) * rowPitch + size_t(x) * pixelSize;
}

// Truncates toward zero into 0..255 (out-of-range and NaN values clamp instead of being undefined).
uint32_t toByte(float v)
{
    // The test is negated because every comparison with NaN is false: written as v <= 0 it would
    // let NaN through to the cast.
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return static_cast<uint32_t>(v);
}

// Copies bytes instead of writing through a uint32_t pointer, since a caller's pitch need not
// leave p aligned to four bytes.
void storeWord(uint8_t* p, uint32_t word)
{
    std::memcpy(p, &word, sizeof word);
}

// The query names a binding point, such as GL_PIXEL_UNPACK_BUFFER_BINDING; 0 means that no buffer
// is bound there.
GLint boundBuffer(GLenum bindingQuery)
{
    GLint name = 0;
    glGetIntegerv(bindingQuery, &name);
    return name;
}

} // namespace

void pixelR8(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch, float r, float,
             float, float)
{
    *pixelAt(data, x, y, z, rowPitch, slicePitch, 1) = static_cast<uint8_t>(toByte(r));
}

void pixelR8G8B8(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch, float r,
                 float g, float b, float)
{
    uint8_t* p = pixelAt(data, x, y, z, rowPitch, slicePitch, 3);
    p[0] = static_cast<uint8_t>(toByte(b));
    p[1] = static_cast<uint8_t>(toByte(g));
    p[2] = static_cast<uint8_t>(toByte(r));
}

// Channels are taken as 0..1. For r = 0.5, a = 1 and the rest 0, 127.5 truncates to 127 and the
// word is 0xFF7F0000, which a little-endian machine stores as the bytes b, g, r, a.
void pixelA8R8G8B8(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch, float r,
                   float g, float b, float a)
{
    storeWord(pixelAt(data, x, y, z, rowPitch, slicePitch, 4), toByte(a * 255.0f) << 24 |
                                                                   toByte(r * 255.0f) << 16 |
                                                                   toByte(g * 255.0f) << 8 | toByte(b * 255.0f));
}

// Red and blue trade places compared with pixelA8R8G8B8: r = 0.5, a = 1 gives 0xFF00007F, stored
// on a little-endian machine as the bytes r, g, b, a.
void pixelB8G8R8A8(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch, float r,
                   float g, float b, float a)
{
    storeWord(pixelAt(data, x, y, z, rowPitch, slicePitch, 4), toByte(a * 255.0f) << 24 |
                                                                   toByte(b * 255.0f) << 16 |
                                                                   toByte(g * 255.0f) << 8 | toByte(r * 255.0f));
}

void pixelR32F(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch, float r,
               float, float, float)
{
    std::memcpy(pixelAt(data, x, y, z, rowPitch, slicePitch, 4), &r, sizeof r);
}

void pixelA32B32G32R32F(void* data, uint32_t x, uint32_t y, uint32_t z, uint32_t rowPitch, uint32_t slicePitch,
                        float r, float g, float b, float a)
{
    const float rgba[4] = { r, g, b, a };
    std::memcpy(pixelAt(data, x, y, z, rowPitch, slicePitch, 16), rgba, sizeof rgba);
}

// After release() the name is 0, so this body then makes no GL call; otherwise an owned name needs
// the context current here.
Texture::~Texture()
{
    if (name != 0 && !notOwned)
        glDeleteTextures(1, &name);
}

bool Texture::create(uint64_t w, uint64_t h, const TextureFormat& f, bool flag)
{
    return create(nullptr, w, h, f, flag);
}

bool Texture::create(const void* data, uint64_t w, uint64_t h, const TextureFormat& f, bool)
{
    // Runs before startBind(): deleting a texture that is bound makes GL bind 0 instead, so the
    // binding saved below cannot be the deleted name. It also clears notOwned, so the new name
    // belongs to this object even if the old one was wrapped.
    release();
    target = GL_TEXTURE_2D;
    GLuint newName = 0;
    glGenTextures(1, &newName);
    if (newName == 0)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): %s.", "create", 611, "Failed to generate new texture");
        target = 0;
        return false;
    }
    // Must be set before startBind(), which binds whatever name holds.
    name = newName;
    startBind();
    if (!allocate(f, w, h))
    {
        // The caller's binding comes back first, then release() deletes the new name and clears
        // the sizes that allocate() had already stored.
        endBind();
        release();
        return false;
    }
    if (data)
    {
        if (format.isCompressed() || (hardwareWidth == width && hardwareHeight == height))
        {
            // Compressed data is uploaded as the logical rectangle of blocks it is; padding its
            // rows like pixel rows would read past the source and scramble the blocks.
            update(data, 0, 0, width, height);
        }
        else
        {
            // The content, then zeros over the unused border, so the padding reads as
            // transparent black.
            update(data, 0, 0, width, height);
            // One zero buffer, sized for the larger strip, serves both uploads. A 100 x 50 RGBA8
            // texture in a 128 x 64 allocation needs 28 * 50 * 4 = 5600 bytes on the right and 128
            // * 14 * 4 = 7168 at the bottom, so 7168 are made.
            const uint64_t bpp = format.getBytesPerPixel();
            const uint64_t right = (hardwareWidth - width) * height * bpp;
            const uint64_t bottom = hardwareWidth * (hardwareHeight - height) * bpp;
            std::vector<uint8_t> zeros(std::max(right, bottom), 0);
            if (hardwareWidth > width && height > 0)
                update(zeros.data(), width, 0, hardwareWidth - width, height);
            // This strip spans the full hardware width and so also covers the corner that the
            // right-hand strip, only as tall as the content, leaves out.
            if (hardwareHeight > height && hardwareWidth > 0)
                update(zeros.data(), 0, height, hardwareWidth, hardwareHeight - height);
        }
    }
    endBind();
    choosePixelWriter();
    return true;
}

// Expects this texture to be bound to GL_TEXTURE_2D, since the parameter and storage calls act on
// the bound texture. The members are set before GL has answered, so after false the caller has to
// call release().
bool Texture::allocate(const TextureFormat& f, uint64_t w, uint64_t h)
{
    format = f;
    width = w;
    height = h;
    hardwareWidth = getExpectedHardwareWidth(w, f);
    hardwareHeight = getExpectedHardwareHeight(h, f);

    // GL's default minifying filter expects mipmaps. Only level 0 is allocated here, so without
    // this setting the texture would be incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Lets shaders read one- and two-channel formats as if they had four: intensity repeats red in
    // every channel, alpha-only data reads as (0, 0, 0, red), and luminance-alpha as (red, red,
    // red, green). Other formats keep the identity mapping.
    GLint swizzle[4] = { GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA };
    if (format == Texture::I8 || format == Texture::I16I)
        std::fill(swizzle, swizzle + 4, GL_RED);
    else if (format == Texture::A8)
        swizzle[0] = swizzle[1] = swizzle[2] = GL_ZERO, swizzle[3] = GL_RED;
    else if (format == Texture::LA8 || format == Texture::LA16)
        swizzle[0] = swizzle[1] = swizzle[2] = GL_RED, swizzle[3] = GL_GREEN;
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);

    // Bytes of the whole allocation after compression, or 0 for uncompressed formats and for a
    // ratio of 0, which would divide by zero. For 128 x 64 texels at 4 bytes and ratio 8 this is
    // 32768 / 8 = 4096.
    const uint64_t storage =
        format.isCompressed() && format.getBlockRatio() > 0
            ? hardwareWidth * hardwareHeight * format.getBytesPerPixel() / uint64_t(format.getBlockRatio())
            : 0;
    compressedStorageSize = static_cast<uint32_t>(std::min<uint64_t>(storage, UINT32_MAX));

    // GL answers for the allocation: a format the driver lacks, a size beyond its limit or no
    // memory leaves no storage, and a texture that claims a size it does not have would fail
    // later and far away.
    GLenum error = GL_INVALID_VALUE;
    // A side too large for GLsizei skips the GL call and keeps the preset GL_INVALID_VALUE, so it
    // is reported like a refusal by the driver.
    if (gl::fitsSizei(hardwareWidth) && gl::fitsSizei(hardwareHeight))
    {
        // GL holds errors until they are read; one left by earlier code would otherwise be blamed
        // on this allocation.
        gl::clearErrors();
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format.getInternalFormat()),
                     static_cast<GLsizei>(hardwareWidth), static_cast<GLsizei>(hardwareHeight), 0,
                     gl::transferFormat(format.getInternalFormat(), format.getPixelFormat()),
                     static_cast<GLenum>(format.getPixelType()), nullptr);
        error = glGetError();
    }
    if (error != GL_NO_ERROR)
    {
        logPrint(ERROR, "Escaped from error in %s(%i): GL refused %llu x %llu texels of %s (error 0x%04X).", "create",
                 __LINE__, static_cast<unsigned long long>(hardwareWidth),
                 static_cast<unsigned long long>(hardwareHeight), format.getName().c_str(), error);
        return false;
    }
    return true;
}

void Texture::release()
{
    if (name != 0 && !notOwned)
        glDeleteTextures(1, &name);
    name = 0;
    width = height = hardwareWidth = hardwareHeight = 0;
    compressedStorageSize = 0;
    target = 0;
    notOwned = false;
    GfxObject::release();
}

bool Texture::resize(uint64_t w, uint64_t h)
{
    if (name == 0)
    {
        debugPrint("Texture::resize called on unitizlized texture");
        return false;
    }
    if (w == width && h == height)
        return true;
    // The hardware size stays, so only the texture coordinates derived from the two sizes change.
    // In a 128 x 64 allocation, going from 100 x 50 to 120 x 60 ends here, while a width of 130
    // needs new storage. Newly exposed texels keep whatever they held.
    if (w <= hardwareWidth && h <= hardwareHeight)
    {
        width = w;
        height = h;
        return true;
    }
    // create() takes the format by reference and assigns it to this same member, so it gets a
    // separate copy.
    const TextureFormat own = format;
    return create(nullptr, w, h, own);
}

float Texture::getAspectRatio() const
{
    return static_cast<float>(width) / static_cast<float>(height);
}

uint64_t Texture::getVRAMSize() const
{
    return hardwareWidth * hardwareHeight * format.getInternalBytesPerPixel();
}

// Sizes and target are stored as given, without asking GL. Passing the name already held changes
// sizes or ownership without deleting the texture.
void Texture::setGLData(uint64_t w, uint64_t h, uint64_t hw, uint64_t hh, uint32_t newTarget, uint32_t newName,
                        int64_t internalFormat, bool isNotOwned)
{
    // An owned name that is being replaced would otherwise be lost.
    if (name != 0 && !notOwned && name != newName)
        glDeleteTextures(1, &name);
    width = w;
    height = h;
    hardwareWidth = hw;
    hardwareHeight = hh;
    target = newTarget;
    name = newName;
    notOwned = isNotOwned;
    format.setInternalFormat(internalFormat);
    compressedStorageSize = 0;
}

void Texture::setGLData(const TextureGLInfo& info, int64_t internalFormat, bool isNotOwned)
{
    setGLData(info.width, info.height, info.hardwareWidth, info.hardwareHeight, info.target, info.name,
              internalFormat, isNotOwned);
}

void Texture::getGLData(uint64_t* w, uint64_t* h, uint64_t* hw, uint64_t* hh, int64_t* internalFormat,
                        uint32_t* glName) const
{
    if (w)
        *w = width;
    if (h)
        *h = height;
    if (hw)
        *hw = hardwareWidth;
    if (hh)
        *hh = hardwareHeight;
    if (internalFormat)
        *internalFormat = format.getInternalFormat();
    if (glName)
        *glName = name;
}

// The query and the bind both act on the active texture unit, so the matching endBind() needs the
// same unit active. Each texture has its own stack, so pairs on different textures must close in
// reverse order to restore the right binding.
void Texture::startBind()
{
    GLint current = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &current);
    bindStack.push(current);
    glBindTexture(GL_TEXTURE_2D, name);
}

void Texture::endBind()
{
    // An endBind() without a matching startBind() leaves the binding alone.
    if (bindStack.empty())
        return;
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bindStack.top()));
    bindStack.pop();
}

bool Texture::update(const void* data, uint64_t x, uint64_t y, uint64_t w, uint64_t h)
{
    // The edge meant here is the logical one: at width 100, x = 30 gives 70 columns, and an x at
    // or past the edge gives 0 instead of wrapping below zero.
    if (w == 0)
        w = width > x ? width - x : 0;
    if (h == 0)
        h = height > y ? height - y : 0;
    // Without a pointer the source is the bound pixel-unpack buffer; with none bound there is
    // nothing to read (GL would take address 0).
    if (!data && boundBuffer(GL_PIXEL_UNPACK_BUFFER_BINDING) == 0)
    {
        ZK_LOG_ESCAPE("update", "No data and no pixel-unpack buffer to upload from");
        return false;
    }
    // Checked after the zero sizes are filled in and before the casts below, which would otherwise
    // cut large values down to wrong ones.
    if (!gl::fitsSizei(x) || !gl::fitsSizei(y) || !gl::fitsSizei(w) || !gl::fitsSizei(h))
        return false;
    startBind();
    {
        // GL assumes by default that rows start at multiples of four bytes. A row of five RGB8
        // pixels has 15 bytes, so GL would skip a byte after each row and skew the picture.
        gl::ScopedPixelStore alignment(GL_UNPACK_ALIGNMENT, 1);
        if (format.isCompressed())
        {
            // The data holds whole 4 x 4 blocks, also where a side is not a multiple of four, and
            // GL takes only whole blocks except at the texture's edge: the region grows to them.
            const auto toBlocks = [](uint64_t at, uint64_t size, uint64_t edge) {
                // A size of 50 grows to 52. At position 48 with the edge at 58, a size of 10 would
                // grow to 12 but is held to the 10 texels that remain.
                const uint64_t whole = (size + 3) / 4 * 4;
                return at < edge ? std::min(whole, edge - at) : whole;
            };
            w = toBlocks(x, w, hardwareWidth);
            h = toBlocks(y, h, hardwareHeight);
            // A block covers 16 texels, so 4 bytes per pixel at ratio 8 make 64 / 8 = 8 bytes per
            // block. A 52 x 52 region then has 13 * 13 blocks, or 1352 bytes.
            const uint64_t blockBytes =
                format.getBlockRatio() > 0 ? 16 * format.getBytesPerPixel() / uint64_t(format.getBlockRatio()) : 0;
            const uint64_t bytes = (w + 3) / 4 * ((h + 3) / 4) * blockBytes;
            glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(w), GLsizei(h),
                                      static_cast<GLenum>(format.getInternalFormat()),
                                      static_cast<GLsizei>(std::min<uint64_t>(bytes, INT_MAX)), data);
        }
        else
        {
            glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(w), GLsizei(h),
                            gl::transferFormat(format.getInternalFormat(), format.getPixelFormat()),
                            static_cast<GLenum>(format.getPixelType()), data);
        }
    }
    endBind();
    return true;
}

bool Texture::update(uint64_t x, uint64_t y, uint64_t w, uint64_t h)
{
    return update(nullptr, x, y, w, h);
}

// With bind false the caller must have bound this texture already; the copy goes into whatever
// GL_TEXTURE_2D holds.
bool Texture::grabFrameBuffer(bool bind)
{
    if (bind)
        startBind();
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GLsizei(width), GLsizei(height));
    if (bind)
        endBind();
    return true;
}

// x and y choose the place in the framebuffer; the copy lands at the texture's origin.
bool Texture::grabFrameBuffer(uint64_t x, uint64_t y, uint64_t w, uint64_t h)
{
    startBind();
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLint(x), GLint(y), GLsizei(w), GLsizei(h));
    endBind();
    return true;
}

// Rows are hardwareWidth pixels long, so a caller has to step over the padding: for 100 x 50 RGBA8
// content in 128 x 64, each row takes 512 bytes and the content is the first 400 of them.
std::vector<uint8_t> Texture::getPixels()
{
    std::vector<uint8_t> pixels(hardwareWidth * hardwareHeight * format.getBytesPerPixel());
    if (pixels.empty() || name == 0)
        return pixels;
    // The vector is the destination: a bound pixel-pack buffer would turn its address into an
    // offset.
    gl::ScopedBufferBinding noPackBuffer(GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, 0);
    gl::ScopedPixelStore alignment(GL_PACK_ALIGNMENT, 1);
    startBind();
    glGetTexImage(GL_TEXTURE_2D, 0, gl::transferFormat(format.getInternalFormat(), format.getPixelFormat()),
                  static_cast<GLenum>(format.getPixelType()), pixels.data());
    endBind();
    return pixels;
}

// Rectangle textures are addressed in texels, others by a fraction of the allocation: 100 of 128
// columns give 0.78125. An empty texture gives 1.
double Texture::getMaxU() const
{
    if (target == GL_TEXTURE_RECTANGLE)
        return static_cast<double>(width);
    if (hardwareWidth == 0)
        return 1.0;
    return std::min(1.0, static_cast<double>(width) / static_cast<double>(hardwareWidth));
}

double Texture::getMaxV() const
{
    if (target == GL_TEXTURE_RECTANGLE)
        return static_cast<double>(height);
    if (hardwareHeight == 0)
        return 1.0;
    return std::min(1.0, static_cast<double>(height) / static_cast<double>(hardwareHeight));
}

TVec2<float> Texture::getMaxUV() const
{
    return { static_cast<float>(getMaxU()), static_cast<float>(getMaxV()) };
}

// Moves the limit in by half a texel, to the centre of the last content column, so linear
// filtering does not blend in the padding. With 100 of 128 columns, 0.78125 - 0.00390625 =
// 0.77734375, which is 99.5 / 128. Without padding, and for rectangle textures at least one texel
// wide, the value is unchanged.
double Texture::getClampedMaxU() const
{
    const double u = getMaxU();
    return u < 1.0 && hardwareWidth > 0 ? u - 0.5 / static_cast<double>(hardwareWidth) : u;
}

double Texture::getClampedMaxV() const
{
    const double v = getMaxV();
    return v < 1.0 && hardwareHeight > 0 ? v - 0.5 / static_cast<double>(hardwareHeight) : v;
}

TVec2<float> Texture::getClampedMaxUV() const
{
    return { static_cast<float>(getClampedMaxU()), static_cast<float>(getClampedMaxV()) };
}

TVec4<float> Texture::getMaxAndClamp() const
{
    return { static_cast<float>(getMaxU()), static_cast<float>(getMaxV()), static_cast<float>(getClampedMaxU()),
             static_cast<float>(getClampedMaxV()) };
}

// The scroll is a fraction of the content for rectangle textures and is scaled to texels: 0.25 at
// width 200 becomes 50. For other targets it is passed on unscaled.
TVec4<float> Texture::buildScrollVector(float scrollX, float scrollY) const
{
    if (target == GL_TEXTURE_RECTANGLE)
    {
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        return { w, h, scrollX * w, scrollY * h };
    }
    return { static_cast<float>(getMaxU()), static_cast<float>(getMaxV()), scrollX, scrollY };
}

Matrix4x4 Texture::buildMatrix(float x, float y, float scaleX, float scaleY) const
{
    Matrix4x4 t, s;
    t.buildT(x, y, 0.0f);
    s.buildS(scaleX, scaleY, 1.0f);
    return t * s;
}

// The power-of-two switch replaces page rounding altogether. With 64-texel pages a width of 130
// becomes 192, or 256 with the switch on. Compressed widths are first rounded to 16, so 100 goes
// to 112 and then 128.
uint64_t Texture::getExpectedHardwareWidth(uint64_t w, const TextureFormat& f)
{
    if (FORCE_POWER_OF_TWO_TEXTURES.load(std::memory_order_relaxed))
        return nextPowerOf2(w);
    if (f.isCompressed())
        w = nextDivisor(w, uint64_t(16));
    return nextDivisor(w, static_cast<uint64_t>(getTexturePageWidth(f.getInternalFormat())));
}

uint64_t Texture::getExpectedHardwareHeight(uint64_t h, const TextureFormat& f)
{
    if (FORCE_POWER_OF_TWO_TEXTURES.load(std::memory_order_relaxed))
        return nextPowerOf2(h);
    if (f.isCompressed())
        h = nextDivisor(h, uint64_t(16));
    return nextDivisor(h, static_cast<uint64_t>(getTexturePageHeight(f.getInternalFormat())));
}

// Counts the logical size without padding. Multiplying before dividing keeps small ratios exact:
// 100 x 50 at 4 bytes and ratio 8 is 20000 / 8 = 2500. A ratio of 0 gives 0.
uint64_t Texture::getFrameSize(uint64_t w, uint64_t h, const TextureFormat& f)
{
    return f.getBlockRatio() > 0 ? w * h * f.getBytesPerPixel() / uint64_t(f.getBlockRatio()) : 0;
}

bool Texture::canBeSparse(uint64_t, uint64_t, const TextureFormat&)
{
    return false;
}

TextureRef Texture::createRandom(Renderer& renderer, uint64_t w, uint64_t h)
{
    if (w * h == 0)
        return {};
    auto texture = std::make_unique<Texture>();
    // Storage first: a size the driver refuses fails here, before a CPU buffer of it is made.
    if (!texture->create(w, h, Texture::RGBA8))
        return {};
    std::vector<uint32_t> noise(w * h);
    // Each draw fills all four channels at once. A draw of 2147483647 maps to 4294967295, the
    // largest 32-bit value, and a double holds both exactly, so the cast stays in range.
    for (uint32_t& pixel : noise)
        pixel = static_cast<uint32_t>(static_cast<double>(std::rand()) / 2147483647.0 * 4294967295.0);
    if (!texture->update(noise.data(), 0, 0, w, h))
        return {};
    // Alpha is random too, so raw colours can exceed it until they are premultiplied. The result
    // is a separate texture; the local one is destroyed on return, which needs the context current
    // on this thread.
    return premulitply(renderer, *texture);
}

// Writers differ in scale: those for I8, R8 and RGB8 take channels as 0..255, those for RGBA8 and
// BGRA8 as 0..1, and the float ones store values unchanged.
void Texture::choosePixelWriter()
{
    PixelWriter chosen = nullptr;
    if (format == Texture::I8 || format == Texture::R8)
        chosen = pixelR8;
    else if (format == Texture::RGB8)
        chosen = pixelR8G8B8;
    else if (format == Texture::RGBA8)
        chosen = pixelA8R8G8B8;
    else if (format == Texture::BGRA8)
        chosen = pixelB8G8R8A8;
    else if (format == Texture::R32F)
        chosen = pixelR32F;
    else if (format == Texture::RGBA32F)
        chosen = pixelA32B32G32R32F;
    // A format without a writer keeps the one chosen by an earlier create(); the message appears
    // only when there has been none.
    if (chosen)
        pixelWriter = chosen;
    else if (!pixelWriter)
        debugPrint("Texture:Can't set pixel callback.");
}

// The custom deleter replaces the default delete, so the texture's fate rests with the release
// function alone. Two handles built separately from one pointer have separate counts and would
// each run their release; share by copying a handle.
TextureRef::TextureRef(Texture* texture, ReleaseFunction release)
    : shared(texture, [release = std::move(release)](Texture* t) {
          // Calling an empty std::function would throw. A handle built from a null pointer also
          // reaches this point, so a release function can receive null.
          if (release)
              release(t);
      })
{
}

} // namespace zk
