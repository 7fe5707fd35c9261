#pragma once

#include "ZKEffect.h"
#include "gfx/ZKShaderProgram.h"

#include <string>

namespace zk {

// Divides colour by alpha where alpha is above 0; alpha stays.
class Unpremultiply : public Effect
{
public:
    static const char* const fsUnpremultiply;

    Unpremultiply();
    ~Unpremultiply() override = default;

    static std::string classType() { return "Unpremultiply"; }
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classType(); }
    std::string getClassUniqueId() const override { return classType(); }

    // A block-compressed input renders into RGBA16I (more than 1 byte per pixel) or RGBA8; any
    // other into its own format.
    TextureFormat getTextureFormat() const override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

private:
    ShaderProgram program;
};

} // namespace zk
