#pragma once

// Small image chores: flipping packed rows, and embedding an image's PNG bytes in C++ source.

#include <string>

namespace zk {

class File;
class Pixels;

class ImageUtils
{
public:
    // Reverses the order of height rows of width x bytesPerPixel bytes in place; nothing for
    // non-positive values.
    static void flip(void* data, int width, int height, int bytesPerPixel);

    // Writes a header declaring namespaceName::variableName_png and variableName_size, and a source
    // defining the array of the image's PNG bytes (unpremultiplied), both inside namespace zk when
    // inLibraryNamespace is set. False when the image cannot be encoded or either file cannot be
    // written whole.
    static bool writeToPngAsCFiles(const File& header, const File& source, bool inLibraryNamespace,
                                   const std::string& namespaceName, const std::string& variableName,
                                   const Pixels& pixels);
};

} // namespace zk
