/*
 * Builds two small grey patterns in init, then covers the output in render by repeating the chosen
 * one through its texture coordinates. Mode is read on each render, so switching needs no new
 * textures, but init must have run first. fillTexture and drawTiled are static and use only what
 * they are given, so they also serve textures from elsewhere.
 */
#include "tarnel/coreext/passes/ZKCheckerBoard.h"

#include "core/text/ZKHash.h"
#include "gfx/effectlibrary/ZKPassStrings.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "math/ZKMatrix4x4.h"
#include "params/parameters/ZKParamView.h"

#include <cstdint>
#include <vector>

namespace zk {

ZK_PASS_STRINGS(CheckerBoard, "CheckerBoard", "CheckerBoard", hashed(classType()))

namespace {

constexpr int kEdge = 16;

// Percent to byte, truncated: 22 gives 56 (from 56.1), 80 gives 204 and 100 gives 255. Levels
// outside 0 to 100 do not fit the byte.
uint8_t levelByte(float percent)
{
    return uint8_t(int(percent * 255.0f * 0.01f));
}

} // namespace

CheckerBoard::CheckerBoard()
{
    setName(classType(), true);
    description = "Creates a CheckerBoard";
    mode = params->addParamChoice("Mode", Dark, { "Dark", "Light" }, true);
    params->setViewForParam(mode, ParamView(static_cast<style::ControlType>(2)), false);
}

CheckerBoard::~CheckerBoard() = default;

void CheckerBoard::release()
{
    for (Texture& pattern : patterns)
        pattern.release();
    Generator::release();
}

namespace {

// Repeat wrapping tiles the hardware texture, padding included, so the pattern fills all of it: the
// GPU's page (64 texels for RGBA8 here) holds a whole number of 16-texel periods.
void createPattern(Texture& texture)
{
    texture.create(kEdge, kEdge, Texture::RGBA8);
    // The first create shows what size the hardware allocates. Where that is larger, the second
    // makes the nominal size equal to it, because fillTexture goes by getWidth and getHeight and
    // would leave the padding unwritten.
    if (texture.getHardwareWidth() != kEdge || texture.getHardwareHeight() != kEdge)
        texture.create(texture.getHardwareWidth(), texture.getHardwareHeight(), Texture::RGBA8);
}

} // namespace

bool CheckerBoard::init(Renderer& renderer)
{
    Generator::init(renderer);
    createPattern(patterns[Dark]);
    fillTexture(patterns[Dark], 0.0f, 22.0f);
    createPattern(patterns[Light]);
    fillTexture(patterns[Light], 80.0f, 100.0f);
    return true;
}

void CheckerBoard::fillTexture(Texture& texture, float levelA, float levelB)
{
    const uint8_t a = levelByte(levelA);
    const uint8_t b = levelByte(levelB);
    const size_t w = size_t(texture.getWidth()), h = size_t(texture.getHeight());
    std::vector<uint8_t> texels(w * h * 4);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
        {
            uint8_t* p = texels.data() + (y * w + x) * 4;
            // Bit 3 changes every 8 texels: (0,0) and (8,8) get a, (8,0) and (0,8) get b.
            p[0] = p[1] = p[2] = ((x ^ y) & 8) == 0 ? a : b;
            p[3] = 255;
        }
    texture.update(texels.data(), w, h);
}

void CheckerBoard::drawTiled(Renderer& renderer, const Texture& texture, int width, int height)
{
    renderer.pushMatrix();
    // With the matrices cleared, the quad from -1 to 1 on both axes covers the whole target;
    // popMatrix restores the caller's.
    renderer.clearMatrices(true, true, true);
    // The number of repeats: 1920 pixels over a 64-texel texture with a maximum U of 1 give 30.
    const float sx = float(width) * float(texture.getMaxU()) / float(texture.getHardwareWidth());
    const float sy = float(height) * float(texture.getMaxV()) / float(texture.getHardwareHeight());
    if (renderer.beginTextureDraw())
    {
        renderer.setTextureDrawSettings(texture, Color(1.0f, 1.0f, 1.0f, 1.0f), Color(0.0f, 0.0f, 0.0f, 0.0f),
                                        TVec4<float>(sx, sy, 0.0f, 0.0f),
                                        SamplerState::getZKDefault().withWrap(TW_REPEAT));
        renderer.getShaders().textured.setVec2("MaxUV1", sx, sy);
        renderer.setWorldMatrix(renderer.getMatrixStack().getWorldMatrix() * texture.buildMatrix(-1, -1, 2, 2));
        renderer.doTextureDraw();
        renderer.endTextureDraw();
    }
    renderer.popMatrix();
}

bool CheckerBoard::render(Renderer& renderer)
{
    if (!begin(renderer))
        return false;
    // A value other than Light counts as Dark, which keeps the index within the two patterns.
    const int index = mode->getValue() == Light ? Light : Dark;
    drawTiled(renderer, patterns[size_t(index)], width, height);
    end(renderer);
    return true;
}

} // namespace zk
