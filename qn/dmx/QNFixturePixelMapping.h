#pragma once

#include <vector>

namespace qn {

// The distribution codes of a pixel area say how the DMX chain runs through it. A code is four
// 2-bit fields, each 01 or 10, from the high bits down:
//   bits 7-6: 01 the chain runs along rows, 10 along columns;
//   bits 5-4: 01 it starts at the left, 10 at the right;
//   bits 3-2: 01 it starts at the top, 10 at the bottom;
//   bits 1-0: 01 every line runs the same way, 10 the lines snake (every second line reversed).
// EO1 (85) is thus plain row order from the top left, EO16 (170) columns from the bottom right,
// snaking. The sixteen codes in order: 85, 86, 89, 90, 101, 102, 105, 106, 149, 150, 153, 154,
// 165, 166, 169, 170.
inline constexpr int fixtureDistributionCodes[16] = {85,  86,  89,  90,  101, 102, 105, 106,
                                                     149, 150, 153, 154, 165, 166, 169, 170};

bool isFixtureDistributionCode(int code);

// The chain-order table: for every pixel of a width x height area in row order, its position
// along the chain. A code that is none of the sixteen reads as EO1; a width or height below 1
// gives an empty table.
std::vector<int> makeFixturePixelMapping(int distribution, int width, int height);

} // namespace qn
