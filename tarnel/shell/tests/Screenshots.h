#pragma once

// A screenshot of an X display: `import -window root` (ImageMagick) into a PNG kept for review,
// read back with the engine's PNG reader.

#include "testing/ZKTestProcess.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tntest {

struct Screenshot
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPixel = 0;
    std::vector<uint8_t> pixels;
    std::array<uint8_t, 3> at(uint32_t x, uint32_t y) const
    {
        const size_t i = (size_t(y) * width + x) * bytesPerPixel;
        return { pixels[i], pixels[i + 1], pixels[i + 2] };
    }
};

// Into <folder>/<name>.png; no pixels when import fails.
inline Screenshot screenshot(const juce::File& folder, const std::string& name, const std::string& display)
{
    folder.createDirectory();
    const std::string path = folder.getChildFile(name + ".png").getFullPathName().toStdString();
    Screenshot shot;
    if (!zk::testing::succeeds(zk::testing::command(std::string("env"), "DISPLAY=" + display,
                                                    zk::testing::words("import -window root -depth 8"), "png24:" + path)))
        return shot;
    std::ifstream in(path, std::ios::binary);
    size_t rowBytes = 0;
    bool alpha = false;
    zk::PNGImageFormat::decodeImage(in, shot.width, shot.height, rowBytes, shot.bytesPerPixel, alpha, shot.pixels);
    if (shot.bytesPerPixel < 3)
        shot.pixels.clear();
    return shot;
}

} // namespace tntest
