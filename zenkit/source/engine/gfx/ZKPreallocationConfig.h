#pragma once

#include <cstdint>
#include <vector>

namespace zk {

// The memory buffers a configuration wants kept ready, by size in bytes (sizes may repeat).
class PreallocationConfig
{
public:
    PreallocationConfig() = default;
    explicit PreallocationConfig(std::vector<uint64_t> sizes) : ramBufferSizes(std::move(sizes)) {}
    virtual ~PreallocationConfig() = default;

    virtual int getNumRamBuffers() const { return static_cast<int>(ramBufferSizes.size()); }
    virtual uint64_t getRamBufferSize(int index) const
    {
        return index >= 0 && static_cast<size_t>(index) < ramBufferSizes.size() ? ramBufferSizes[index] : 0;
    }

private:
    std::vector<uint64_t> ramBufferSizes;
};

} // namespace zk
