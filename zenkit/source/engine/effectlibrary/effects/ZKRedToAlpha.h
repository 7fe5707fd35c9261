#pragma once

#include "ZKEffect.h"
#include "gfx/ZKShaderProgram.h"

#include <string>

namespace zk {

// Turns the red channel of its input into an alpha-only texture (0, 0, 0, red), 16-bit for a
// 2-byte input.
class RedToAlpha : public Effect
{
public:
    RedToAlpha();
    ~RedToAlpha() override = default;

    static std::string classType() { return "RedToAlpha"; }
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classType(); }
    std::string getClassUniqueId() const override { return classType(); }

    TextureFormat getTextureFormat() const override;
    void release() override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

private:
    ShaderProgram program;
};

} // namespace zk
