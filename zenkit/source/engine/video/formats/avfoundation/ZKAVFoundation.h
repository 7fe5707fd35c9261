#pragma once

namespace zk {

// Process-wide state of the AVFoundation-shaped readers.
class AVFoundation
{
public:
    // Releases the shared texture cache the readers make their textures through.
    static void releaseCache();
};

} // namespace zk
