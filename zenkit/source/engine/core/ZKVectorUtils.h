#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zk {

struct VectorUtils
{
    // Moves the block [first, first + count) inside v. Moving forward, the block ends just
    // before destination; moving back, it starts at destination. Ranges outside the vector,
    // and destinations inside the block, leave it unchanged.
    template <typename T>
    static void moveRange(size_t first, size_t count, size_t destination, std::vector<T>& v)
    {
        const size_t size = v.size();
        if (count == 0 || first > size || count > size - first || destination > size)
            return;
        const auto begin = v.begin();
        if (first < destination)
        {
            if (destination <= first + count)
                return;
            std::rotate(begin + first, begin + first + count, begin + destination);
        }
        else if (destination < first)
        {
            std::rotate(begin + destination, begin + first, begin + first + count);
        }
    }
};

} // namespace zk
