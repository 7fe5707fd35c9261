/*
 * Keeps lists of RAM buffer sizes, staging buffer sizes and texture configurations, and merges
 * several such sets into one. The add methods re-sort their list after each insertion, so index 0
 * is the largest entry, and the getters answer an index outside the list with a zero size or a
 * default configuration. Merge lines up the lists by index, picks entries from each resulting
 * column and feeds them back through the add methods, so its result is sorted as well. Sums made
 * with the + operator are plain concatenations.
 */
#include "gfx/texture/ZKPreallocationConfig.h"

#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureSizingStrategy.h"

#include <algorithm>
#include <functional>
#include <tuple>

namespace zk {

namespace {

// Needs just operator< of T, called with its arguments swapped to get descending order. The sort
// is stable, so equal entries keep their insertion order and duplicates stay.
template <typename T>
void sortLargestFirst(std::vector<T>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return b < a; });
}

template <typename T>
std::vector<T> concatenated(const std::vector<T>& a, const std::vector<T>& b)
{
    std::vector<T> all;
    all.reserve(a.size() + b.size());
    all.insert(all.end(), a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Column i holds the i-th entry of every list long enough to have one, in the order of the lists.
template <typename T>
std::vector<std::vector<T>> columns(std::span<const PreallocationConfig> configs,
                                    const std::function<int(const PreallocationConfig&)>& count,
                                    const std::function<T(const PreallocationConfig&, int)>& entry)
{
    std::vector<std::vector<T>> result;
    for (const PreallocationConfig& config : configs)
    {
        const int n = count(config);
        // Grows but never shrinks: a shorter list adds nothing to the later columns. Lists {8, 4}
        // and {6} give the columns {8, 6} and {4}.
        if (static_cast<size_t>(n) > result.size())
            result.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            result[static_cast<size_t>(i)].push_back(entry(config, i));
    }
    for (std::vector<T>& column : result)
        sortLargestFirst(column);
    return result;
}

} // namespace

// The format name decides first, then height, then width, so a small texture can rank above a big
// one of another format.
bool TextureConfig::operator<(const TextureConfig& other) const
{
    return std::tie(format.getName(), height, width) < std::tie(other.format.getName(), other.height, other.width);
}

PreallocationConfig::PreallocationConfig(std::initializer_list<uint64_t> sizes)
{
    for (uint64_t size : sizes)
        addRamBuffer(size);
}

PreallocationConfig::PreallocationConfig(PreallocationConfig&& other) noexcept
    : ramBuffers(std::move(other.ramBuffers)), stagingBuffers(std::move(other.stagingBuffers)),
      textureConfigs(std::move(other.textureConfigs))
{
    // Leaves the source empty, so it can be filled again.
    other.ramBuffers.clear();
    other.stagingBuffers.clear();
    other.textureConfigs.clear();
}

PreallocationConfig& PreallocationConfig::operator=(PreallocationConfig&& other) noexcept
{
    // Without this test, assigning an object to itself would clear its own lists.
    if (this != &other)
    {
        ramBuffers = std::move(other.ramBuffers);
        stagingBuffers = std::move(other.stagingBuffers);
        textureConfigs = std::move(other.textureConfigs);
        other.ramBuffers.clear();
        other.stagingBuffers.clear();
        other.textureConfigs.clear();
    }
    return *this;
}

void PreallocationConfig::addRamBuffer(uint64_t size)
{
    ramBuffers.push_back(size);
    sortLargestFirst(ramBuffers);
}

void PreallocationConfig::addStagingBuffer(uint64_t size)
{
    stagingBuffers.push_back(size);
    sortLargestFirst(stagingBuffers);
}

// Inserting can shift the indices of existing entries and invalidates references obtained from
// getTextureConfig.
void PreallocationConfig::addTextureConfig(const TextureConfig& config)
{
    textureConfigs.push_back(config);
    sortLargestFirst(textureConfigs);
}

uint64_t PreallocationConfig::getRamBufferSize(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < ramBuffers.size() ? ramBuffers[static_cast<size_t>(index)] : 0;
}

uint64_t PreallocationConfig::getStagingBufferSize(int index) const
{
    return index >= 0 && static_cast<size_t>(index) < stagingBuffers.size()
               ? stagingBuffers[static_cast<size_t>(index)]
               : 0;
}

const TextureConfig& PreallocationConfig::getTextureConfig(int index) const
{
    // Shared fallback that outlives the call, so a reference can be returned for a bad index too.
    static const TextureConfig none;
    return index >= 0 && static_cast<size_t>(index) < textureConfigs.size()
               ? textureConfigs[static_cast<size_t>(index)]
               : none;
}

// Does not sort: {8, 2} + {4} gives {8, 2, 4}, until the next add call sorts that list.
PreallocationConfig PreallocationConfig::operator+(const PreallocationConfig& other) const
{
    PreallocationConfig sum;
    sum.ramBuffers = concatenated(ramBuffers, other.ramBuffers);
    sum.stagingBuffers = concatenated(stagingBuffers, other.stagingBuffers);
    sum.textureConfigs = concatenated(textureConfigs, other.textureConfigs);
    return sum;
}

// The sum is complete before it is assigned, so adding an object to itself doubles its entries.
PreallocationConfig& PreallocationConfig::operator+=(const PreallocationConfig& other)
{
    *this = *this + other;
    return *this;
}

PreallocationConfig PreallocationConfig::Merge(std::span<const PreallocationConfig> configs, int count,
                                               const TextureSizingStrategy& strategy)
{
    PreallocationConfig result;
    // A zero or negative count keeps no buffers. With lists {8, 4} and {6}, a count of 1 keeps 8
    // and 4, and a count of 2 keeps 8, 6 and 4.
    const size_t keep = count > 0 ? static_cast<size_t>(count) : 0;

    for (const auto& column : columns<uint64_t>(configs, &PreallocationConfig::getNumRamBuffers,
                                                &PreallocationConfig::getRamBufferSize))
        for (size_t i = 0; i < std::min(keep, column.size()); ++i)
            result.addRamBuffer(column[i]);

    for (const auto& column : columns<uint64_t>(configs, &PreallocationConfig::getNumStagingBuffers,
                                                &PreallocationConfig::getStagingBufferSize))
        for (size_t i = 0; i < std::min(keep, column.size()); ++i)
            result.addStagingBuffer(column[i]);

    for (const auto& column : columns<TextureConfig>(configs, &PreallocationConfig::getNumTextureConfigs,
                                                     &PreallocationConfig::getTextureConfig))
    {
        // Counts entries kept since the last uncovered one, starting anew in each column.
        size_t run = 0;
        for (const TextureConfig& entry : column)
        {
            // back() needs a non-empty list, so the first texture goes in whatever the count is.
            if (result.textureConfigs.empty())
            {
                result.addTextureConfig(entry);
                run = 1;
                continue;
            }
            // The smallest texture kept so far, at the size it would be allocated in this format.
            const TextureConfig& last = result.textureConfigs.back();
            // The format test comes first, so the strategy is asked only about textures of the
            // same format.
            const bool covered = entry.format == last.format &&
                                 strategy.isAcceptableSize(entry.format,
                                                           Texture::getExpectedHardwareWidth(last.width, entry.format),
                                                           Texture::getExpectedHardwareHeight(last.height, entry.format),
                                                           entry.width, entry.height);
            // An uncovered texture is kept even when the count is used up, and starts a new run.
            // With a count of 2, one covered entry may follow it and further covered ones are
            // dropped.
            if (!covered)
            {
                result.addTextureConfig(entry);
                run = 1;
            }
            else if (run < keep)
            {
                result.addTextureConfig(entry);
                ++run;
            }
        }
    }
    return result;
}

} // namespace zk
