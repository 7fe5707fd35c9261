/*
 * Paints a labelled 8 by 8 grid into a pixel buffer on the CPU and draws it as a texture over the
 * whole pass. The texture is kept between frames and rebuilt only when the pass size changes or
 * after release. The painting functions use no object state, so a card can be made and checked
 * without a renderer.
 */
#include "qn/output/QNTestCard.h"

#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"

#include <algorithm>
#include <array>

namespace qn {

namespace {

// Digits of three by five dots, one row per entry, most significant bit on the left.
constexpr std::array<std::array<uint8_t, 5>, 10> digitRows{ {
    { 7, 5, 5, 5, 7 }, { 2, 6, 2, 2, 7 }, { 7, 1, 7, 4, 7 }, { 7, 1, 7, 1, 7 }, { 5, 5, 7, 1, 1 },
    { 7, 4, 7, 1, 7 }, { 7, 4, 7, 5, 7 }, { 7, 1, 1, 1, 1 }, { 7, 5, 7, 5, 7 }, { 7, 5, 7, 1, 7 },
} };

// Writes one opaque pixel and drops those outside the card, so callers may draw lines and digits
// over the edge without clipping.
void put(std::vector<uint8_t>& texels, int width, int height, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    uint8_t* p = texels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = 255;
}

// The digit must be 0 to 9, as it indexes the table unchecked. The mask 4 >> column tests the left
// dot first: row value 6, binary 110, lights the left and middle dots.
void drawDigit(std::vector<uint8_t>& texels, int width, int height, int digit, int left, int top, int dot)
{
    for (int row = 0; row < 5; ++row)
        for (int column = 0; column < 3; ++column)
            if (digitRows[size_t(digit)][size_t(row)] & (4 >> column))
                for (int dy = 0; dy < dot; ++dy)
                    for (int dx = 0; dx < dot; ++dx)
                        put(texels, width, height, left + column * dot + dx, top + row * dot + dy, 255, 255, 255);
}

} // namespace

TestCard::TestCard()
{
    setName(classType(), true);
    description = "Creates a labelled test grid";
}

TestCard::~TestCard() = default;

// The steps of 32 start at 16, so columns 0 to 7 give red 16 to 240, and neighbouring cells stay
// easy to tell apart. Indexes outside the grid take the nearest edge cell's colour.
void TestCard::cellColour(int column, int row, uint8_t rgb[3])
{
    rgb[0] = uint8_t(std::clamp(column, 0, cells - 1) * 32 + 16);
    rgb[1] = uint8_t(std::clamp(row, 0, cells - 1) * 32 + 16);
    rgb[2] = 128;
}

std::vector<uint8_t> TestCard::makeTexels(int width, int height)
{
    if (width <= 0 || height <= 0)
        return {};
    std::vector<uint8_t> texels(size_t(width) * size_t(height) * 4);
    // Line thickness grows with the shorter side: 1 pixel up to 511, 4 at 1920 x 1080.
    const int line = std::max(1, std::min(width, height) / 256);
    for (int y = 0; y < height; ++y)
    {
        // Multiplying in 64 bits before dividing spreads the remainder over the cells when the
        // size is not a multiple of 8, and can't overflow.
        const int row = int(int64_t(y) * cells / height);
        for (int x = 0; x < width; ++x)
        {
            const int column = int(int64_t(x) * cells / width);
            uint8_t rgb[3];
            cellColour(column, row, rgb);
            put(texels, width, height, x, y, rgb[0], rgb[1], rgb[2]);
        }
    }
    // Lines on the cells' left and top edges, inside the card.
    for (int i = 1; i < cells; ++i)
    {
        const int x0 = int(int64_t(i) * width / cells), y0 = int(int64_t(i) * height / cells);
        for (int t = 0; t < line; ++t)
        {
            for (int y = 0; y < height; ++y)
                put(texels, width, height, x0 + t, y, 255, 255, 255);
            for (int x = 0; x < width; ++x)
                put(texels, width, height, x, y0 + t, 255, 255, 255);
        }
    }
    // Labels: the column digit then the row digit, a quarter of a cell from its top-left corner,
    // when the cell is large enough to hold them.
    const int cellWidth = width / cells, cellHeight = height / cells;
    // The two digits and their gap are 7 dots wide and 5 high, so these divisors keep them inside
    // the cell from the quarter offset. At 1920 x 1080 the cells are 240 x 135 and dot is min(15,
    // 11) = 11; below 128 x 96 it is 0 and the labels are left out.
    const int dot = std::min(cellWidth / 16, cellHeight / 12);
    if (dot >= 1)
        for (int row = 0; row < cells; ++row)
            for (int column = 0; column < cells; ++column)
            {
                const int left = int(int64_t(column) * width / cells) + cellWidth / 4;
                const int top = int(int64_t(row) * height / cells) + cellHeight / 4;
                drawDigit(texels, width, height, column, left, top, dot);
                // Three dots for the first digit and one for the gap.
                drawDigit(texels, width, height, row, left + 4 * dot, top, dot);
            }
    return texels;
}

void TestCard::release()
{
    card.release();
    // Zero never equals a size that render accepts, so the next render builds the card again.
    cardWidth = cardHeight = 0;
    Generator::release();
}

bool TestCard::render(zk::Renderer& renderer)
{
    if (width <= 0 || height <= 0 || !begin(renderer))
        return false;
    // Painting every pixel on the CPU is costly, so it is done once per size.
    if (!card.isValid() || cardWidth != width || cardHeight != height)
    {
        card.create(uint64_t(width), uint64_t(height), zk::Texture::RGBA8);
        const std::vector<uint8_t> texels = makeTexels(width, height);
        card.update(texels.data(), uint64_t(width), uint64_t(height));
        cardWidth = width;
        cardHeight = height;
    }
    renderer.pushMatrix();
    // With the matrices cleared, the rectangle from -1 with size 2 spans -1 to 1 both ways,
    // whatever the caller had set; the pops restore the caller's state in reverse order.
    renderer.clearMatrices(true, true, true);
    renderer.pushRenderState(zk::RenderState::getContextDefault());
    renderer.drawTexture(card, -1.0f, -1.0f, 2.0f, 2.0f, zk::SamplerState::getZKNoFilter());
    renderer.popRenderState();
    renderer.popMatrix();
    end(renderer);
    return true;
}

} // namespace qn
