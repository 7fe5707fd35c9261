/*
 * Wraps a GL 2D-array texture and the state common to its base class: name, sizes, format and
 * filter stacks. Calling init generates the name if needed, records the sizes, sets the filters
 * and then allocates storage; update, getData and grabFrameBuffer work on that storage afterwards.
 * Parameter changes and transfers run between startBind and endBind, which put the caller's
 * binding back through one saved slot. A separate global map looks formats up by GL internal
 * format.
 */
#include "gfx/texture/ZKTextureArray.h"

#include "core/ZKLogger.h"
#include "core/text/ZKNumberUtils.h"
#include "gfx/ZKOpenGL.h"

#include <climits>

namespace zktemp {

using zk::gl::transferFormat;

// Indexed by the enum values of the class, so the order of the entries must follow those enums.
const uint32_t Texture::glFilterTypes[2] = { GL_NEAREST, GL_LINEAR };
const uint32_t Texture::glWrapTypes[2] = { GL_CLAMP_TO_EDGE, GL_REPEAT };
const uint32_t Texture::glTextureDimensions[3] = { GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R };

std::map<int64_t, zk::TextureFormat> formats;

namespace {

// Serves wrap modes as well, since REPEAT has the same value as LINEAR. Anything else maps to 0,
// which keeps the index inside the two-entry tables.
uint32_t filterIndex(int value)
{
    return value == Texture::LINEAR ? 1u : 0u;
}

} // namespace

Texture::Texture(uint32_t t, uint32_t query) : target(t), bindingQuery(query) {}

Texture::Texture(uint32_t t, uint32_t query, uint32_t existing)
    : target(t), bindingQuery(query), name(existing), external(true)
{
}

void Texture::create()
{
    // A name that exists is kept, so calling init again, as resize does, replaces the storage
    // under the same GL name.
    if (name != 0 || external)
        return;
    glGenTextures(1, &name);
}

void Texture::destroy()
{
    if (name == 0 || external)
        return;
    glDeleteTextures(1, &name);
    // Zero marks the texture as gone, which makes a second destroy harmless and lets create
    // generate a new name.
    name = 0;
}

bool Texture::update(const void* data)
{
    return update(0, 0, 0, hardwareWidth, hardwareHeight, hardwareDepth, data);
}

bool Texture::grabFrameBuffer(bool)
{
    return grabFrameBuffer(0, 0, 0, width, height, depth, true);
}

Texture::Filter Texture::getMinFilter() const
{
    // An empty stack reports NEAREST without asking GL, so before the first push the answer may
    // differ from the real parameter.
    return minFilters.empty() ? NEAREST : minFilters.top();
}

Texture::Filter Texture::getMagFilter() const
{
    return magFilters.empty() ? NEAREST : magFilters.top();
}

// The used share of the hardware width. It is 1 for uncompressed formats, where both widths agree;
// a compressed width of 100 has a hardware width of 112 and gives about 0.893. Both fields start
// at 1, so the division also works before init.
float Texture::getMaxU() const
{
    return static_cast<float>(width) / static_cast<float>(hardwareWidth);
}

float Texture::getMaxV() const
{
    return static_cast<float>(height) / static_cast<float>(hardwareHeight);
}

float Texture::getMaxR() const
{
    return static_cast<float>(depth) / static_cast<float>(hardwareDepth);
}

void Texture::startBind()
{
    // The query must belong to the same target as the bind below. A second startBind before
    // endBind would save this texture's own name and lose the caller's binding.
    GLint current = 0;
    glGetIntegerv(bindingQuery, &current);
    savedBinding = current;
    glBindTexture(target, name);
}

void Texture::endBind()
{
    glBindTexture(target, static_cast<GLuint>(savedBinding));
}

void Texture::setWrap(Wrap wrap, Dimension dimension)
{
    // The value indexes a table of three entries, so anything outside it is ignored.
    if (dimension < WRAP_S || dimension > WRAP_R)
        return;
    startBind();
    glTexParameteri(target, glTextureDimensions[dimension], static_cast<GLint>(glWrapTypes[filterIndex(wrap)]));
    endBind();
}

void Texture::setFilter(std::stack<Filter>& filters, uint32_t parameter, Filter filter)
{
    startBind();
    // The GL call is skipped when the top already holds this filter, but the push below still
    // happens. On an empty stack it is always made: GL's default minifying filter expects mipmaps,
    // and init uploads only level 0.
    if (filters.empty() || filters.top() != filter)
        glTexParameteri(target, parameter, static_cast<GLint>(glFilterTypes[filterIndex(filter)]));
    filters.push(filter);
    endBind();
}

void Texture::pushMinFilter(Filter filter)
{
    setFilter(minFilters, GL_TEXTURE_MIN_FILTER, filter);
}

void Texture::pushMagFilter(Filter filter)
{
    setFilter(magFilters, GL_TEXTURE_MAG_FILTER, filter);
}

void Texture::popMinFilter()
{
    startBind();
    endBind();
}

void Texture::popMagFilter()
{
    startBind();
    endBind();
}

// Returns a scale in the first two components and an offset in the last two. Rectangle textures
// are addressed in texels, so scroll fractions are multiplied by the size: 640x480 with scroll
// (0.25, 0) and flip gives (640, -480, 160, 480). Flipping negates the vertical scale and moves
// the start to the far edge, so the same area is covered in reverse.
zk::TVec4<float> Texture::buildScrollVector(float scrollX, float scrollY, bool flip) const
{
    if (target == GL_TEXTURE_RECTANGLE)
    {
        const float w = static_cast<float>(width), h = static_cast<float>(height);
        if (flip)
            return { w, -h, scrollX * w, scrollY * h + h };
        return { w, h, scrollX * w, scrollY * h };
    }
    const float u = getMaxU(), v = getMaxV();
    if (flip)
        return { u, -v, scrollX, scrollY + v };
    return { u, v, scrollX, scrollY };
}

zk::Matrix4x4 Texture::buildMatrix(float x, float y, float, float, bool flip) const
{
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    zk::Matrix4x4 t, s;
    // Both branches cover the same rectangle. With y = 10 and h = 480, this one starts at 10 and
    // scales by 480, while the other starts at 490 and scales by -480. A texture already marked as
    // flipped takes the other branch even when a flip is requested.
    if (flip && !flipped)
    {
        t.buildT(x, y, 0.0f);
        s.buildS(w, h, 1.0f);
    }
    else
    {
        t.buildT(x, y + h, 0.0f);
        s.buildS(w, -h, 1.0f);
    }
    return t * s;
}

uint64_t Texture::getFrameSize(uint64_t w, uint64_t h, uint64_t d, const zk::TextureFormat& f)
{
    // Multiplies before dividing so that no fraction is lost: a 256x256x1 DXT1_RGBA frame is 65536
    // * 4 / 8 = 32768 bytes. A ratio of zero or less yields 0 instead of a division by zero.
    return f.getBlockRatio() > 0 ? w * h * d * f.getInternalBytesPerPixel() / uint64_t(f.getBlockRatio()) : 0;
}

uint64_t Texture::getHardwareSize(uint64_t size, const zk::TextureFormat& f)
{
    return f.isCompressed() ? zk::nextDivisor(size, uint64_t(16)) : size;
}

uint64_t Texture::getVramSize() const
{
    return hardwareWidth * hardwareHeight * hardwareDepth * format.getInternalBytesPerPixel();
}

void Texture::registerFormat(const zk::TextureFormat& f)
{
    // The internal format is the only key, so a later registration replaces an earlier one: RGBA8
    // and BGRA8 share GL_RGBA8 and cannot both be found here.
    formats[f.getInternalFormat()] = f;
}

zk::TextureFormat Texture::getFormat(int64_t internalFormat)
{
    const auto found = formats.find(internalFormat);
    if (found != formats.end())
        return found->second;
    // A miss stores a default format under the key, so even a lookup can modify the map. Calls
    // from several threads would need a lock of their own.
    return formats[internalFormat] = zk::TextureFormat();
}

Texture2DArray::Texture2DArray() : Texture(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY) {}

Texture2DArray::Texture2DArray(uint32_t existing) : Texture(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY, existing)
{
}

Texture2DArray::~Texture2DArray()
{
    // Called here because the base destructor does nothing with the name; a context has to be
    // current when an owning texture dies.
    destroy();
}

bool Texture2DArray::init(uint64_t w, uint64_t h, uint64_t d, const zk::TextureFormat& f, const void* data,
                          Filter filter, Wrap)
{
    create();
    width = w;
    height = h;
    depth = d;
    // Sizes and format are recorded before any check, so they hold the requested values even when
    // init then returns false.
    hardwareWidth = getHardwareSize(w, f);
    hardwareHeight = getHardwareSize(h, f);
    hardwareDepth = getHardwareSize(d, f);
    format = f;
    pushMagFilter(filter);
    pushMinFilter(filter);
    // The storage belongs to whoever made the name; only the description and the filters are set.
    if (external)
        return true;
    // Checked before the narrowing casts below, which would otherwise hand GL a truncated size,
    // and before startBind, so there is no binding to restore on this way out.
    if (!zk::gl::fitsSizei(w) || !zk::gl::fitsSizei(h) || !zk::gl::fitsSizei(d))
        return false;
    startBind();
    // Drops errors left by earlier calls, so that the check after the upload blames only this
    // block.
    zk::gl::clearErrors();
    {
        // Rows are read without padding. Under GL's default alignment of 4, an RGB8 row of 5
        // pixels, 15 bytes, would be read as 16 and each following row would shift.
        zk::gl::ScopedPixelStore alignment(GL_UNPACK_ALIGNMENT, 1);
        glTexImage3D(target, 0, static_cast<GLint>(format.getInternalFormat()), GLsizei(w), GLsizei(h), GLsizei(d), 0,
                     transferFormat(format.getInternalFormat(), format.getPixelFormat()),
                     static_cast<GLenum>(format.getPixelType()), data);
    }
    const GLenum error = glGetError();
    endBind();
    if (error != GL_NO_ERROR)
    {
        zk::logPrint(zk::ERROR, "Escaped from error in %s(%i): GL refused a %llu x %llu x %llu array of %s (error 0x%04X).",
                     "init", __LINE__, static_cast<unsigned long long>(w), static_cast<unsigned long long>(h),
                     static_cast<unsigned long long>(d), format.getName().c_str(), error);
        return false;
    }
    return true;
}

bool Texture2DArray::update(uint64_t x, uint64_t y, uint64_t z, uint64_t w, uint64_t h, uint64_t d,
                            const void* data)
{
    zk::gl::ScopedPixelStore alignment(GL_UNPACK_ALIGNMENT, 1);
    startBind();
    glTexSubImage3D(target, 0, GLint(x), GLint(y), GLint(z), GLsizei(w), GLsizei(h), GLsizei(d),
                    transferFormat(format.getInternalFormat(), format.getPixelFormat()),
                    static_cast<GLenum>(format.getPixelType()), data);
    endBind();
    return true;
}

bool Texture2DArray::resize(uint64_t w, uint64_t h, uint64_t d)
{
    if (w != width || h != height || d != depth)
    {
        // A copy, because init takes the format by reference and assigns to this very member.
        const zk::TextureFormat own = format;
        // New storage without data: the previous contents are not carried over, so the caller has
        // to upload them again.
        return init(w, h, d, own, nullptr, getMagFilter(), CLAMP_TO_EDGE);
    }
    return true;
}

std::vector<uint8_t> Texture2DArray::getData()
{
    // Sized by what the read writes (the pixel format's bytes), not by the GPU-side estimate,
    // which is 0 for the integer formats.
    std::vector<uint8_t> data(width * height * depth * format.getBytesPerPixel());
    // Without a GL name the result has the full size but is all zeros, so its length does not
    // prove that anything was read.
    if (data.empty() || name == 0)
        return data;
    // With a pack buffer bound, GL would take the pointer below as an offset into that buffer and
    // leave the vector untouched.
    zk::gl::ScopedBufferBinding noPackBuffer(GL_PIXEL_PACK_BUFFER, GL_PIXEL_PACK_BUFFER_BINDING, 0);
    zk::gl::ScopedPixelStore alignment(GL_PACK_ALIGNMENT, 1);
    startBind();
    glGetTexImage(target, 0, transferFormat(format.getInternalFormat(), format.getPixelFormat()),
                  static_cast<GLenum>(format.getPixelType()), data.data());
    endBind();
    return data;
}

bool Texture2DArray::grabFrameBuffer(uint64_t x, uint64_t y, uint64_t, uint64_t w, uint64_t h, uint64_t, bool bind)
{
    // Pass false only when the texture is already bound, for instance inside the caller's own
    // startBind, whose saved slot a second one would overwrite.
    if (bind)
        startBind();
    // The zeros are the mip level and the destination, the corner of layer 0; x and y select the
    // source position in the framebuffer.
    glCopyTexSubImage3D(target, 0, 0, 0, 0, GLint(x), GLint(y), GLsizei(w), GLsizei(h));
    if (bind)
        endBind();
    return true;
}

std::unique_ptr<Texture2DArray> Texture2DArray::createSparseImmutable(uint64_t, uint64_t, uint64_t,
                                                                      const zk::TextureFormat&)
{
    return nullptr;
}

} // namespace zktemp
