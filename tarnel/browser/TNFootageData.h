#pragma once

#include "core/signals/ZKSignal.h"
#include "core/tasks/ZKTask.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace media {
class Item;
}

namespace tarnel {

// One piece of web-shop footage: what the shop says of it, the user's choice among its files,
// the download folder and, once downloaded, the items made from its files. Copies share the
// pictures' pixels and the items.
struct FootageData
{
    struct Encoding
    {
        juce::Array<int> fileIds; // "ffi_id", in the order the shop listed them
        juce::String name;        // "encoding"
    };

    struct FileOption
    {
        int id = 0;               // "ffo_id"
        juce::String formatShort; // the resolution label
        juce::Array<Encoding> encodings;
    };

    juce::String sessionId;
    int fileOptionId = 0;
    int footageId = 0;
    juce::String supplier;
    juce::String supplierName;
    juce::String name;
    juce::String description;
    juce::String vimeo;
    juce::Image image;
    juce::Image banner;
    juce::Array<FileOption> fileOptions;
    juce::StringArray fileNames;
    int resolutionIndex = 0;
    int formatIndex = 0;
    bool useDefaultFolder = true;
    juce::String customFolder;
    juce::Array<std::shared_ptr<media::Item>> items;

    // Copies; empty ones when the index is out of range.
    FileOption getFileOption(int index) const;
    Encoding getEncoding(int optionIndex, int encodingIndex) const;
    FileOption getSelectedFileOption() const;
    Encoding getSelectedEncoding() const;

    // name + "_" + encoding + "_" + resolution label, as one file-name component: the texts come
    // from the shop, and the name becomes a folder inside the download folder and the prefix of
    // archives that are deleted there.
    juce::String getDownloadName() const;
    juce::File getDownloadFolder() const;

    static bool isSameDownload(const FootageData& a, const FootageData& b);
};

// Bounds a text from outside to one safe file-name component: no separators, NUL or control
// characters, never "." or "..", never empty, at most maxLength characters.
juce::String toSafeFileNameComponent(const juce::String& text, int maxLength = 200);

// The footage records the user asked to download, under 64-bit ids. Every operation holds the
// collection's recursive lock, so a subscriber may call back in from its added handler.
class FootageDataCollection
{
public:
    using Record = std::shared_ptr<FootageData>;

    explicit FootageDataCollection(zk::TaskPriority priority);
    ~FootageDataCollection();

    FootageDataCollection(const FootageDataCollection&) = delete;
    FootageDataCollection& operator=(const FootageDataCollection&) = delete;

    // Refused (no id, nothing emitted) when a stored record is the same download.
    std::optional<long long> add(Record record);
    std::vector<long long> add(const std::vector<Record>& records);
    // Under the given id, when it is free.
    void add(long long id, Record record);
    void add(std::map<long long, Record> records);

    bool remove(long long id, bool notify);
    std::vector<long long> remove(const std::vector<long long>& ids);
    Record extract(long long id);
    std::map<long long, Record> extract(const std::vector<long long>& ids);
    std::map<long long, Record> extractAll();
    void clear(bool withTasks);

    Record get(long long id) const;
    std::optional<std::pair<long long, Record>> getEntry(long long id) const;
    bool contains(long long id) const;
    size_t size() const;
    std::optional<std::pair<long long, Record>> findDuplicate(const FootageData& record) const;

    zk::Signal<long long, std::weak_ptr<FootageData>> added{ zk::TTM_IMMEDIATE };
    zk::Signal<std::vector<long long>> removed{ zk::TTM_IMMEDIATE };

private:
    zk::TaskPriority taskPriority;
    mutable std::recursive_mutex lock;
    std::map<long long, Record> records;
};

} // namespace tarnel
