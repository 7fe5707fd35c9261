#pragma once

#include "gfx/texture/ZKTextureFormat.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace zk {

class TextureSizingStrategy;

// One texture a video source wants ready: logical size and format. Default: 0 x 0, unknown format.
struct TextureConfig
{
    uint64_t width = 0;
    uint64_t height = 0;
    TextureFormat format;

    TextureConfig() = default;
    TextureConfig(uint64_t w, uint64_t h, const TextureFormat& f) : width(w), height(h), format(f) {}

    // By format name (byte-wise), then height, then width.
    bool operator<(const TextureConfig& other) const;
    bool operator==(const TextureConfig& other) const
    {
        return width == other.width && height == other.height && format == other.format;
    }
};

// What a video source needs before playback starts, so that it is made ahead of time instead of
// mid-playback: memory blocks (the memory manager), staging buffers for DMA uploads (the
// pixel-buffer pools) and textures (the texture allocator). Each list is kept largest first after
// every addition; equal entries mean that many buffers or textures. A plain value: copy it freely.
class PreallocationConfig
{
public:
    PreallocationConfig() = default;
    // Memory blocks of these sizes, as addRamBuffer would add them.
    explicit PreallocationConfig(std::initializer_list<uint64_t> ramBufferSizes);

    PreallocationConfig(const PreallocationConfig&) = default;
    PreallocationConfig& operator=(const PreallocationConfig&) = default;
    PreallocationConfig(PreallocationConfig&& other) noexcept;
    // Takes over the other's lists and leaves it empty.
    PreallocationConfig& operator=(PreallocationConfig&& other) noexcept;

    void addRamBuffer(uint64_t size);
    void addStagingBuffer(uint64_t size);
    void addTextureConfig(const TextureConfig& config);

    int getNumRamBuffers() const { return static_cast<int>(ramBuffers.size()); }
    // 0 for an index outside the list.
    uint64_t getRamBufferSize(int index) const;
    int getNumStagingBuffers() const { return static_cast<int>(stagingBuffers.size()); }
    uint64_t getStagingBufferSize(int index) const;
    int getNumTextureConfigs() const { return static_cast<int>(textureConfigs.size()); }
    // A default configuration (0 x 0, unknown format) for an index outside the list.
    const TextureConfig& getTextureConfig(int index) const;

    // This configuration's entries followed by the other's, in that order, without re-sorting:
    // the next addition sorts the list it adds to.
    PreallocationConfig operator+(const PreallocationConfig& other) const;
    PreallocationConfig& operator+=(const PreallocationConfig& other);

    // One configuration covering several: per position in the lists, keeps at most count entries
    // of each group that can stand in for one another (memory or staging sizes: the largest
    // count; textures: those of one format whose size the strategy lets the larger one serve).
    // Textures not covered by another are always kept, even with count 0.
    static PreallocationConfig Merge(std::span<const PreallocationConfig> configs, int count,
                                     const TextureSizingStrategy& strategy);

private:
    std::vector<uint64_t> ramBuffers;
    std::vector<uint64_t> stagingBuffers;
    std::vector<TextureConfig> textureConfigs;
};

} // namespace zk
