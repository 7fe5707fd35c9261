#pragma once

#include "core/files/ZKInputStream.h"

#include <cstdio>

namespace zk {

// Reads from a buffered standard file, which it owns and closes.
class InputStreamFile : public InputStream
{
public:
    explicit InputStreamFile(FILE* file);
    ~InputStreamFile() override;

    InputStreamFile(const InputStreamFile&) = delete;
    InputStreamFile& operator=(const InputStreamFile&) = delete;

    int setPosition(uint64_t position) override;
    uint64_t readBytes(void* buffer, uint64_t numBytes) override;
    int64_t getPosition() const override;
    // Measured once and cached; an empty file is measured again on every call.
    uint64_t getTotalSize() const override;

    bool didReachEndOfFile() const;
    // Prints the system's error report to stderr when the error indicator is set.
    bool didAnErrorOccur() const;

private:
    FILE* file;
    mutable uint64_t totalSize = 0;
};

} // namespace zk
