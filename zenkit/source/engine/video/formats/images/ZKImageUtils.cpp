/*
 * Turns packed pixel rows upside down in place, and writes an image's PNG bytes out as a pair of
 * C++ files. The second job builds both texts in memory first, so nothing is written when encoding
 * fails.
 */
#include "video/formats/images/ZKImageUtils.h"

#include "core/files/ZKFile.h"
#include "video/formats/images/png/ZKPNGImageFormat.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace zk {

void ImageUtils::flip(void* data, int width, int height, int bytesPerPixel)
{
    if (!data || width <= 0 || height < 2 || bytesPerPixel <= 0)
        return;
    const size_t row = size_t(width) * size_t(bytesPerPixel);
    auto* bytes = static_cast<uint8_t*>(data);
    std::vector<uint8_t> temp(row);
    // The two indices walk towards each other. With 5 rows, 0 swaps with 4 and 1 with 3, while row
    // 2 stays where it is.
    for (size_t top = 0, bottom = size_t(height) - 1; top < bottom; ++top, --bottom)
    {
        std::memcpy(temp.data(), bytes + top * row, row);
        std::memcpy(bytes + top * row, bytes + bottom * row, row);
        std::memcpy(bytes + bottom * row, temp.data(), row);
    }
}

namespace {

// Writes the text whole, or answers false (a file that does not open, a full disk).
bool writeText(const File& file, const std::string& text)
{
    std::ofstream out = file.createStandardOutputStream(true);
    if (!out.is_open())
        return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes what is still buffered, so a write error may show up only now; the stream is
    // checked afterwards.
    out.close();
    return !out.fail();
}

} // namespace

bool ImageUtils::writeToPngAsCFiles(const File& header, const File& source, bool inLibraryNamespace,
                                    const std::string& namespaceName, const std::string& variableName,
                                    const Pixels& pixels)
{
    const std::vector<uint8_t> png = PNGImageFormat::writePixelsToPng(pixels);
    if (png.empty())
        return false;

    std::string h = "#pragma once\n";
    if (inLibraryNamespace)
        h += "namespace zk\n{\n";
    h += "namespace " + namespaceName + "\n{\n";
    h += "\textern const unsigned char* " + variableName + "_png;\n";
    h += "\tconst int " + variableName + "_size = " + std::to_string(png.size()) + ";\n";
    h += "}\n";
    if (inLibraryNamespace)
        h += "}";

    std::string s = "#include \"" + header.getFileName() + "\"\n";
    if (inLibraryNamespace)
        s += "namespace zk\n{\n";
    s += "static const unsigned char data[] = {\n";
    // A byte takes at most three digits and a comma, hence four characters each; the 256 leaves
    // room for the closing lines.
    s.reserve(s.size() + png.size() * 4 + 256);
    for (size_t i = 0; i < png.size(); ++i)
    {
        if (i)
            s += ',';
        s += std::to_string(png[i]);
    }
    s += "\n};\n";
    s += "const unsigned char* " + namespaceName + "::" + variableName + "_png = (const unsigned char*) data;";
    if (inLibraryNamespace)
        s += "\n}";

    // Two separate statements, so the source is attempted even when the header fails, and one file
    // may exist although the result is false.
    const bool headerWritten = writeText(header, h);
    const bool sourceWritten = writeText(source, s);
    return headerWritten && sourceWritten;
}

} // namespace zk
