/*
 * Decides from the extension and codec alone, without opening the file, whether a format is worth
 * asking.
 */
#include "video/formats/ZKVideoFormat.h"

#include <algorithm>
#include <cctype>

namespace zk {

bool VideoFormat::canHandleFile(const File& file)
{
    return canHandleFileFormat(file.getExtension(), CodecFourCC::any());
}

bool VideoFormat::canHandleFileFormat(std::string extension, CodecFourCC fourCC)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127. Only the extension is
    // lowered, so filters have to be lower case to match.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!extension.empty() && fileExtensions.find(extension) == std::string::npos)
        return false;
    if (fourCC != CodecFourCC::any() && std::find(fourCCList.begin(), fourCCList.end(), fourCC) == fourCCList.end())
        return false;
    return true;
}

} // namespace zk
