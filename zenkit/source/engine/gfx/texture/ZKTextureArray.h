#pragma once

#include "gfx/ZKGfxObject.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "math/ZKMatrix4x4.h"
#include "math/ZKVector.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stack>
#include <vector>

namespace zktemp {

// A texture of up to three dimensions with filter stacks and wrap modes; the glyph atlas keeps
// its pages in the one concrete kind, a 2D-array texture. Use with a context current. A texture
// constructed around an existing GL name (external) never generates, allocates or deletes it.
class Texture : public zk::GfxObject
{
public:
    enum Filter : int
    {
        NEAREST = 0,
        LINEAR = 1,
    };
    enum Wrap : int
    {
        CLAMP_TO_EDGE = 0,
        REPEAT = 1,
    };
    enum Dimension : int
    {
        WRAP_S = 0,
        WRAP_T = 1,
        WRAP_R = 2,
    };
    static const uint32_t glFilterTypes[2];
    static const uint32_t glWrapTypes[2];
    static const uint32_t glTextureDimensions[3];

    Texture(uint32_t target, uint32_t bindingQuery);
    Texture(uint32_t target, uint32_t bindingQuery, uint32_t name);
    ~Texture() override = default;

    virtual bool init(uint64_t width, uint64_t height, uint64_t depth, const zk::TextureFormat& format,
                      const void* data, Filter filter, Wrap wrap) = 0;
    virtual bool update(uint64_t x, uint64_t y, uint64_t z, uint64_t width, uint64_t height, uint64_t depth,
                        const void* data) = 0;
    virtual std::vector<uint8_t> getData() = 0;
    virtual bool grabFrameBuffer(uint64_t x, uint64_t y, uint64_t z, uint64_t width, uint64_t height, uint64_t depth,
                                 bool bind) = 0;
    virtual bool resize(uint64_t width, uint64_t height, uint64_t depth) = 0;

    void create();
    void destroy();
    // The whole hardware size from offset (0, 0, 0).
    bool update(const void* data);
    bool grabFrameBuffer(bool flag);

    uint64_t getWidth() const { return width; }
    uint64_t getHeight() const { return height; }
    uint64_t getDepth() const { return depth; }
    uint64_t getHardwareWidth() const { return hardwareWidth; }
    uint64_t getHardwareHeight() const { return hardwareHeight; }
    uint64_t getHardwareDepth() const { return hardwareDepth; }
    uint32_t getId() const { return name; }
    uint32_t getTarget() const { return target; }
    const zk::TextureFormat& getFormat() const { return format; }
    bool isValid() const { return name != 0; }
    bool isExternal() const { return external; }
    Filter getMinFilter() const;
    Filter getMagFilter() const;
    size_t getNumMinFilters() const { return minFilters.size(); }
    size_t getNumMagFilters() const { return magFilters.size(); }
    float getMaxU() const;
    float getMaxV() const;
    float getMaxR() const;

    // One saved slot: these do not nest.
    void startBind();
    void endBind();

    void setWrap(Wrap wrap, Dimension dimension);
    void pushMinFilter(Filter filter);
    void pushMagFilter(Filter filter);
    // Bind and restore the binding only: the filter parameter and the stacks stay.
    void popMinFilter();
    void popMagFilter();

    zk::TVec4<float> buildScrollVector(float scrollX, float scrollY, bool flip) const;
    zk::Matrix4x4 buildMatrix(float x, float y, float unused1, float unused2, bool flip) const;
    void setFlipped(bool value) { flipped = value; }
    bool isFlipped() const { return flipped; }

    static uint64_t getFrameSize(uint64_t width, uint64_t height, uint64_t depth, const zk::TextureFormat& format);
    static uint64_t getHardwareSize(uint64_t size, const zk::TextureFormat& format);
    uint64_t getVramSize() const;

    static void registerFormat(const zk::TextureFormat& format);
    static zk::TextureFormat getFormat(int64_t internalFormat);

    void debugThis() {}

protected:
    void setFilter(std::stack<Filter>& filters, uint32_t parameter, Filter filter);

    bool flipped = false;
    uint32_t target;
    uint32_t bindingQuery;
    uint32_t name = 0;
    int32_t savedBinding = 0;
    zk::TextureFormat format;
    uint64_t width = 1, height = 1, depth = 1;
    uint64_t hardwareWidth = 1, hardwareHeight = 1, hardwareDepth = 1;
    bool external = false;
    std::stack<Filter> minFilters;
    std::stack<Filter> magFilters;
};

// The registered formats by GL internal format.
extern std::map<int64_t, zk::TextureFormat> formats;

// A GL 2D-array texture.
class Texture2DArray : public Texture
{
public:
    Texture2DArray();
    explicit Texture2DArray(uint32_t name);
    ~Texture2DArray() override;

    // Logical size as given, hardware size rounded up to 16 per dimension for compressed
    // formats; storage of the logical size unless external. False when GL refuses the storage.
    bool init(uint64_t width, uint64_t height, uint64_t depth, const zk::TextureFormat& format, const void* data,
              Filter filter, Wrap wrap) override;
    using Texture::update;
    bool update(uint64_t x, uint64_t y, uint64_t z, uint64_t width, uint64_t height, uint64_t depth,
                const void* data) override;
    bool resize(uint64_t width, uint64_t height, uint64_t depth) override;
    // Level 0 in the format's pixel format and type: width x height x depth x bytes per pixel.
    std::vector<uint8_t> getData() override;
    using Texture::grabFrameBuffer;
    bool grabFrameBuffer(uint64_t x, uint64_t y, uint64_t z, uint64_t width, uint64_t height, uint64_t depth,
                         bool bind) override;

    static std::unique_ptr<Texture2DArray> createSparseImmutable(uint64_t width, uint64_t height, uint64_t depth,
                                                                 const zk::TextureFormat& format);
};

} // namespace zktemp
