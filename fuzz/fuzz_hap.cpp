// Hap frames read from hostile bytes: texture count and formats, and both textures decoded with
// chunks run back to front; small inputs also go through the encoder and back.
#include "codec/hap/ZKHap.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// Stands in for the caller's thread pool: each chunk index is handed to fn once, in turn, so a
// chunk that relied on an earlier one being decoded first would show.
void backwards(HapDecodeWorkFunction fn, void* p, unsigned count, void*)
{
    // The test compares before it decrements, so i runs from count - 1 down to 0, and a count of 0
    // calls nothing.
    for (unsigned i = count; i-- > 0;)
        fn(p, i);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> frame(data, data + size);
    const void* p = frame.empty() ? nullptr : frame.data();
    unsigned count = 0, format = 0;
    (void)HapGetFrameTextureCount(p, size, &count);
    std::vector<uint8_t> out(1 << 18);
    for (unsigned i = 0; i < 2; ++i)
    {
        (void)HapGetFrameTextureFormat(p, size, i, &format);
        size_t used = 0;
        // A refusal passes; only a success that reports more bytes than the buffer holds aborts.
        if (HapDecode(p, size, i, backwards, nullptr, out.data(), out.size(), &used, &format) == 0 && used > out.size())
            abort();
    }
    if (size >= 2 && size <= 4096)
    {
        // Byte 0 picks the settings: 0x86 gives formats[2], compressor 1 and 1 + 1 = 2 chunks.
        const unsigned formats[] = {0x83F0, 0x83F3, 1, 0x8DBB};
        const void* inputs[] = {data + 1};
        const size_t lengths[] = {size - 1};
        const unsigned fmt[] = {formats[data[0] & 3]};
        const unsigned comp[] = {unsigned(data[0] >> 7)};
        const unsigned chunks[] = {1u + ((data[0] >> 2) & 15)};
        std::vector<uint8_t> enc(HapMaxEncodedLength(1, lengths, fmt, chunks));
        size_t n = 0;
        if (HapEncode(1, inputs, lengths, fmt, comp, chunks, enc.data(), enc.size(), &n) != 0)
            abort();
        std::vector<uint8_t> back(lengths[0]);
        size_t used = 0;
        // The length is compared first, so memcmp stays within both buffers.
        if (HapDecode(enc.data(), n, 0, backwards, nullptr, back.data(), back.size(), &used, &format) != 0 ||
            used != lengths[0] || std::memcmp(back.data(), data + 1, used) != 0)
            abort();
    }
    return 0;
}
