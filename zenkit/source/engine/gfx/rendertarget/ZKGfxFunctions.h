#pragma once

#include "math/ZKColor.h"
#include "math/ZKRect.h"

namespace zk::gfx {

// Clearing, scissoring and viewport rectangles on the current context.
void clear(float red, float green, float blue, float alpha, bool withDepth);
void clear(const Color& color, bool withDepth);
void clearDepth(double value);
void clearStencil(int value);
void enableScissor();
void disableScissor();
// Enables the scissor test with the box at (left, top), |right - left| wide and |bottom - top|
// high; the coordinates are GL window coordinates as they are.
void setScissor(const RectT<int>& rect);
void setScissor(int x, int y, int width, int height);
// A rectangle with y growing downwards in a window of that height, in GL's upward y.
RectT<int> toViewportRect(const RectT<int>& rect, int windowHeight);

} // namespace zk::gfx
