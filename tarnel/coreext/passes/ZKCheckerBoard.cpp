#include "coreext/passes/ZKCheckerBoard.h"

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

bool CheckerBoard::init(Renderer& renderer)
{
    Generator::init(renderer);
    patterns[Dark].create(kEdge, kEdge, Texture::RGBA8);
    fillTexture(patterns[Dark], 0.0f, 22.0f);
    patterns[Light].create(kEdge, kEdge, Texture::RGBA8);
    fillTexture(patterns[Light], 80.0f, 100.0f);
    return true;
}

void CheckerBoard::fillTexture(Texture& texture, float levelA, float levelB)
{
    const uint8_t a = levelByte(levelA);
    const uint8_t b = levelByte(levelB);
    std::vector<uint8_t> texels(size_t(kEdge) * kEdge * 4);
    for (int y = 0; y < kEdge; ++y)
        for (int x = 0; x < kEdge; ++x)
        {
            uint8_t* p = texels.data() + (size_t(y) * kEdge + size_t(x)) * 4;
            p[0] = p[1] = p[2] = ((x ^ y) & 8) == 0 ? a : b;
            p[3] = 255;
        }
    texture.update(texels.data(), kEdge, kEdge);
}

void CheckerBoard::drawTiled(Renderer& renderer, const Texture& texture, int width, int height)
{
    renderer.pushMatrix();
    renderer.clearMatrices(true, true, true);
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
    const int index = mode->getValue() == Light ? Light : Dark;
    drawTiled(renderer, patterns[size_t(index)], width, height);
    end(renderer);
    return true;
}

} // namespace zk
