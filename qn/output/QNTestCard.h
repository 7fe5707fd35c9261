#pragma once

#include "ZKGenerator.h"
#include "gfx/texture/ZKTexture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qn {

// A test card at the pass size: an 8 x 8 grid of cells, each coloured by its column (red) and
// row (green) over a blue of 128, labelled with its column and row digits in white, with white
// grid lines between the cells. Mapped through a UV-map video it shows where each part of the
// picture samples from.
class TestCard : public zk::Generator
{
public:
    static constexpr int cells = 8;

    TestCard();
    ~TestCard() override;

    static std::string classType() { return "TestCard"; }
    static std::string classDisplayStr() { return "Test Card"; }
    static std::string uniqueId() { return "TestCard"; }
    std::string getClassType() const override { return classType(); }
    std::string getClassDisplayStr() const override { return classDisplayStr(); }
    std::string getClassUniqueId() const override { return uniqueId(); }

    void release() override;
    bool render(zk::Renderer& renderer) override;

    // The card's RGBA8 texels at a size, row 0 first; empty for a size without area.
    static std::vector<uint8_t> makeTexels(int width, int height);
    // The colour of the cell a pixel lies in (grid lines and labels aside).
    static void cellColour(int column, int row, uint8_t rgb[3]);

private:
    zk::Texture card;
    int cardWidth = 0;
    int cardHeight = 0;
};

} // namespace qn
