#pragma once

// Opening media files as video sources, single frames of a source rendered into CPU images (the
// thumbnails of media items), and a walk over a whole file that counts frames equal to the one
// before. Every function makes and frees its own GL objects; files are the user's, so anything
// that cannot be read ends in an empty result and a log line.

#include "effectlibrary/effects/ZKTransformEffect.h"
#include "gfx/ZKGfxObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zk {

class Context;
class File;
class Pixels;
class Renderer;
class VideoSource;

using VideoSourcePtr = std::unique_ptr<VideoSource, GfxObjectDeleter>;

// Fewer differing pixels than this make two frames duplicates.
constexpr uint32_t duplicateFrameThreshold = 500;

// A reader source for the file through the root's video-format manager; null without a reader.
VideoSourcePtr createVideoSourceForFile(const File& file, bool needsMultipleFiles, std::shared_ptr<Context> context);
// The same for a source that only gives its thumbnail: readers that can leave out what playing
// needs (a player decoding ahead on threads of its own) do; it is not for rendering.
VideoSourcePtr createVideoSourceForThumbnail(const File& file, std::shared_ptr<Context> context);
// The folder's images as a sequence; null without a reader.
VideoSourcePtr createVideoSourceForImageSequence(const File& folder);
// The files as a sequence, the first one first; null without a reader.
VideoSourcePtr createVideoSourceForImageSequence(const std::vector<File>& files);

// The source's custom thumbnail when it has one; else the frame at position (0 to 1 of the
// duration) scaled by mode into width x height, 4 bytes per pixel in RGBA order, labelled BGRA8.
// On the render thread the primary context is used under the render lock, elsewhere the
// secondary context. Empty when nothing could be rendered.
std::shared_ptr<Pixels> createThumbnailForVideoSource(VideoSource& source, uint16_t width, uint16_t height,
                                                      AutoSize mode, double position);
// The same with the renderer of the current context; labelled BGRA8 or RGBA8 (the bytes are RGBA
// either way). The first row is the image's top row.
std::unique_ptr<Pixels> renderVideoSourceThumbnail(Renderer& renderer, VideoSource& source, uint16_t width,
                                                   uint16_t height, AutoSize mode, double position,
                                                   bool labelAsBGRA);

// Walks every frame of the file in its own offscreen context and counts frames that equal the
// one before; with stopAtFirstDuplicate the walk ends at the first. False (count 0) when the file
// has no reader or no frames, or no context could be made current.
bool checkForDuplicateFrames(const File& file, int& count, bool stopAtFirstDuplicate);

} // namespace zk
