#pragma once

#include "gfx/ZKShaderProgram.h"

#include <string>
#include <utility>
#include <vector>

namespace zk {

// Built-in GLSL sources. vsTransform is the vertex stage that the built-in programs and the render
// passes share: uniforms WorldViewProj and World (mat4), TexScroll1 and TexScroll2 (xy scale, zw
// offset); inputs vPosition, vNormal, vUV1, vColor; outputs normal, uv1 and uv2 (both from vUV1)
// and color. A texture's scroll vector makes uv1 cover exactly the used part of its allocation.
extern const char* const vsTransform;
// Texture-array text: WorldViewProj; vUV1 is a vec3 whose z is the layer, passed on as uv1.
extern const char* const vsLayeredTransform;
// Stipple lines: the line's end points travel in the colour attribute.
extern const char* const vsStipple;

extern const char* const fsVertexColor;
extern const char* const fsUniformColor;
extern const char* const fsStipple;
extern const char* const fsTextured;
extern const char* const fsTexturedRect;
extern const char* const fsLitColor;
extern const char* const fsSwizzle;
// Packed and planar YUV to RGBA, swizzles, premultiply, forced alpha (also the format-conversion
// pass's fragment stage). Chosen by uniforms, or at build time by the defines FC_MODE (1 YUYV,
// 2 UYVY, 4 planar, 0 the texel as it is) and FC_RECT (1 rectangle input, 0 2D).
extern const char* const fsFormatConversion;
// JPEG-style 4:2:2 planes to RGB with horizontal "fancy" chroma upsampling.
extern const char* const fsPlanarYUVToRGB;
// TLX YCoCg planes (Y, CoCg) and (Y with alpha, CoCg), and the UV map (luminance-alpha, alpha).
extern const char* const fsTLXYCoCg;
extern const char* const fsTLXYCoCgAlpha;
extern const char* const fsTLXUVA;
extern const char* const fsTextSDF;
extern const char* const fsTextBitmap;

namespace hap {
// Hap's scaled YCoCg in DXT5 ("cocgsy_src"), and the same with an alpha plane ("alpha_src").
extern const char* const fsHapY;
extern const char* const fsHapM;
} // namespace hap

// The renderer's nineteen built-in programs. Constructing does no GL work; init compiles and links
// them in member order with the renderer's context current and stops at the first failure (the
// programs before it stay linked). The TLX programs exist twice, for the version 3 and version 4
// decoders, built from the same sources; names therefore repeat in the table. Render thread only.
class Shaders
{
    // (table name, program), in table order; destroyed after the programs.
    std::vector<std::pair<std::string, ShaderProgram*>> table;

public:
    ShaderProgram vertexColored{ true };
    ShaderProgram uniformColored{ true };
    ShaderProgram stippled{ true };
    ShaderProgram textured{ true };
    ShaderProgram texturedRectangular{ true };
    ShaderProgram texturedLit{ true };
    ShaderProgram swizzleRGB{ true };
    ShaderProgram formatConversion{ true };
    ShaderProgram planarYUVToRGB{ true };
    ShaderProgram tlx3YCoCg{ true };
    ShaderProgram tlx3YCoCgAlpha{ true };
    ShaderProgram tlx3UVA{ true };
    ShaderProgram tlx4YCoCg{ true };
    ShaderProgram tlx4YCoCgAlpha{ true };
    ShaderProgram tlx4UVA{ true };
    ShaderProgram hapY{ true };
    ShaderProgram hapM{ true };
    ShaderProgram textSDF{ true };
    ShaderProgram textBitmap{ true };

    Shaders();
    ~Shaders() = default;
    Shaders(const Shaders&) = delete;
    Shaders& operator=(const Shaders&) = delete;

    // False at the first program that fails (logged with its table name).
    bool init();
    // Frees every program's GL objects.
    void release();

    // The table name of the first entry that is this program; empty for a foreign one.
    std::string getNameOfShader(const ShaderProgram& program) const;
    const std::vector<std::pair<std::string, ShaderProgram*>>& getTable() const { return table; }
};

} // namespace zk
