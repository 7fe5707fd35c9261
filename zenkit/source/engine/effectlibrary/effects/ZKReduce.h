#pragma once

#include "ZKEffect.h"
#include "gfx/ZKShaderProgram.h"

#include <string>

namespace zk {

// Shrinks its input along one axis to the effect's size with a tent filter as wide as the
// reduction: every source texel under an output pixel's footprint counts, weights normalised and
// edges clamped. A linear texture fetch takes only 2x2 texels and aliases fine detail past a
// reduction of about 1.2x. The other axis must keep the input's size; two passes, one per axis,
// make a separable 2D reduction.
class Reduce : public Effect
{
public:
    enum Axis
    {
        Horizontal,
        Vertical
    };

    static const char* const fsReduce;

    explicit Reduce(Axis axis = Horizontal);
    ~Reduce() override = default;

    static std::string classType() { return "Reduce"; }
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classType(); }
    std::string getClassUniqueId() const override { return classType(); }

    // A block-compressed input renders into RGBA8; any other into its own format.
    TextureFormat getTextureFormat() const override;
    bool init(Renderer& renderer) override;
    bool render(Renderer& renderer) override;

private:
    Axis axis;
    ShaderProgram program;
};

} // namespace zk
