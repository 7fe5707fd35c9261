#pragma once

#include "ZKEffect.h"
#include "gfx/ZKShaderProgram.h"

#include <string>

namespace zk {

// Weaves two progressive pictures into one interlaced frame: even rows (0, 2, ...) from input 0,
// odd rows from input 1. Capture outputs use it to merge the two fields they render. Render
// thread only.
class Interlace : public Effect
{
public:
    Interlace();
    ~Interlace() override = default;

    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    void release() override;
    bool init(Renderer& renderer) override;
    // False, with an ERROR line and nothing drawn, unless both inputs are present.
    bool render(Renderer& renderer) override;

private:
    ShaderProgram program;
};

} // namespace zk
