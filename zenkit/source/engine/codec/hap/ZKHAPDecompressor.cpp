/*
 * Decodes Hap frames into one or two planes of compressed texture data, describes those planes to
 * the upload and draws them through a shader. readHeaderInfo comes first: it fixes the texture
 * count, format and plane sizes that the other methods rely on. decompressFrame writes the planes
 * back to back, addOutputConfigs gives the upload the same offsets, and renderInternal picks the
 * shader by texture count. These steps must agree on one layout, so a frame whose format differs
 * from the header read is refused.
 */
#include "codec/hap/ZKHAPDecompressor.h"

#include "codec/hap/ZKHap.h"
#include "codec/ZKPlaneDraw.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUpload.h"

#include <cstring>
#include <limits>

namespace zk {

namespace {

// Chunks one after the other on the calling thread.
void myHapDecodeCallback(HapDecodeWorkFunction function, void* p, unsigned int count, void* /*info*/)
{
    // HapDecode needs all chunks finished when the callback returns, which a plain loop
    // guarantees.
    for (unsigned int i = 0; i < count; ++i)
        function(p, i);
}

// The texture format of plane 0 for a Hap format; null for one that cannot be plane 0.
const TextureFormat* planeFormat(uint32_t hapFormat)
{
    // Hap Q stores its YCoCg data in ordinary DXT5 blocks, so it shares the format of RGBA DXT5;
    // turning it into RGB is left to the shader.
    switch (hapFormat)
    {
    case HapTextureFormat_RGB_DXT1:
        return &Texture::DXT1_RGBA;
    case HapTextureFormat_RGBA_DXT5:
    case HapTextureFormat_YCoCg_DXT5:
        return &Texture::DXT5_RGBA;
    default:
        return nullptr;
    }
}

} // namespace

// Keeps the upload mode from the settings passed in, because readHeaderInfo overwrites the
// member's mode for YCoCg frames and needs the first value to go back to.
HAPDecompressor::HAPDecompressor(const VideoCodecSettings& settings, const unsigned char* data, unsigned length)
    : Decompressor(settings), initialUploadMode(settings.uploadMode)
{
    headerRead = readHeaderInfo(data, length);
}

// Checks everything before it stores the count, format and plane sizes, so a false return leaves
// those as they were. The codec name and the texture size defaults may already have been set by
// then.
bool HAPDecompressor::readHeaderInfo(const unsigned char* frame, unsigned length)
{
    settings.codecName = "HAP";
    unsigned int count = 0;
    unsigned int format = 0;
    if (frame == nullptr || HapGetFrameTextureCount(frame, length, &count) != HapResult_No_Error ||
        HapGetFrameTextureFormat(frame, length, 0, &format) != HapResult_No_Error)
        return false;
    const TextureFormat* plane = planeFormat(format);
    if (plane == nullptr || count < 1 || count > 2)
        return false;
    if (count == 2)
    {
        // Only Hap Q carries a second texture, and only as its RGTC1 alpha.
        unsigned int alphaFormat = 0;
        if (format != HapTextureFormat_YCoCg_DXT5 ||
            HapGetFrameTextureFormat(frame, length, 1, &alphaFormat) != HapResult_No_Error ||
            alphaFormat != HapTextureFormat_A_RGTC1)
            return false;
    }
    if (settings.textureWidth <= 0)
        settings.textureWidth = settings.width;
    if (settings.textureHeight <= 0)
        settings.textureHeight = settings.height;
    // Clamping before the cast keeps a negative size from turning into a huge unsigned one; it
    // becomes 0 and is refused below.
    const uint64_t w = uint64_t(std::max(settings.textureWidth, 0)), h = uint64_t(std::max(settings.textureHeight, 0));
    uint64_t size0 = 0, size1 = 0;
    // The sum must fit the 32-bit frameSize. At 1920x1080 there are 480 x 270 blocks: 2,073,600
    // bytes of DXT5 at 16 a block plus 1,036,800 of RGTC1 at 8, together 3,110,400.
    if (w == 0 || h == 0 || !TextureUpload::getUploadSize(w, h, *plane, size0) ||
        (count == 2 && !TextureUpload::getUploadSize(w, h, Texture::RED_RGTC1, size1)) ||
        size0 + size1 > std::numeric_limits<uint32_t>::max())
        return false;

    textureCount = count;
    textureFormat = format;
    plane0Size = size0;
    plane1Size = count == 2 ? size1 : 0;
    settings.frameSize = uint32_t(plane0Size + plane1Size);
    settings.blockDataSize = uint32_t(plane0Size);
    settings.textureFormat = plane;
    settings.hasAlpha = format != HapTextureFormat_RGB_DXT1;
    // Drawn by renderInternal only for YCoCg; a later DXT frame goes back to one texture.
    settings.uploadMode = format == HapTextureFormat_YCoCg_DXT5 ? 1 : initialUploadMode;
    return true;
}

// The destination must hold plane0Size + plane1Size bytes, the frameSize set from the header. On a
// false return it may already be partly written, for instance when plane 0 decoded and the alpha
// did not.
bool HAPDecompressor::decompressFrame(unsigned char* destination, const unsigned char* source, unsigned size)
{
    if (destination == nullptr || source == nullptr || textureCount == 0)
        return false;
    const uint64_t planes[2] = { plane0Size, plane1Size };
    uint64_t offset = 0;
    for (uint32_t i = 0; i < textureCount; ++i)
    {
        size_t used = 0;
        unsigned int format = 0;
        if (HapDecode(source, size, i, myHapDecodeCallback, nullptr, destination + offset, planes[i], &used,
                      &format) != HapResult_No_Error)
            return false;
        // A later frame of another kind is not what the upload was described for.
        const uint32_t expected = i == 0 ? textureFormat : uint32_t(HapTextureFormat_A_RGTC1);
        if (format != expected || used > planes[i])
            return false;
        // The rest of a short plane is zeroed so that no bytes of an earlier frame are uploaded.
        // The offset then moves by the full plane size, not by the bytes used, since the upload
        // expects plane 1 at plane0Size.
        std::memset(destination + offset + used, 0, planes[i] - used);
        offset += planes[i];
    }
    return true;
}

void HAPDecompressor::addOutputConfigs(TextureUpload& upload)
{
    const uint64_t w = uint64_t(std::max(settings.textureWidth, 0)), h = uint64_t(std::max(settings.textureHeight, 0));
    // The offsets must match where decompressFrame puts the planes: 0 for colour and plane0Size
    // for alpha.
    upload.addOutputConfig(0, w, h, textureFormat == HapTextureFormat_RGB_DXT1 ? Texture::DXT1_RGB : Texture::DXT5_RGBA);
    if (textureCount == 2)
        upload.addOutputConfig(plane0Size, w, h, Texture::RED_RGTC1);
}

bool HAPDecompressor::renderInternal(Renderer& renderer, std::vector<TextureRef>& textures)
{
    // Clearing comes before the texture checks, so a false return leaves a cleared target and not
    // the previous picture.
    gfx::clear(0, 0, 0, 1, false);
    renderer.setupGuiMatrices(100);
    if (textures.empty() || !textures[0] || !textures[0]->isValid())
        return false;
    const float w = float(settings.textureWidth), h = float(settings.textureHeight);
    Shaders& shaders = renderer.getShaders();
    const SamplerState noFilter = SamplerState::getZKNoFilter();
    // Two textures mean Hap Q with separate alpha, the one pairing readHeaderInfo accepts, and
    // hapM reads both. A single texture goes to hapY.
    if (textureCount == 2)
    {
        if (textures.size() < 2 || !textures[1])
            return false;
        return drawPlanes(renderer, shaders.hapM,
                          { { "cocgsy_src", textures[0].get() }, { "alpha_src", textures[1].get() } }, *textures[1],
                          *textures[1], noFilter, w, h);
    }
    return drawPlanes(renderer, shaders.hapY, { { "cocgsy_src", textures[0].get() } }, *textures[0], *textures[0],
                      noFilter, w, h);
}

} // namespace zk
