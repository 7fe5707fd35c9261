/*
 * Passes seeks and writes to one stdio file until close() or the destructor ends it. A null file
 * marks the stream as closed, and the methods test for it first.
 */
#include "core/files/ZKOutputStreamFile.h"

#include <limits>
#include <unistd.h>

namespace zk {

OutputStreamFile::OutputStreamFile(FILE* f) : file(f) {}

OutputStreamFile::~OutputStreamFile()
{
    if (file)
        std::fclose(file);
}

int OutputStreamFile::setPosition(uint64_t position)
{
    if (!file || position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return -1;
    return fseeko(file, static_cast<off_t>(position), SEEK_SET);
}

uint64_t OutputStreamFile::writeBytes(const void* buffer, uint64_t numBytes)
{
    if (!file || numBytes == 0 || buffer == nullptr)
        return 0;
    return std::fwrite(buffer, 1, static_cast<size_t>(numBytes), file);
}

int64_t OutputStreamFile::getPosition() const
{
    return file ? static_cast<int64_t>(ftello(file)) : -1;
}

bool OutputStreamFile::close()
{
    if (!file)
        return false;
    bool ok = std::fflush(file) == 0 && std::ferror(file) == 0;
    // The call stands left of && so that it runs even after a failed flush; the same order below
    // makes sure the file is closed.
    ok = ::fsync(fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    // Keeps the destructor from closing the file a second time.
    file = nullptr;
    return ok;
}

} // namespace zk
