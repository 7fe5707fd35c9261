/*
 * Decodes ProRes packets on the CPU into an upload buffer and draws the uploaded texture as RGBA
 * through a shader. The constructor opens the decoder and fixes the geometry that the later steps
 * share: bytes per row, padded width, texture size and frame size. For each frame, decompressFrame
 * fills the caller's buffer, addOutputConfigs describes the texture that receives it, and
 * renderInternal converts that texture over the whole target. A frame size of 0 marks geometry
 * that cannot be decoded, and decompressFrame refuses it before calling the decoder.
 */
#include "codec/prores/ZKProResDecompressor.h"

#include "core/ZKLogger.h"
#include "gfx/ZKShaderProgram.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUpload.h"
#include "math/ZKMatrix4x4.h"

#include <limits>

namespace zk {

namespace {

const char* const vsProRes = R"GLSL(#version 120
uniform mat4 transform;
uniform vec4 TexScroll1;
attribute vec3 vPosition;
attribute vec2 vUV1;
varying vec2 uv;
void main()
{
    gl_Position = transform * vec4(vPosition.xy, 0.0, 1.0);
    uv = vUV1 * TexScroll1.xy + TexScroll1.zw;
}
)GLSL";

// A, Y, U, V in red, green, blue, alpha; video-range luma, colour premultiplied by alpha.
const char* const fsProRes = R"GLSL(#version 120
uniform sampler2D image;
varying vec2 uv;
void main()
{
    vec4 t = texture2D(image, uv);
    float y = (255.0 / 219.0) * (t.g - 16.0 / 255.0);
    float u = t.b - 0.5;
    float v = t.a - 0.5;
    float a = t.r;
    vec3 rgb = vec3(y + 1.5701 * v, y - 0.1870 * u - 0.4664 * v, y + 1.8556 * u);
    gl_FragColor = vec4(rgb * a, a);
}
)GLSL";

// 'b64a': A, R, G, B of 16 bits each, big-endian, read as RGBA16 (so each value's bytes come
// swapped and the channels rotated). Fetched texel by texel: a filtered read would blend the
// swapped bytes. Straight colour.
const char* const fsProResB64a = R"GLSL(#version 120
uniform sampler2D image;
varying vec2 uv;
vec4 swapped(vec4 t)
{
    vec4 v = floor(t * 65535.0 + 0.5);
    vec4 high = floor(v / 256.0);
    return ((v - high * 256.0) * 256.0 + high) / 65535.0;
}
void main()
{
    vec4 argb = swapped(texture2D(image, uv));
    gl_FragColor = vec4(argb.g, argb.b, argb.a, argb.r);
}
)GLSL";

} // namespace

// The parameter hides the member of the same name: plain settings reads the caller's values,
// this->settings writes the decompressor's own. A failed open does not stop the setup.
ProResDecompressor::ProResDecompressor(const VideoCodecSettings& settings, uint32_t proResPixelFormat,
                                       int32_t sourcePixelFormat, DecoderOpener open)
    : Decompressor(settings), pixelFormat(proResPixelFormat), sourcePixelFormat(sourcePixelFormat)
{
    decoder = open != nullptr ? open() : PROpenDecoder(8, nullptr);
    if (decoder == nullptr)
        logPrint(ERROR, "ProResDecompressor: the ProRes decoder could not be opened; frames will not decode.");
    switch (pixelFormat)
    {
    case kPRFormat_2vuy:
        this->settings.textureFormat = &Texture::BGRA8;
        break;
    case kPRFormat_y416:
        this->settings.textureFormat = &Texture::RGBA16I;
        this->settings.bytesPerPixel = 8;
        this->settings.uploadMode = 1;
        break;
    default:
        this->settings.textureFormat = &Texture::RGBA16I;
        this->settings.bytesPerPixel = 8;
        this->settings.uploadMode = 1;
        break;
    }
    // Rows cover whole 16-pixel groups: '2vuy' at width 1918 takes 1920 * 2 = 3840 bytes, which
    // makes a texture 960 texels wide. A result of 0 means an unsupported format or width, and the
    // padded width and frame size then become 0 too.
    bytesPerRow = PRBytesPerRowNeededInPixelBuffer(settings.width, pixelFormat, 0);
    const int32_t height = std::max(settings.height, 0);
    paddedWidth = bytesPerRow > 0 ? (settings.width + 15) & ~15 : 0;
    // '2vuy' holds two pixels in each BGRA8 texel.
    this->settings.textureWidth = pixelFormat == kPRFormat_2vuy ? paddedWidth / 2 : paddedWidth;
    this->settings.textureHeight = height;
    // Multiplied in 64 bits so that a product too large for uint32_t is noticed and turned into 0
    // instead of wrapping to a small size.
    const uint64_t frameSize = uint64_t(std::max(bytesPerRow, 0)) * uint64_t(height);
    this->settings.frameSize = frameSize <= std::numeric_limits<uint32_t>::max() ? uint32_t(frameSize) : 0;
}

ProResDecompressor::~ProResDecompressor()
{
    PRCloseDecoder(decoder);
}

// Succeeds only when the decoder reports exactly size bytes. destination must hold
// settings.frameSize bytes: its capacity is not passed in, and the decoder knows only the row
// length and height.
bool ProResDecompressor::decompressFrame(unsigned char* destination, const unsigned char* source, unsigned size)
{
    if (decoder == nullptr)
    {
        // Logged once per decompressor, or a stream without a decoder would add a line for every
        // frame.
        if (!failureLogged)
            logPrint(ERROR, "ProResDecompressor::decompressFrame: no decoder; the frame is not decoded.");
        failureLogged = true;
        return false;
    }
    // The decoder takes the length as int32_t, and a larger size would turn negative in the cast.
    if (settings.frameSize == 0 || size > unsigned(std::numeric_limits<int32_t>::max()))
        return false;
    PRPixelBuffer buffer;
    buffer.baseAddr = destination;
    buffer.rowBytes = bytesPerRow;
    buffer.format = pixelFormat;
    buffer.width = paddedWidth;
    buffer.height = settings.textureHeight;
    const int32_t decoded = PRDecodeFrame(decoder, source, int32_t(size), &buffer, 0, nullptr);
    frameToggle = !frameToggle;
    return decoded >= 0 && unsigned(decoded) == size;
}

void ProResDecompressor::addOutputConfigs(TextureUpload& upload)
{
    upload.addOutputConfig(0, uint64_t(std::max(settings.textureWidth, 0)),
                           uint64_t(std::max(settings.textureHeight, 0)), *settings.textureFormat);
}

bool ProResDecompressor::renderInternal(Renderer& renderer, std::vector<TextureRef>& textures)
{
    if (textures.empty() || !textures[0] || !textures[0]->isValid())
        return false;
    Texture& image = *textures[0];
    // The upload holds whole 16-pixel groups; the picture is the part the frame covers.
    if (settings.width > 0 && settings.height > 0 && uint64_t(settings.width) <= image.getHardwareWidth() &&
        uint64_t(settings.height) <= image.getHardwareHeight())
        image.resize(uint64_t(settings.width), uint64_t(settings.height));
    // Built on the first draw and then kept. A failed build resets the pointer, so the next call
    // tries again instead of binding an unusable program.
    if (!program)
    {
        program = std::make_unique<ShaderProgram>();
        if (!program->loadString(vsProRes, pixelFormat == kPRFormat_b64a ? fsProResB64a : fsProRes))
        {
            logPrint(ERROR, "ProResDecompressor: the conversion program did not build.");
            program.reset();
            return false;
        }
    }
    RenderContext& cache = renderer.getRenderContext();
    if (!cache.bindShader(*program))
        return false;
    // The unit quad onto the whole target: scale 2 after a shift by -0.5.
    Matrix4x4 transform;
    // m[12] and m[13] are the translation, so a quad coordinate of 0 lands on 2 * 0 - 1 = -1 and 1
    // lands on +1, the edges of clip space.
    transform.identity();
    transform.m[0] = 2;
    transform.m[5] = 2;
    transform.m[12] = -1;
    transform.m[13] = -1;
    gfx::clear(0, 0, 0, 0, false);
    // Drawn texel for texel: the target has the picture's size.
    const bool bound = cache.bind2DTexture(0, image, SamplerState::getZKNoFilter());
    program->setSampler("image", 0);
    program->setMatrix4x4("transform", transform.m);
    const TVec4<float> scroll = image.buildScrollVector(0, 0);
    program->setVec4("TexScroll1", scroll.x, scroll.y, scroll.z, scroll.w);
    if (bound)
        renderer.drawQuadVBO();
    // Also reached when the texture bind failed, because the shader is bound by then and would
    // otherwise stay bound for later draws.
    cache.unbindShader();
    cache.unbind2DTextures();
    return bound;
}

} // namespace zk
