/*
 * Words an image result for the log: a fixed phrase, then the status's own message if any.
 */
#include "video/formats/images/ZKImageDecoding.h"

namespace zk {

const char* toString(ImageResult result)
{
    switch (result)
    {
    case ImageResult::Ok: return "Ok";
    case ImageResult::CannotOpen: return "Cannot open";
    case ImageResult::NotThisFormat: return "Not this format";
    case ImageResult::Truncated: return "Truncated";
    case ImageResult::Corrupt: return "Corrupt";
    case ImageResult::TooLarge: return "Too large";
    case ImageResult::Unsupported: return "Unsupported";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Unknown";
}

std::string ImageStatus::toString() const
{
    // Without zk:: the name would find this member, which takes no argument.
    std::string text = zk::toString(result);
    if (!message.empty())
        text += ": " + message;
    return text;
}

} // namespace zk
