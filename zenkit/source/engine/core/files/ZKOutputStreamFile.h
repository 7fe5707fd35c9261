#pragma once

#include "core/files/ZKOutputStream.h"

#include <cstdio>

namespace zk {

// Writes to a buffered standard file, which it owns; destruction flushes and closes it.
class OutputStreamFile : public OutputStream
{
public:
    explicit OutputStreamFile(FILE* file);
    ~OutputStreamFile() override;

    OutputStreamFile(const OutputStreamFile&) = delete;
    OutputStreamFile& operator=(const OutputStreamFile&) = delete;

    int setPosition(uint64_t position) override;
    uint64_t writeBytes(const void* buffer, uint64_t numBytes) override;
    int64_t getPosition() const override;

    // Flushes, syncs to the device and closes now; false when any of it failed (a full disk
    // shows here, not in writeBytes). Later calls on the stream write nothing.
    bool close();

private:
    FILE* file;
};

} // namespace zk
