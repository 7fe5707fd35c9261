/*
 * Turns TLX frames into texture data and tells the upload and drawing code how to read it. A
 * header, or a type given directly, selects the CPU decoder, and describe then fills the settings
 * with sizes, formats and alpha. decompressFrame, the two texture listings and renderInternal all
 * depend on that description and on the current type, so it has to come first. The plane order and
 * offsets in addOutputConfigs must agree with the decoded data and with the texture order
 * renderInternal draws.
 */
#include "codec/tlx/ZKTLXDecompressor.h"

#include "codec/ZKPlaneDraw.h"
#include "codec/tlx/ZKTlxFrame.h"
#include "gfx/ZKShaders.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/texture/ZKPreallocationConfig.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureUpload.h"

namespace zk {

namespace {

// The frame types as plain numbers, so that one switch serves both versions' separate TLXType
// enums.
constexpr uint32_t kDXT1 = 0, kDXT5 = 1, kYCoCg6 = 2, kYACoCg10 = 3, kDXT1Legacy = 4, kDXT5Legacy = 5, kUVMap = 6,
                   kMask = 7;

// Adding 15 and clearing the low four bits gives the next multiple of 16: 1080 becomes 1088, while
// 1920 stays.
uint32_t roundUp16(int32_t value)
{
    return (uint32_t(value) + 15u) & ~15u;
}

const char* nameSuffix(uint32_t type, bool version3)
{
    switch (type)
    {
    case kDXT1:
        return " Normal Quality, No Alpha";
    case kDXT5:
        return " Normal Quality, With Alpha";
    case kYCoCg6:
        return " High Quality, No Alpha";
    case kYACoCg10:
        return " High Quality, With Alpha";
    case kUVMap:
        return " UV Map";
    case kMask:
        return " MASK";
    case kDXT5Legacy:
        return version3 ? " Normal Quality, With Alpha" : "";
    // For version 3 this case names type 4, the legacy DXT1.
    default:
        return version3 ? " Normal Quality, No Alpha" : "";
    }
}

// The decompressors keep a reference to their rules, so the two tables must outlive them; static
// storage ensures it.
const TLXVersionRules kRules3 = {
    kDXT1Legacy,
    [](uint32_t type) { return type <= kMask; },
    [](uint32_t type) { return type == kDXT5 || type == kYACoCg10 || type == kDXT5Legacy; },
    [](uint32_t type) { return nameSuffix(type, true); },
    true,
    &Shaders::tlx3YCoCg,
    &Shaders::tlx3YCoCgAlpha,
    &Shaders::tlx3UVA,
};

const TLXVersionRules kRules4 = {
    kDXT1,
    [](uint32_t type) { return type <= kYACoCg10 || type == kUVMap || type == kMask; },
    [](uint32_t type) { return type == kDXT5 || type == kYACoCg10; },
    [](uint32_t type) { return nameSuffix(type, false); },
    false,
    &Shaders::tlx4YCoCg,
    &Shaders::tlx4YCoCgAlpha,
    &Shaders::tlx4UVA,
};

// The largest width or height the CPU decoders accept for the type.
bool sizeAccepted(uint32_t type, int32_t width, int32_t height)
{
    const int32_t max = type == kUVMap ? 7680 : tlx3::kMaxFrameSize;
    return width >= 1 && height >= 1 && width <= max && height <= max;
}

// The unnamed pointer is never read; its type alone picks the overload, so the shared template can
// build either version's decoder. The version 4 one takes unsigned sizes. compressedSize and
// readHeader choose by pointer type in the same way.
std::unique_ptr<tlx3::Decompressor> makeDecoder(tlx3::Decompressor*, uint32_t type, int32_t w, int32_t h)
{
    return std::make_unique<tlx3::Decompressor>(tlx3::TLXType(type), w, h);
}

std::unique_ptr<tlx4::Decompressor> makeDecoder(tlx4::Decompressor*, uint32_t type, int32_t w, int32_t h)
{
    return std::make_unique<tlx4::Decompressor>(tlx4::TLXType(type), uint32_t(w), uint32_t(h));
}

uint32_t compressedSize(const tlx3::Decompressor*, uint32_t type, uint32_t w, uint32_t h)
{
    return tlx3::Helpers::getCompressedSize(tlx3::TLXType(type), w, h);
}

uint32_t compressedSize(const tlx4::Decompressor*, uint32_t type, uint32_t w, uint32_t h)
{
    return tlx4::Helpers::getCompressedSize(tlx4::TLXType(type), w, h);
}

// A version's checked header reader, with the type as a plain number.
template <typename Type, bool (*Read)(const uint8_t*, size_t, tlx3::FrameHeader&, Type&, size_t&)>
bool readHeaderWith(const unsigned char* frame, unsigned length, tlx3::FrameHeader& header, uint32_t& type)
{
    Type read{};
    size_t offset = 0;
    if (!Read(frame, length, header, read, offset))
        return false;
    type = read;
    return true;
}

bool readHeader(const tlx3::Decompressor*, const unsigned char* frame, unsigned length, tlx3::FrameHeader& header,
                uint32_t& type)
{
    return readHeaderWith<tlx3::TLXType, tlx3::readFrameHeader>(frame, length, header, type);
}

bool readHeader(const tlx4::Decompressor*, const unsigned char* frame, unsigned length, tlx3::FrameHeader& header,
                uint32_t& type)
{
    return readHeaderWith<tlx4::TLXType, tlx4::readFrameHeader>(frame, length, header, type);
}

void setSplitLayout(tlx3::Decompressor& decoder, bool split)
{
    decoder.setAlphaPlane(split);
}

void setSplitLayout(tlx4::Decompressor& decoder, bool split)
{
    decoder.setSplitLayout(split);
}

} // namespace

template <typename CpuDecoder>
TLXDecompressorBase<CpuDecoder>::TLXDecompressorBase(const VideoCodecSettings& settings, const TLXVersionRules& rules)
    : Decompressor(settings), rules(rules), initialUploadMode(settings.uploadMode)
{
    // Ensures decoder is set from the start, since getCpuDecoder and decompressFrame dereference
    // it without a null test. The delegating constructors replace it once they know the real type.
    replaceDecoder(rules.provisionalType);
}

template <typename CpuDecoder>
TLXDecompressorBase<CpuDecoder>::TLXDecompressorBase(const VideoCodecSettings& settings, const TLXVersionRules& rules,
                                                     const unsigned char* firstFrame, unsigned length)
    : TLXDecompressorBase(settings, rules)
{
    // A header that cannot be used does not throw; the object is left with headerRead false, which
    // hasHeader() reports.
    headerRead = readHeaderInfo(firstFrame, length);
}

template <typename CpuDecoder>
TLXDecompressorBase<CpuDecoder>::TLXDecompressorBase(const VideoCodecSettings& settings, const TLXVersionRules& rules,
                                                     uint32_t type, uint8_t majorVersion, uint8_t minorVersion)
    : TLXDecompressorBase(settings, rules)
{
    // The settings' own width and height are tested here, before describe computes sizes from
    // them. If the test fails, the provisional type and decoder stay.
    headerRead = rules.handlesType(type) && sizeAccepted(type, settings.width, settings.height);
    if (headerRead)
        describe(type, majorVersion, minorVersion);
}

template <typename CpuDecoder>
void TLXDecompressorBase<CpuDecoder>::replaceDecoder(uint32_t newType)
{
    type = newType;
    decoder = makeDecoder(static_cast<CpuDecoder*>(nullptr), newType, settings.width, settings.height);
    // The decoder is a new object, so the layout has to be handed to it again.
    setSplitLayout(*decoder, splitLayout);
}

template <typename CpuDecoder>
void TLXDecompressorBase<CpuDecoder>::describe(uint32_t newType, uint8_t majorVersion, uint8_t minorVersion)
{
    // After readHeaderInfo the type already matches and no second decoder is built; the
    // constructor that is given a type arrives here with the provisional one.
    if (newType != type)
        replaceDecoder(newType);
    const uint32_t w = uint32_t(settings.width), h = uint32_t(settings.height);
    settings.blockDataSize = compressedSize(decoder.get(), type, w, h);
    // The largest frame is the raw block data plus the header. decompressFrame passes this value
    // on as its limit, and 0 there means that no size has been set.
    settings.frameSize = settings.blockDataSize + uint32_t(tlx3::kHeaderSize);
    if (rules.marksLegacyFrames)
        settings.legacyFrame = minorVersion == 0 && majorVersion < 4 && (type == kDXT1Legacy || type == kDXT5Legacy);
    // The name shows one less than the header's major version: major 4, minor 0 and type 0 give
    // "TLX 3.0 Normal Quality, No Alpha".
    settings.codecName = "TLX " + std::to_string(int(majorVersion) - 1) + "." + std::to_string(int(minorVersion)) +
                         rules.nameSuffix(type);
    // Block-compressed textures cover the padded image, so 1920x1080 is stored as 1920x1088. UV
    // maps and masks hold plain pixels and go back to the exact size below.
    settings.textureWidth = int32_t(roundUp16(settings.width));
    settings.textureHeight = int32_t(roundUp16(settings.height));
    settings.hasAlpha = rules.hasAlpha(type);
    // An earlier YCoCg description may have set the mode to 1, so each call starts again from the
    // value given at construction.
    settings.uploadMode = initialUploadMode;
    switch (type)
    {
    case kYCoCg6:
        settings.uploadMode = 1;
        break;
    case kYACoCg10:
        settings.uploadMode = 1;
        settings.hasAlpha = true;
        break;
    case kUVMap:
        settings.textureFormat = &Texture::RGBA16I;
        settings.textureWidth = settings.width;
        settings.textureHeight = settings.height;
        settings.bytesPerPixel = 8;
        // The rules' hasAlpha does not list UV maps, so the flag is set here after their answer
        // was stored.
        settings.hasAlpha = true;
        splitLayout = false;
        // Clearing the member alone is not enough, because the decoder holds its own copy of the
        // layout.
        setSplitLayout(*decoder, false);
        break;
    case kMask:
        settings.textureFormat = &Texture::I16I;
        settings.textureWidth = settings.width;
        settings.textureHeight = settings.height;
        settings.bytesPerPixel = 2;
        break;
    case kDXT5:
    case kDXT5Legacy:
        settings.textureFormat = &Texture::DXT5_RGBA;
        settings.hasAlpha = true;
        break;
    default:
        settings.textureFormat = &Texture::DXT1_RGBA;
        break;
    }
}

template <typename CpuDecoder>
bool TLXDecompressorBase<CpuDecoder>::readHeaderInfo(const unsigned char* frame, unsigned length)
{
    tlx3::FrameHeader header;
    uint32_t newType = 0;
    // The decoder pointer only selects the version's reader. On failure nothing has changed yet,
    // so the previous type, decoder and settings remain.
    if (!readHeader(decoder.get(), frame, length, header, newType))
        return false;
    // This comes before the checks, so after a rejected type the decoder and type are already the
    // new ones while the settings still hold the old description.
    replaceDecoder(newType);
    if (!rules.handlesType(newType) || !sizeAccepted(newType, settings.width, settings.height))
        return false;
    describe(newType, header.majorVersion, header.minorVersion);
    return true;
}

template <typename CpuDecoder>
bool TLXDecompressorBase<CpuDecoder>::decompressFrame(unsigned char* destination, const unsigned char* source,
                                                      unsigned size)
{
    // The decoded data must fit within frameSize, the largest frame of the described type, or
    // nothing is decoded.
    if (destination == nullptr || source == nullptr || settings.frameSize == 0 ||
        decoder->getOutputSize() > settings.frameSize)
        return false;
    // The two sizes differ: frameSize is the largest a frame may be, size is the number of bytes
    // present, which bounds the reads.
    return decoder->decompressFrame(destination, source, settings.frameSize, size);
}

template <typename CpuDecoder>
void TLXDecompressorBase<CpuDecoder>::addToPreallocationConfig(PreallocationConfig& config, int count)
{
    const uint64_t w = uint64_t(settings.textureWidth), h = uint64_t(settings.textureHeight);
    // Each round adds one full set of textures, so the two-plane types add 2 x count entries.
    for (int i = 0; i < count; ++i)
    {
        switch (type)
        {
        case kYCoCg6:
            config.addTextureConfig({ w, h, Texture::RED_RGTC1 });
            // The second plane has half the width and height. With sides that are multiples of 16
            // the halves are multiples of 8, so they still divide into whole 4x4 blocks.
            config.addTextureConfig({ w / 2, h / 2, Texture::RG_RGTC2 });
            break;
        case kYACoCg10:
            config.addTextureConfig({ w, h, Texture::RG_RGTC2 });
            config.addTextureConfig({ w / 2, h / 2, Texture::RG_RGTC2 });
            break;
        case kUVMap:
            config.addTextureConfig({ w, h, Texture::LA16 });
            config.addTextureConfig({ w, h, Texture::A8 });
            break;
        default:
            // Takes the format that describe stored for the DXT types and masks.
            config.addTextureConfig({ w, h, *settings.textureFormat });
            break;
        }
    }
}

template <typename CpuDecoder>
void TLXDecompressorBase<CpuDecoder>::addOutputConfigs(TextureUpload& upload)
{
    const uint64_t w = uint64_t(settings.textureWidth), h = uint64_t(settings.textureHeight);
    switch (type)
    {
    case kYCoCg6:
        upload.addOutputConfig(0, w, h, Texture::RED_RGTC1);
        // RGTC1 needs 8 bytes per 4x4 block, half a byte per pixel, so the second plane starts at
        // w * h / 2: for 1920x1088 at byte 1044480.
        upload.addOutputConfig(w * h / 2, w / 2, h / 2, Texture::RG_RGTC2);
        break;
    case kYACoCg10:
        upload.addOutputConfig(0, w, h, Texture::RG_RGTC2);
        // RGTC2 needs 16 bytes per block, one per pixel, so here the offset is w * h, or 2088960
        // for 1920x1088.
        upload.addOutputConfig(w * h, w / 2, h / 2, Texture::RG_RGTC2);
        break;
    case kUVMap:
        // The planes of the split layout; the interleaved map is one texture of the settings.
        if (splitLayout)
        {
            upload.addOutputConfig(0, w, h, Texture::LA16);
            upload.addOutputConfig(w * h * 4, w, h, Texture::A8);
        }
        else
            upload.addOutputConfig(0, w, h, *settings.textureFormat);
        break;
    default:
        upload.addOutputConfig(0, w, h, *settings.textureFormat);
        break;
    }
}

template <typename CpuDecoder>
bool TLXDecompressorBase<CpuDecoder>::renderInternal(Renderer& renderer, std::vector<TextureRef>& textures)
{
    renderer.setupGuiMatrices(100);
    gfx::clear(0, 0, 0, 0, false);
    // A pointer to a member of Shaders, not a program; it is resolved against the renderer's own
    // shaders only when drawing.
    ShaderProgram Shaders::*program = nullptr;
    const char* first = nullptr;
    const char* second = nullptr;
    SamplerState state = SamplerState::getZKNoFilter();
    switch (type)
    {
    case kYCoCg6:
        program = rules.ycocgProgram;
        first = "Y_TextureUnit";
        second = "CoCg_TextureUnit";
        break;
    case kYACoCg10:
        program = rules.ycocgAlphaProgram;
        first = "YA_TextureUnit";
        second = "CoCg_TextureUnit";
        break;
    case kUVMap:
        if (!splitLayout)
            return true;
        program = rules.uvProgram;
        first = "LA_TextureUnit";
        second = "A_TextureUnit";
        state = SamplerState::getZKDefault();
        break;
    default:
        // DXT frames and masks are a single texture with no planes to combine, so this counts as
        // success although only the clear was done.
        return true;
    }
    // Both planes must exist before they are dereferenced below; textures[0] is the one at offset
    // 0 in addOutputConfigs.
    if (textures.size() < 2 || !textures[0] || !textures[1])
        return false;
    // The size passed is that of the texture, padding included, not the picture's.
    return drawPlanes(renderer, renderer.getShaders().*program,
                      { { first, textures[0].get() }, { second, textures[1].get() } }, *textures[0], *textures[1], state,
                      float(settings.textureWidth), float(settings.textureHeight));
}

// The header declares both instantiations extern, so a new CpuDecoder type needs its line here as
// well as the helper overloads above.
template class TLXDecompressorBase<tlx3::Decompressor>;
template class TLXDecompressorBase<tlx4::Decompressor>;

TLX3Decompressor::TLX3Decompressor(const VideoCodecSettings& settings, const unsigned char* firstFrame,
                                   unsigned length)
    : TLXDecompressorBase(settings, kRules3, firstFrame, length)
{
}

TLX3Decompressor::TLX3Decompressor(const VideoCodecSettings& settings, uint32_t type, uint8_t majorVersion,
                                   uint8_t minorVersion)
    : TLXDecompressorBase(settings, kRules3, type, majorVersion, minorVersion)
{
}

// A first frame of legacy type 4 or 5 leaves hasHeader() false here, whereas TLX3Decompressor
// accepts it.
TLX4Decompressor::TLX4Decompressor(const VideoCodecSettings& settings, const unsigned char* firstFrame,
                                   unsigned length)
    : TLXDecompressorBase(settings, kRules4, firstFrame, length)
{
}

TLX4Decompressor::TLX4Decompressor(const VideoCodecSettings& settings, uint32_t type, uint8_t majorVersion,
                                   uint8_t minorVersion)
    : TLXDecompressorBase(settings, kRules4, type, majorVersion, minorVersion)
{
}

} // namespace zk
