#pragma once

#include "tarnel/browser/TNFootageData.h"
#include "tarnel/media/stills/QNPictureSize.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace tarnel {

// The maker's web services: settings read once at start-up, no host built in. Footage and
// filenames are the API address with its "endpoint" parameter ("...api.php?endpoint=footage").
struct FootageEndpoints
{
    std::string footage;
    std::string filenames;
    std::string imageBase; // ends with "/"
    std::string shopBase;
};

void setFootageEndpoints(const FootageEndpoints& endpoints);
FootageEndpoints getFootageEndpoints();

// How the footage requests wait: the defaults are the application's; tests shorten them and
// add trust in their own certificate authority.
struct FootageTransferSettings
{
    std::chrono::milliseconds connectTimeout{ 10000 };
    std::chrono::milliseconds stallTimeout{ 20000 };
    // The whole request, however slowly its bytes trickle in: the requests run on the message
    // thread.
    std::chrono::milliseconds totalTimeout{ 30000 };
    std::string extraCertificates;
};

void setFootageTransferSettings(const FootageTransferSettings& settings);
FootageTransferSettings getFootageTransferSettings();

// Bodies are cut off at these sizes; pictures above this many pixels a side stay empty.
constexpr size_t maxAnswerBytes = 4 * 1024 * 1024;
constexpr size_t maxPictureBytes = 16 * 1024 * 1024;
constexpr int maxPictureSide = 4096;
// JSON nested deeper than this is refused before it is parsed.
constexpr int maxAnswerDepth = 64;

// Reads "f_id", "ffo_id" and "php_sessid" from a download link into a fresh record. False when
// the session holds a character other than letters, digits, "," and "-": it goes into a header
// line.
bool parseDownloadLink(const juce::String& link, FootageData& record);

// The picture, when its header declares at most maxPictureSide a side and it decodes; else null.
juce::Image decodeFootagePicture(const void* data, size_t size);

// The centre crop of that size (left (w - cw) / 2, top (h - ch) / 2, clipped), sharing pixels.
juce::Image centreCrop(const juce::Image& image, int width, int height);

// Whether brackets outside strings (in either quote, as the JSON parser takes them) nest no
// deeper than the limit.
bool isJsonDepthWithin(const std::string& text, int limit);

// The footage answer into the record: the first element's texts and every element's file
// option, sorted. False when the body is no JSON array. The pictures and file names are other
// requests.
bool readFootageAnswer(const std::string& body, FootageData& record, int* elementCount = nullptr);
// The "name" of every element; false when the body is no JSON array.
bool readFileNamesAnswer(const std::string& body, juce::StringArray& names);

// False when the text, split at "/" or "\\" as sent or once decoded, holds an empty piece, "." or
// "..": sent as a path segment, it would reach past its folder on the server.
bool isSafePathSegment(const juce::String& text);

// The footage image address: the base, the supplier and the name each as one escaped path
// segment; empty when either is no safe segment.
std::string getThumbnailUrl(const FootageData& record);

} // namespace tarnel
