/*
 * Wraps GL's clear and scissor calls and converts top-down rectangles to GL's upward y; the clear
 * values and the scissor test stay set in the context after the call.
 */
#include "gfx/rendertarget/ZKGfxFunctions.h"

#include "gfx/ZKOpenGL.h"

#include <cstdlib>

namespace zk::gfx {

void clear(float red, float green, float blue, float alpha, bool withDepth)
{
    glClearColor(red, green, blue, alpha);
    // The depth written is the value last given to glClearDepth, and an enabled scissor box limits
    // what is cleared.
    glClear(GL_COLOR_BUFFER_BIT | (withDepth ? GL_DEPTH_BUFFER_BIT : 0));
}

void clear(const Color& color, bool withDepth)
{
    clear(color.r, color.g, color.b, color.a, withDepth);
}

void clearDepth(double value)
{
    glClearDepth(value);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void clearStencil(int value)
{
    glClearStencil(value);
    glClear(GL_STENCIL_BUFFER_BIT);
}

void enableScissor()
{
    glEnable(GL_SCISSOR_TEST);
}

void disableScissor()
{
    glDisable(GL_SCISSOR_TEST);
}

void setScissor(const RectT<int>& rect)
{
    enableScissor();
    glScissor(rect.left, rect.top, std::abs(rect.right - rect.left), std::abs(rect.bottom - rect.top));
}

void setScissor(int x, int y, int width, int height)
{
    setScissor(RectT<int>(x, y, x + width, y + height));
}

RectT<int> toViewportRect(const RectT<int>& rect, int windowHeight)
{
    // In a window 600 high, a rectangle from 10 to 110 becomes one from 490 to 590: its lower edge
    // turns into the smaller y.
    const int top = windowHeight - rect.bottom;
    return { rect.left, top, rect.left + std::abs(rect.right - rect.left), top + std::abs(rect.bottom - rect.top) };
}

} // namespace zk::gfx
