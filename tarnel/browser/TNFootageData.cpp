#include "tarnel/browser/TNFootageData.h"

#include "tarnel/media/items/QNMediaCollection.h"

#include <algorithm>
#include <string>

namespace tarnel {

FootageData::FileOption FootageData::getFileOption(int index) const
{
    if (index < 0 || index >= fileOptions.size())
        return {};
    return fileOptions.getReference(index);
}

FootageData::Encoding FootageData::getEncoding(int optionIndex, int encodingIndex) const
{
    if (optionIndex < 0 || optionIndex >= fileOptions.size())
        return {};
    const auto& encodings = fileOptions.getReference(optionIndex).encodings;
    if (encodingIndex < 0 || encodingIndex >= encodings.size())
        return {};
    return encodings.getReference(encodingIndex);
}

FootageData::FileOption FootageData::getSelectedFileOption() const
{
    return getFileOption(resolutionIndex);
}

FootageData::Encoding FootageData::getSelectedEncoding() const
{
    return getEncoding(resolutionIndex, formatIndex);
}

juce::String toSafeFileNameComponent(const juce::String& text, int maxLength)
{
    // Byte by byte: the text comes from outside and need not be valid UTF-8, and file systems
    // count bytes.
    std::string safe = text.toStdString();
    for (char& c : safe)
    {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            c = '_';
    }
    if (safe.size() > static_cast<size_t>(std::max(maxLength, 1)))
    {
        size_t cut = static_cast<size_t>(std::max(maxLength, 1));
        // Never through a character: back to the start of the one the cut falls in.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xc0) == 0x80)
            --cut;
        safe.resize(cut);
    }
    if (safe.empty() || safe == "." || safe == "..")
        return "_";
    return juce::String::fromUTF8(safe.data(), static_cast<int>(safe.size()));
}

juce::String FootageData::getDownloadName() const
{
    return toSafeFileNameComponent(name + "_" + getSelectedEncoding().name + "_" + getSelectedFileOption().formatShort);
}

juce::File FootageData::getDownloadFolder() const
{
    if (useDefaultFolder)
        return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Downloads");
    return juce::File(customFolder);
}

bool FootageData::isSameDownload(const FootageData& a, const FootageData& b)
{
    return a.footageId == b.footageId && a.getSelectedFileOption().formatShort == b.getSelectedFileOption().formatShort &&
           a.getSelectedEncoding().name == b.getSelectedEncoding().name &&
           a.getDownloadFolder() == b.getDownloadFolder();
}

FootageDataCollection::FootageDataCollection(zk::TaskPriority priority) : taskPriority(priority) {}

FootageDataCollection::~FootageDataCollection() = default;

std::optional<long long> FootageDataCollection::add(Record record)
{
    if (!record)
        return {};
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (findDuplicate(*record))
        return {};
    const long long id = media::generateItemId();
    records[id] = record;
    added(id, record);
    return id;
}

std::vector<long long> FootageDataCollection::add(const std::vector<Record>& list)
{
    std::vector<long long> ids;
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (const auto& record : list)
        if (auto id = add(record))
            ids.push_back(*id);
    return ids;
}

void FootageDataCollection::add(long long id, Record record)
{
    if (!record)
        return;
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (records.count(id))
        return;
    records.emplace(id, record);
    added(id, record);
}

void FootageDataCollection::add(std::map<long long, Record> list)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (auto& [id, record] : list)
        add(id, std::move(record));
}

bool FootageDataCollection::remove(long long id, bool notify)
{
    Record gone;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const auto it = records.find(id);
        if (it == records.end())
            return false;
        gone = std::move(it->second);
        records.erase(it);
    }
    if (notify)
        removed(std::vector<long long>{ id });
    return true;
}

std::vector<long long> FootageDataCollection::remove(const std::vector<long long>& ids)
{
    std::vector<long long> gone;
    std::vector<Record> released;
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (long long id : ids)
    {
        const auto it = records.find(id);
        if (it == records.end())
            continue;
        released.push_back(std::move(it->second));
        records.erase(it);
        gone.push_back(id);
    }
    removed(gone);
    return gone;
}

FootageDataCollection::Record FootageDataCollection::extract(long long id)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto it = records.find(id);
    if (it == records.end())
        return nullptr;
    Record record = std::move(it->second);
    records.erase(it);
    removed(std::vector<long long>{ id });
    return record;
}

std::map<long long, FootageDataCollection::Record> FootageDataCollection::extract(const std::vector<long long>& ids)
{
    std::map<long long, Record> taken;
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (long long id : ids)
        if (auto record = extract(id))
            taken.emplace(id, std::move(record));
    return taken;
}

std::map<long long, FootageDataCollection::Record> FootageDataCollection::extractAll()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    std::vector<long long> ids;
    for (const auto& entry : records)
        ids.push_back(entry.first);
    return extract(ids);
}

void FootageDataCollection::clear(bool withTasks)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    if (withTasks)
    {
        // Each record is destroyed on a worker, without a signal.
        zk::TaskManager* manager = zk::TaskManager::InstanceNoCreate();
        std::map<long long, Record> gone;
        gone.swap(records);
        if (!manager)
            return;
        for (auto& entry : gone)
        {
            auto record = std::move(entry.second);
            manager->fireTask(zk::TTM_THREADED, [record]() mutable { record.reset(); }, false, taskPriority);
        }
        return;
    }
    if (records.empty())
        return;
    std::vector<long long> ids;
    for (const auto& entry : records)
        ids.push_back(entry.first);
    records.clear();
    removed(ids);
}

FootageDataCollection::Record FootageDataCollection::get(long long id) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto it = records.find(id);
    return it == records.end() ? nullptr : it->second;
}

std::optional<std::pair<long long, FootageDataCollection::Record>> FootageDataCollection::getEntry(long long id) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto it = records.find(id);
    if (it == records.end())
        return {};
    return *it;
}

bool FootageDataCollection::contains(long long id) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return records.count(id) != 0;
}

size_t FootageDataCollection::size() const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return records.size();
}

std::optional<std::pair<long long, FootageDataCollection::Record>>
FootageDataCollection::findDuplicate(const FootageData& record) const
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (const auto& entry : records)
        if (FootageData::isSameDownload(*entry.second, record))
            return entry;
    return {};
}

} // namespace tarnel
