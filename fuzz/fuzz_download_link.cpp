// The download link the shop hands the application: any text gives a record or a refusal. A
// session that is accepted never holds a character that could end or add a header line, and a
// refused one never reaches a request.
#include "tarnel/browser/TNFootageWebApi.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const juce::String link = juce::String::fromUTF8(bytes.c_str(), static_cast<int>(bytes.size()));
    tarnel::FootageData record;
    record.name = "previous";
    const bool accepted = tarnel::parseDownloadLink(link, record);
    if (!record.name.isEmpty())
        std::abort(); // every link starts a fresh record
    if (accepted && record.sessionId.containsAnyOf("\r\n;: \t\"="))
        std::abort();
    return 0;
}
