/*
 * Seeks, reads and measures one stdio file, whose own position and end and error flags are the
 * state the methods share. Asking for the size moves that position and puts it back.
 */
#include "core/files/ZKInputStreamFile.h"

#include <cstdint>
#include <limits>

namespace zk {

InputStreamFile::InputStreamFile(FILE* f) : file(f) {}

InputStreamFile::~InputStreamFile()
{
    if (file)
        std::fclose(file);
}

int InputStreamFile::setPosition(uint64_t position)
{
    // Past the largest off_t the cast below could turn negative, so such positions are refused
    // first.
    if (position > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return -1;
    return fseeko(file, static_cast<off_t>(position), SEEK_SET);
}

uint64_t InputStreamFile::readBytes(void* buffer, uint64_t numBytes)
{
    if (numBytes == 0 || buffer == nullptr)
        return 0;
    return std::fread(buffer, 1, static_cast<size_t>(numBytes), file);
}

int64_t InputStreamFile::getPosition() const
{
    return static_cast<int64_t>(ftello(file));
}

uint64_t InputStreamFile::getTotalSize() const
{
    if (totalSize != 0)
        return totalSize;
    const off_t saved = ftello(file);
    if (saved < 0)
        return 0;
    // Measures by seeking to the end and back; a successful seek also clears the end-of-file flag
    // that didReachEndOfFile() reads.
    if (fseeko(file, 0, SEEK_END) != 0)
        return 0;
    const off_t end = ftello(file);
    fseeko(file, saved, SEEK_SET);
    // Zero also means "not measured yet", so an empty file never counts as cached.
    totalSize = end > 0 ? static_cast<uint64_t>(end) : 0;
    return totalSize;
}

bool InputStreamFile::didReachEndOfFile() const
{
    return std::feof(file) != 0;
}

bool InputStreamFile::didAnErrorOccur() const
{
    if (std::ferror(file) == 0)
        return false;
    std::perror("Error Reading file");
    return true;
}

} // namespace zk
