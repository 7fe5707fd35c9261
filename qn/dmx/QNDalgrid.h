#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qn {

// A Dalgrid: one DMX universe that fixture instances write into. This is its least form, the
// identity and the 512 channel bytes that fixtures fill; the channel bytes are written without a
// lock, by the fixture instance that holds its own.
class Dalgrid
{
public:
    static constexpr size_t numChannels = 512;

    explicit Dalgrid(int id, std::string name = {}) : id(id), name(std::move(name)) {}

    int getId() const { return id; }
    const std::string& getName() const { return name; }
    void setName(std::string newName) { name = std::move(newName); }

    std::array<uint8_t, numChannels>& getChannels() { return channels; }
    const std::array<uint8_t, numChannels>& getChannels() const { return channels; }

private:
    int id;
    std::string name;
    std::array<uint8_t, numChannels> channels{};
};

} // namespace qn
