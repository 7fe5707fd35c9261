#pragma once

#include "ZKEffect.h"
#include "gfx/effectlibrary/ZKStraightAlphaScan.h"

#include <cstdint>
#include <string>
#include <utility>

namespace zk {

// Answers whether its input is definitely straight (not premultiplied): a frame copies the input,
// reads it back and counts the texels whose alpha byte is below a colour byte. It draws nothing;
// its output is the cleared target. For occasional checks of one picture. Render thread only.
class IsDefinitelyStraightEffect : public Effect
{
public:
    IsDefinitelyStraightEffect();
    static std::string classType();
    static std::string classDisplayStr();
    static std::string uniqueId();
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    // Forgets the last results.
    bool init(Renderer& renderer) override;
    // False, keeping the last results, without an input; false with no straight texel when the
    // pass cannot begin or the copy fails.
    bool render(Renderer& renderer) override;

    bool didLastRenderIndicateStraight() const { return scan.isStraight(); }
    int32_t getLastRenderNumStraightTexels() const { return scan.getNumStraightTexels(); }
    // The first straight texel, rows from the first.
    std::pair<uint16_t, uint16_t> getLastRenderStraightTexelCoordinate() const
    {
        return scan.getStraightTexelCoordinate();
    }
    const Color& getLastRenderStraightColor() const { return scan.getStraightColor(); }

private:
    StraightAlphaScan scan;
};

} // namespace zk
