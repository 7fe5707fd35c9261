#include "qn/dmx/QNFixturePixelMapping.h"

#include <algorithm>

namespace qn {

bool isFixtureDistributionCode(int code)
{
    return std::find(std::begin(fixtureDistributionCodes), std::end(fixtureDistributionCodes),
                     code)
           != std::end(fixtureDistributionCodes);
}

std::vector<int> makeFixturePixelMapping(int distribution, int width, int height)
{
    if (width < 1 || height < 1)
        return {};
    const int code = isFixtureDistributionCode(distribution) ? distribution : 85;
    const bool alongColumns = ((code >> 6) & 3) == 2;
    const bool fromRight = ((code >> 4) & 3) == 2;
    const bool fromBottom = ((code >> 2) & 3) == 2;
    const bool snaking = (code & 3) == 2;

    std::vector<int> table(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const int column = fromRight ? width - 1 - x : x;
            const int row = fromBottom ? height - 1 - y : y;
            const int line = alongColumns ? column : row;
            const int lineLength = alongColumns ? height : width;
            int along = alongColumns ? row : column;
            if (snaking && line % 2 == 1)
                along = lineLength - 1 - along;
            table[size_t(y) * size_t(width) + size_t(x)] = line * lineLength + along;
        }
    return table;
}

} // namespace qn
