#pragma once

// A video source's or an extension's thumbnail drawn into a JUCE image (the thumbnail cache's
// two drawing operations), and a one-line description of a source.

#include "effectlibrary/effects/ZKTransformEffect.h"

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace zk {
class Extension;
class VideoSource;
} // namespace zk

namespace qn {

// The placement a fit draws a thumbnail of another size with: 0 and 1 only reduce in size, 2
// fills the target, 3 stretches; 0 for other values, which draw nothing.
int thumbnailPlacement(zk::AutoSize fit);

// The source's frame at position (0 to 1) into the whole target, or its extension's thumbnail
// when it has one. The target is cleared first; false for an invalid target or when nothing
// could be drawn.
bool renderVideoSourceThumbnail(zk::VideoSource& source, juce::Image& target, zk::AutoSize fit, double position);
// The extension's thumbnail filling the target. False without thumbnail data, for raw pixels
// fewer than their size says, and for encoded data JUCE cannot decode.
bool drawExtensionThumbnail(const zk::Extension& extension, juce::Image& target);
// "<codec>, <width>x<height>", and for clips of several frames the frame rate and duration; the
// source's own description for sources without a reader file; empty for null.
std::string describeVideoSource(zk::VideoSource* source);

} // namespace qn
