// The footage and filenames answers of the web API, bytes to record. Whatever the server sends,
// the options come out sorted by id (highest first, none above the link's option), each option's
// encodings by name, and every encoding holds at least one file id.
#include "tarnel/browser/TNFootageWebApi.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Nesting deep enough to matter takes tens of kilobytes: libFuzzer's length from the corpus and
// its slow growth of lengths never got past a few hundred bytes. libFuzzer reads its flags after
// this, so a -max_len given on the command line still wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-max_len=", 9) == 0)
            return 0;
    static std::string maxLen = "-max_len=262144";
    static char** extended = new char*[size_t(*argc) + 2];
    for (int i = 0; i < *argc; ++i)
        extended[i] = (*argv)[i];
    extended[*argc] = maxLen.data();
    extended[*argc + 1] = nullptr;
    ++*argc;
    *argv = extended;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    tarnel::FootageData record;
    record.fileOptionId = size > 0 ? data[0] : 7;
    if (tarnel::readFootageAnswer(body, record))
    {
        for (int i = 0; i < record.fileOptions.size(); ++i)
        {
            const auto& option = record.fileOptions.getReference(i);
            if (option.id > record.fileOptionId)
                std::abort();
            if (i > 0 && record.fileOptions.getReference(i - 1).id <= option.id)
                std::abort();
            for (int e = 0; e < option.encodings.size(); ++e)
            {
                if (option.encodings.getReference(e).fileIds.isEmpty())
                    std::abort();
                if (e > 0 && option.encodings.getReference(e - 1).name.compare(option.encodings.getReference(e).name) >= 0)
                    std::abort();
            }
        }
        (void)record.getDownloadName();
        (void)tarnel::getThumbnailUrl(record);
    }
    juce::StringArray names;
    if (!tarnel::readFileNamesAnswer(body, names) && !names.isEmpty())
        std::abort();
    return 0;
}
