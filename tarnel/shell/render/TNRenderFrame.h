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

// One frame: a width x height picture on the primary context (nothing for a zero side), then,
// when the window has a library context, its back buffer of (width, height) x scale cleared to
// transparent black with the picture over it, and the core library's render tasks.
void renderFrame(zk::Context* window, int width, int height, double scale, const FrameSteps& steps);

} // namespace tarnel
