// A name a server gives (a "Location" file name, an archive entry, a download name): any bytes
// give one file name component that stays inside its folder, or a refusal.
#include "tarnel/browser/TNDownloadTask.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const juce::String text = juce::String::fromUTF8(bytes.c_str(), static_cast<int>(bytes.size()));
    const auto name = tarnel::toCheckedFileNameComponent(text);
    if (name)
    {
        const std::string out = name->toStdString();
        if (out.empty() || out == "." || out == ".." || out.size() > 200)
            std::abort();
        for (const char c : out)
            if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
                std::abort();
    }
    const juce::File folder("/tmp/downloads");
    const auto child = tarnel::getCheckedChild(folder, text);
    if (child.has_value() != name.has_value())
        std::abort();
    if (child && (child->getParentDirectory() != folder || child->getFileName() != *name))
        std::abort();
    return 0;
}
