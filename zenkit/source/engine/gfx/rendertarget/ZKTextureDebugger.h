#pragma once

#include "core/files/ZKFile.h"

#include <string>

namespace zk {

class Renderer;
class Texture;

// The root's texture debugger: holds the folder and naming choice for texture dumps. Dumping
// itself is not part of this build: debugTexture writes nothing.
class TextureDebugger
{
public:
    TextureDebugger() = default;

    void setDirectory(const File& folder) { directory = folder; }
    const File& getDirectory() const { return directory; }
    void setUseUniqueFilenames(bool unique) { uniqueFilenames = unique; }
    bool usesUniqueFilenames() const { return uniqueFilenames; }

    // An empty file; nothing is written.
    File debugTexture(Renderer& renderer, Texture* texture, const std::string& name);

private:
    File directory;
    bool uniqueFilenames = true;
};

} // namespace zk
