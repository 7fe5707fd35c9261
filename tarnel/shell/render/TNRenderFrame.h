#pragma once

// The GL half of the render manager's frame, apart from JUCE's OpenGL module: its GL names
// clash with the core library's GL header in one source file.

#include <functional>

namespace zk {
class Context;
class Renderer;
} // namespace zk

namespace tarnel {

struct FrameSteps
{
    // Let go of the window's context before the primary context is selected, and make it current
    // again afterwards.
    std::function<void()> releaseWindow;
    std::function<void()> activateWindow;
    // Draws the picture over the yellow; may be empty.
    std::function<void(zk::Renderer&)> draw;
};

// The video area in the window's surface, in logical pixels from its top left, and the
// surface's height; a surface height of 0 puts the area at the surface's lower left.
struct FrameArea
{
    int x = 0, y = 0, width = 0, height = 0;
    int surfaceHeight = 0;
};

// One frame: a width x height picture on the primary context (nothing for a zero side), then,
// when the window has a library context, its back buffer of (width, height) x scale with the
// area (and only the area) cleared to transparent black and the picture drawn exactly over it,
// and the core library's render tasks.
void renderFrame(zk::Context* window, const FrameArea& area, double scale, const FrameSteps& steps);

} // namespace tarnel
