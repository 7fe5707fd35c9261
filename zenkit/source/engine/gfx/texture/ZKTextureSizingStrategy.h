#pragma once

#include <cstdint>

namespace zk {

class Texture;
class TextureFormat;
struct TextureConfig;

// Whether a pooled texture may serve a request of a given logical size, judged by hardware
// (allocated) sizes: the request's expected hardware size is what zk::Texture would allocate for
// it in the texture's format.
//
// Mode 0: the texture is at least that large. Mode 1 (the default): its hardware width lies
// between the request's expected hardware width and that width rounded up to the format's page
// width, and likewise for heights; with page-aligned expected sizes, equal hardware sizes.
class TextureSizingStrategy
{
public:
    static constexpr int32_t AT_LEAST_EXPECTED = 0;
    static constexpr int32_t WITHIN_ONE_PAGE = 1;

    TextureSizingStrategy() = default;
    explicit TextureSizingStrategy(int32_t mode) : mode(mode) {}

    void setMode(int32_t newMode) { mode = newMode; }
    int32_t getMode() const { return mode; }

    bool isAcceptableSize(const Texture& texture, uint64_t width, uint64_t height) const;
    // Any other mode logs an error and answers false.
    bool isAcceptableSize(const TextureFormat& format, uint64_t hardwareWidth, uint64_t hardwareHeight, uint64_t width,
                          uint64_t height) const;

private:
    int32_t mode = WITHIN_ONE_PAGE;
};

// The texture has the configuration's format and the strategy accepts it for the configuration's size.
bool IsAcceptableSize(const TextureSizingStrategy& strategy, const TextureConfig& config, const Texture& texture);

} // namespace zk
