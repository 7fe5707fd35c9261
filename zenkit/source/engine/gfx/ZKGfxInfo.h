#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zk {

// What the library knows about the OpenGL implementation: strings, limits, extensions, vendor
// family and the texture page size per internal format. Filled once by filloutGfxInfo with a
// context current (gfx::initGL does it), read without locks afterwards. Until then every value
// holds its load-time default.
struct GfxInfo
{
    static std::string ZK_GL_VERSION;
    static float ZK_GL_VERSION_F;
    static std::string ZK_GL_RENDERER;
    static std::string ZK_GL_VENDOR;
    static std::string ZK_GL_SHADER_VERSION;
    static int32_t ZK_MAX_TEXTURE_SIZE;
    static int32_t ZK_MAX_TEXTURE_SIZE_DIV2;
    static int32_t ZK_MAX_NUM_TEXTURE_LAYERS;
    static int32_t ZK_MAX_VERTEX_UNIFORM_COMPONENTS;
    static int32_t ZK_MAX_FRAGMENT_UNIFORM_COMPONENTS;
    static int32_t ZK_MAX_SUGGESTED_INDICES;
    static int32_t ZK_MAX_SUGGESTED_VERTICES;
    static bool ZK_GFX_CARD_IS_NVIDIA;
    static bool ZK_GFX_CARD_IS_ATI;
    static bool ZK_GFX_CARD_IS_INTEL;
    static bool ZK_GFX_CARD_SUPPORTS_MRT;
    static bool SUPPORTS_TEXTURE_STORAGE;
    static bool SUPPORTS_SPARSE_TEXTURES;
    static bool SUPPORTS_TEXTURE_VIEWS;
    static int32_t MAX_SPARSE_TEXTURE_SIZE;
    static int32_t MAX_NUM_SPARSE_TEXTURE_LAYERS;
    static int32_t MAX_BOUND_UBOS_PER_STAGE;
    static int32_t MAX_BOUND_UBOS_TOTAL;
    static int32_t MAX_UBO_SIZE;
    static int32_t UBO_OFFSET_ALIGNMENT;

    // The vendor flags from a vendor string: plain substring tests of its lower-case form, so
    // "NVIDIA Corporation" also counts as ATI ("corporATIon").
    static void setVendorFlags(const std::string& vendor);
};

extern std::vector<std::string> supportedExtensions;
extern std::unordered_map<int64_t, int32_t> texturePageSizesX;
extern std::unordered_map<int64_t, int32_t> texturePageSizesY;

// Reads everything above from the current context. Call with a context current.
void filloutGfxInfo();

bool isExtensionAvailable(const std::string& name);
const std::vector<std::string>& getSupportedExtensions();
// The extensions joined by single spaces; built on the first call that finds it empty.
const std::string& getExtensionsString();

// The page size of an internal format; 64 with an ERROR line for formats filloutGfxInfo did not
// list (or before it ran).
int32_t getTexturePageWidth(int64_t internalFormat);
int32_t getTexturePageHeight(int64_t internalFormat);

} // namespace zk
