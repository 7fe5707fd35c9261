/*
 * Reads the driver's version strings, limits and extensions once into static fields and file-level
 * tables, which the rest of the library then reads without touching GL. filloutGfxInfo does the
 * reading and needs a current GL context; until it has run, the fields hold the defaults below and
 * no extension is reported. Nothing here is locked, so the fill has to be finished before other
 * threads start to read.
 */
#include "gfx/ZKGfxInfo.h"

#include "core/ZKLogger.h"
#include "core/text/ZKStringUtils.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKUniformBuffer.h"

#include <unordered_set>

namespace zk {

std::string GfxInfo::ZK_GL_VERSION;
float GfxInfo::ZK_GL_VERSION_F = 0.0f;
std::string GfxInfo::ZK_GL_RENDERER;
std::string GfxInfo::ZK_GL_VENDOR;
std::string GfxInfo::ZK_GL_SHADER_VERSION;
// These limits have two uses: they stand until filloutGfxInfo runs, and they are passed to
// glInteger as the value to keep when a query fails.
int32_t GfxInfo::ZK_MAX_TEXTURE_SIZE = 4096;
int32_t GfxInfo::ZK_MAX_TEXTURE_SIZE_DIV2 = 2048;
int32_t GfxInfo::ZK_MAX_NUM_TEXTURE_LAYERS = 256;
int32_t GfxInfo::ZK_MAX_VERTEX_UNIFORM_COMPONENTS = 1024;
int32_t GfxInfo::ZK_MAX_FRAGMENT_UNIFORM_COMPONENTS = 1024;
int32_t GfxInfo::ZK_MAX_SUGGESTED_INDICES = 1048576;
int32_t GfxInfo::ZK_MAX_SUGGESTED_VERTICES = 1048576;
bool GfxInfo::ZK_GFX_CARD_IS_NVIDIA = false;
bool GfxInfo::ZK_GFX_CARD_IS_ATI = false;
bool GfxInfo::ZK_GFX_CARD_IS_INTEL = false;
bool GfxInfo::ZK_GFX_CARD_SUPPORTS_MRT = false;
bool GfxInfo::SUPPORTS_TEXTURE_STORAGE = false;
bool GfxInfo::SUPPORTS_SPARSE_TEXTURES = false;
bool GfxInfo::SUPPORTS_TEXTURE_VIEWS = false;
int32_t GfxInfo::MAX_SPARSE_TEXTURE_SIZE = 0;
int32_t GfxInfo::MAX_NUM_SPARSE_TEXTURE_LAYERS = 0;
int32_t GfxInfo::MAX_BOUND_UBOS_PER_STAGE = 12;
int32_t GfxInfo::MAX_BOUND_UBOS_TOTAL = 36;
int32_t GfxInfo::MAX_UBO_SIZE = 16384;
// 1 puts no constraint on offsets until the real alignment is known.
int32_t GfxInfo::UBO_OFFSET_ALIGNMENT = 1;

// In the driver's order; extensionSet holds the same names for quick lookup.
std::vector<std::string> supportedExtensions;
// Keyed by GL internal format, in texels. The widths and heights are filled together, so a format
// is in both maps or in neither.
std::unordered_map<int64_t, int32_t> texturePageSizesX;
std::unordered_map<int64_t, int32_t> texturePageSizesY;

namespace {

std::unordered_set<std::string> extensionSet;
std::string extensionsString;

// glGetString gives null without a context or on an error, and a std::string must not be built
// from null.
std::string glString(GLenum name)
{
    const GLubyte* text = glGetString(name);
    return text ? reinterpret_cast<const char*>(text) : std::string();
}

// GL leaves the target alone when it rejects the name, so the preset fallback comes back, for
// example on a context too old to know the limit.
int32_t glInteger(GLenum name, int32_t fallback)
{
    GLint value = fallback;
    glGetIntegerv(name, &value);
    return value;
}

// Every internal format the library may allocate, each with 64 x 64 texel pages. The RGTC
// formats appear twice in the list this was taken from; a map keeps one entry each.
const int64_t pagedFormats[] = {
    GL_DEPTH_COMPONENT, GL_DEPTH_STENCIL, GL_RED, GL_RG, GL_RGB, GL_RGBA, GL_R8, GL_R8_SNORM, GL_R16, GL_R16_SNORM,
    GL_RG8, GL_RG8_SNORM, GL_RG16, GL_RG16_SNORM, GL_R3_G3_B2, GL_RGB4, GL_RGB5, GL_RGB8, GL_RGB8_SNORM, GL_RGB10,
    GL_RGB12, GL_RGB16_SNORM, GL_RGBA2, GL_RGBA4, GL_RGB5_A1, GL_RGBA8, GL_RGBA8_SNORM, GL_RGB10_A2, GL_RGB10_A2UI,
    GL_RGBA12, GL_RGBA16, GL_SRGB8, GL_SRGB8_ALPHA8, GL_R16F, GL_RG16F, GL_RGB16F, GL_RGBA16F, GL_R32F, GL_RG32F,
    GL_RGB32F, GL_RGBA32F, GL_R11F_G11F_B10F, GL_RGB9_E5, GL_R8I, GL_R8UI, GL_R16I, GL_R16UI, GL_R32I, GL_R32UI,
    GL_RG8I, GL_RG8UI, GL_RG16I, GL_RG16UI, GL_RG32I, GL_RG32UI, GL_RGB8I, GL_RGB8UI, GL_RGB16I, GL_RGB16UI,
    GL_RGB32I, GL_RGB32UI, GL_RGBA8I, GL_RGBA8UI, GL_RGBA16I, GL_RGBA16UI, GL_RGBA32I, GL_RGBA32UI,
    GL_COMPRESSED_RED, GL_COMPRESSED_RG, GL_COMPRESSED_RGB, GL_COMPRESSED_RGBA, GL_COMPRESSED_SRGB,
    GL_COMPRESSED_SRGB_ALPHA, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RED_RGTC1, GL_COMPRESSED_RG_RGTC2,
    GL_COMPRESSED_SIGNED_RG_RGTC2, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_RED_RGTC1,
    GL_COMPRESSED_SIGNED_RED_RGTC1, GL_COMPRESSED_RG_RGTC2, GL_COMPRESSED_SIGNED_RG_RGTC2, GL_DEPTH_COMPONENT16,
    GL_DEPTH_COMPONENT24, GL_DEPTH24_STENCIL8, GL_DEPTH_COMPONENT32,
};

// An unknown format is not fatal: it logs an error and is treated as having 64-texel pages. This
// is also what happens to each lookup made before filloutGfxInfo. function and line serve the log
// message alone.
int32_t pageSize(const std::unordered_map<int64_t, int32_t>& sizes, int64_t internalFormat, const char* function,
                 int line)
{
    const auto found = sizes.find(internalFormat);
    if (found != sizes.end())
        return found->second;
    logPrint(ERROR, "Escaped from error in %s(%i): %s.", function, line,
             "Texture format unknown, page size should be filled in during filloutGfxInfo");
    return 64;
}

} // namespace

void GfxInfo::setVendorFlags(const std::string& vendor)
{
    // Lowered first, because drivers differ in how they capitalise their vendor string. Each flag
    // is assigned on each call, so none lingers from an earlier string.
    const std::string lower = toLower(vendor);
    ZK_GFX_CARD_IS_NVIDIA = lower.find("nvidia") != std::string::npos;
    ZK_GFX_CARD_IS_ATI = lower.find("ati") != std::string::npos;
    ZK_GFX_CARD_IS_INTEL = lower.find("intel") != std::string::npos;
}

// The order matters in places: the extension list comes before the support flags, the vendor
// string before setVendorFlags, and a limit before the value derived from it.
void filloutGfxInfo()
{
    // Cleared so that a second call, say for a new context, does not append the names again.
    supportedExtensions.clear();
    // Names are fetched one by one by index, since core profiles no longer offer the single
    // GL_EXTENSIONS string. If the count cannot be read, 0 leaves the list empty.
    const GLint numExtensions = glInteger(GL_NUM_EXTENSIONS, 0);
    for (GLint i = 0; i < numExtensions; ++i)
        if (const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)))
            supportedExtensions.emplace_back(reinterpret_cast<const char*>(name));
    // Built here, once, rather than on the first query: two threads asking first at the same
    // time would both fill it.
    extensionSet = std::unordered_set<std::string>(supportedExtensions.begin(), supportedExtensions.end());

    GfxInfo::ZK_GL_VERSION = glString(GL_VERSION);
    GfxInfo::ZK_GL_VERSION_F = stringToFloat(GfxInfo::ZK_GL_VERSION.c_str());
    GfxInfo::ZK_GL_RENDERER = glString(GL_RENDERER);
    GfxInfo::ZK_GL_VENDOR = glString(GL_VENDOR);
    GfxInfo::ZK_GL_SHADER_VERSION = glString(GL_SHADING_LANGUAGE_VERSION);
    GfxInfo::ZK_MAX_TEXTURE_SIZE = glInteger(GL_MAX_RENDERBUFFER_SIZE, GfxInfo::ZK_MAX_TEXTURE_SIZE);
    // Derived from the line before, so it has to follow it: 16384 gives 8192.
    GfxInfo::ZK_MAX_TEXTURE_SIZE_DIV2 = GfxInfo::ZK_MAX_TEXTURE_SIZE / 2;
    // The present value is the fallback: if the query fails, 256 stays on a first call, and the
    // earlier result on a later one.
    GfxInfo::ZK_MAX_NUM_TEXTURE_LAYERS = glInteger(GL_MAX_ARRAY_TEXTURE_LAYERS, GfxInfo::ZK_MAX_NUM_TEXTURE_LAYERS);
    GfxInfo::ZK_MAX_VERTEX_UNIFORM_COMPONENTS =
        glInteger(GL_MAX_VERTEX_UNIFORM_COMPONENTS, GfxInfo::ZK_MAX_VERTEX_UNIFORM_COMPONENTS);
    GfxInfo::ZK_MAX_FRAGMENT_UNIFORM_COMPONENTS =
        glInteger(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, GfxInfo::ZK_MAX_FRAGMENT_UNIFORM_COMPONENTS);
    GfxInfo::ZK_MAX_SUGGESTED_INDICES = glInteger(GL_MAX_ELEMENTS_INDICES, GfxInfo::ZK_MAX_SUGGESTED_INDICES);
    GfxInfo::ZK_MAX_SUGGESTED_VERTICES = glInteger(GL_MAX_ELEMENTS_VERTICES, GfxInfo::ZK_MAX_SUGGESTED_VERTICES);

    debugPrint("---Gfx Info---");
    debugPrint("Vendor : " + GfxInfo::ZK_GL_VENDOR);
    debugPrint("Model: " + GfxInfo::ZK_GL_RENDERER);
    debugPrint("OpenGL version: " + GfxInfo::ZK_GL_VERSION);
    debugPrint("OpenGL version short %.2f: ", GfxInfo::ZK_GL_VERSION_F);
    debugPrint("OpenGL shader language version: " + GfxInfo::ZK_GL_SHADER_VERSION);
    debugPrint("Max texture size: %d", GfxInfo::ZK_MAX_TEXTURE_SIZE);
    debugPrint("Max Vertex uniform components: %d", GfxInfo::ZK_MAX_VERTEX_UNIFORM_COMPONENTS);
    debugPrint("Max Fragment uniform components: %d", GfxInfo::ZK_MAX_FRAGMENT_UNIFORM_COMPONENTS);
    debugPrint("--------------");

    // Has to come before SUPPORTS_SPARSE_TEXTURES is decided, which reads one of these flags.
    GfxInfo::setVendorFlags(GfxInfo::ZK_GL_VENDOR);
    // The fallback of 1 makes a failed query count as no support; a driver that reports 8
    // attachments gives true.
    GfxInfo::ZK_GFX_CARD_SUPPORTS_MRT = glInteger(GL_MAX_COLOR_ATTACHMENTS, 1) > 1;
    // Looked up in the fresh list: the cached set is only built when empty.
    auto listed = [](const char* name) {
        for (const std::string& e : supportedExtensions)
            if (e == name)
                return true;
        return false;
    };
    GfxInfo::SUPPORTS_TEXTURE_STORAGE = listed("GL_ARB_texture_storage");
    // Builds on the storage flag set just above, because sparse textures are allocated through
    // immutable storage.
    GfxInfo::SUPPORTS_SPARSE_TEXTURES =
        GfxInfo::SUPPORTS_TEXTURE_STORAGE && listed("GL_ARB_sparse_texture") && !GfxInfo::ZK_GFX_CARD_IS_ATI;
    GfxInfo::SUPPORTS_TEXTURE_VIEWS = listed("GL_ARB_texture_view");
    if (GfxInfo::SUPPORTS_SPARSE_TEXTURES)
    {
        GfxInfo::MAX_SPARSE_TEXTURE_SIZE = 0;
        GfxInfo::MAX_NUM_SPARSE_TEXTURE_LAYERS = 0;
    }

    for (int64_t format : pagedFormats)
    {
        // Assignment by key overwrites, so repeated formats and repeated calls do no harm.
        texturePageSizesX[format] = 64;
        texturePageSizesY[format] = 64;
    }

    // The argument selects the limit: true for one shader stage, false for the stages together.
    GfxInfo::MAX_BOUND_UBOS_PER_STAGE = UniformBuffer::getMaxBoundBuffers(true);
    GfxInfo::MAX_BOUND_UBOS_TOTAL = UniformBuffer::getMaxBoundBuffers(false);
    GfxInfo::MAX_UBO_SIZE = UniformBuffer::getMaxBufferSize();
    GfxInfo::UBO_OFFSET_ALIGNMENT = UniformBuffer::getOffsetAlignment();
}

bool isExtensionAvailable(const std::string& name)
{
    // The match is exact and case-sensitive, with the GL_ prefix: "GL_ARB_texture_view" can match,
    // "ARB_texture_view" cannot.
    return extensionSet.count(name) != 0;
}

// Hands out the live list, not a copy; another filloutGfxInfo invalidates references and iterators
// to its elements.
const std::vector<std::string>& getSupportedExtensions()
{
    return supportedExtensions;
}

const std::string& getExtensionsString()
{
    // The separator is empty as long as the string is, so names A and B give "A B" without a
    // leading blank.
    if (extensionsString.empty())
        for (const std::string& e : supportedExtensions)
            extensionsString += (extensionsString.empty() ? "" : " ") + e;
    return extensionsString;
}

// Takes the same GL enum that filloutGfxInfo used as key. The result is in texels, not bytes.
int32_t getTexturePageWidth(int64_t internalFormat)
{
    return pageSize(texturePageSizesX, internalFormat, "getTexturePageWidth", 199);
}

// Reads the height table, so a format with pages that are not square needs its own value there.
int32_t getTexturePageHeight(int64_t internalFormat)
{
    return pageSize(texturePageSizesY, internalFormat, "getTexturePageHeight", 205);
}

} // namespace zk
