#pragma once

#include "ZKMixer.h"
#include "gfx/ZKShaderProgram.h"

#include <cstdint>
#include <string>

namespace zk {

// A mixer whose product is a verdict, not an image: both inputs are read back to the CPU and the
// differing pixels counted. The duplicate-frame walk feeds it consecutive frames.
class AreTexturesEqualMixer : public Mixer
{
public:
    // The count when the inputs could not be compared (other sizes, nothing read).
    static constexpr uint32_t NOT_COMPARABLE = 0xFFFFFFFFu;

    AreTexturesEqualMixer();
    ~AreTexturesEqualMixer() override = default;

    static std::string classType() { return "AreTexturesEqualMixer"; }
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classType(); }
    std::string getClassUniqueId() const override;

    void release() override;
    bool init(Renderer& renderer) override;
    // Compares inputs 0 and 1. False, results untouched, when one is missing; false with
    // NOT_COMPARABLE when their sizes differ or the pass cannot begin.
    bool render(Renderer& renderer) override;

    uint32_t getNumDifferentPixels() const { return differentPixels; }
    bool areEqual() const { return differentPixels == 0; }
    // 0.0 when the last comparison found no difference, else 1.0.
    float getDifference() const { return difference; }

private:
    uint32_t differentPixels = 0;
    float difference = 0.0f;
    // Made and released with the pass; nothing is loaded into it.
    ShaderProgram program;
};

} // namespace zk
