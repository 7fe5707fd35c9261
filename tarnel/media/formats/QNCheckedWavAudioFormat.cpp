/*
 * Compares the size fields of a RIFF WAV header with the stream's length and lets JUCE's WAV
 * reader see corrected values where they disagree. correctedSizes walks the chunks and notes which
 * fields to replace and where; CorrectedHeaderStream then swaps those bytes in the buffer after a
 * read, so the source itself is not written to. When nothing needs replacing, the source goes to
 * JUCE without a wrapper.
 */
#include "tarnel/media/formats/QNCheckedWavAudioFormat.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qn {

namespace {

uint32_t readLE32(const uint8_t* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The source as it is, but for the header's size fields, which read as corrected.
class CorrectedHeaderStream : public juce::InputStream
{
public:
    CorrectedHeaderStream(juce::InputStream* source, const CheckedWavAudioFormat::Sizes& sizes)
        : source(source), sizes(sizes)
    {
    }

    // Lets go of the source without deleting it.
    juce::InputStream* release() { return source.release(); }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 position) override { return source->setPosition(position); }

    int read(void* destination, int maxBytes) override
    {
        // Taken before the read moves the position: overlay needs the file offset of the buffer's
        // first byte.
        const juce::int64 start = source->getPosition();
        const int got = source->read(destination, maxBytes);
        if (got > 0)
        {
            overlay(static_cast<uint8_t*>(destination), start, got, sizes.riffSizeAt, sizes.riffSize);
            overlay(static_cast<uint8_t*>(destination), start, got, sizes.dataSizeAt, sizes.dataSize);
        }
        return got;
    }

private:
    // Writes those of the field's four little-endian bytes that fall inside the buffer, so a read
    // may begin or end in the middle of the field. With the field at 40 and 10 bytes read from 42,
    // the offsets are -2, -1, 0 and 1: only the value's two high bytes are written, at the
    // buffer's start.
    static void overlay(uint8_t* bytes, juce::int64 start, int count, int64_t at, uint32_t value)
    {
        // -1 marks a field that is right as it stands.
        if (at < 0)
            return;
        for (int i = 0; i < 4; ++i)
        {
            const int64_t offset = at + i - start;
            if (offset >= 0 && offset < count)
                bytes[offset] = uint8_t(value >> (8 * i));
        }
    }

    std::unique_ptr<juce::InputStream> source;
    const CheckedWavAudioFormat::Sizes sizes;
};

} // namespace

std::optional<CheckedWavAudioFormat::Sizes> CheckedWavAudioFormat::correctedSizes(juce::InputStream& in)
{
    const juce::int64 back = in.getPosition();
    const juce::int64 total = in.getTotalLength();
    std::optional<Sizes> result;
    uint8_t head[12];
    if (total >= 12 && in.setPosition(0) && in.read(head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0)
    {
        Sizes sizes;
        bool wrong = false;
        const uint32_t riff = readLE32(head + 4);
        // The RIFF size does not count the 8 bytes of its own tag and size field, and it has to
        // fit in 32 bits: a 1044-byte file holds 1036.
        const int64_t riffHeld = std::min<int64_t>(total - 8, 0xFFFFFFFFll);
        if (riff == 0 || int64_t(riff) > riffHeld)
        {
            sizes.riffSizeAt = 4;
            sizes.riffSize = uint32_t(riffHeld);
            wrong = true;
        }
        // Stays 0 when no fmt chunk comes before the data; the data size is then not cut to whole
        // frames.
        uint32_t blockAlign = 0;
        int64_t at = 12;
        while (at + 8 <= total)
        {
            uint8_t chunk[8];
            if (!in.setPosition(at) || in.read(chunk, 8) != 8)
                break;
            const uint32_t size = readLE32(chunk + 4);
            if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16)
            {
                uint8_t format[16];
                if (in.read(format, 16) != 16)
                    break;
                blockAlign = uint32_t(format[12]) | uint32_t(format[13]) << 8;
            }
            if (std::memcmp(chunk, "data", 4) == 0)
            {
                const int64_t held = total - (at + 8);
                // 0 and 0xFFFFFFFF are what a writer that cannot seek back leaves: the data runs
                // to the end. More than the file holds is a file cut short.
                if (size == 0 || size == 0xFFFFFFFFu || int64_t(size) > held)
                {
                    int64_t bytes = std::min<int64_t>(held, 0xFFFFFFFFll);
                    // Drops a partial last frame: 1003 bytes at 4 bytes a frame leave 1003 % 4 = 3
                    // over, so the size becomes 1000.
                    if (blockAlign > 0)
                        bytes -= bytes % blockAlign;
                    sizes.dataSizeAt = at + 4;
                    sizes.dataSize = uint32_t(bytes);
                    wrong = true;
                }
                break;
            }
            // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
            // The sum is 64-bit, so a huge size ends the loop instead of wrapping round to an
            // earlier chunk.
            at += 8 + int64_t(size) + (size & 1);
        }
        if (wrong)
            result = sizes;
    }
    in.setPosition(back);
    return result;
}

juce::AudioFormatReader* CheckedWavAudioFormat::createReaderFor(juce::InputStream* sourceStream,
                                                                bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;
    const std::optional<Sizes> sizes = correctedSizes(*sourceStream);
    if (!sizes)
        return juce::WavAudioFormat::createReaderFor(sourceStream, deleteStreamIfOpeningFails);
    // The wrapper owns the source once made: on failure it is deleted with it, or kept alive for
    // a caller that keeps its stream.
    auto* corrected = new CorrectedHeaderStream(sourceStream, *sizes);
    // Passing false keeps the wrapper alive on failure, so that the source can still be taken out
    // of it below.
    if (juce::AudioFormatReader* reader = juce::WavAudioFormat::createReaderFor(corrected, false))
        return reader;
    // The caller keeps its stream unless it said otherwise.
    if (!deleteStreamIfOpeningFails)
        corrected->release();
    delete corrected;
    return nullptr;
}

} // namespace qn
