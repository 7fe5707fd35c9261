// The running instance's reading of a forwarded frame: arbitrary bytes in arbitrary chunks never
// read past what came, never take more than 64 KB, and a complete frame's text becomes a
// well-formed string; what the sending end makes of that text reads back the same.
#include "tarnel/shell/TNInstanceForwarder.h"

#include "qn/app/QNWellFormedText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using tarnel::forwarding::FrameReader;
    if (size == 0)
        return 0;
    // The first byte chooses the chunk size, as the socket may hand the bytes over.
    const size_t chunk = size_t(data[0] % 64) + 1;
    ++data;
    --size;
    FrameReader reader;
    size_t fed = 0;
    for (size_t at = 0; at < size; at += chunk)
    {
        const size_t n = std::min(chunk, size - at);
        reader.feed(data + at, n);
        fed += n;
        if (reader.received() > tarnel::forwarding::kMaxTextBytes || reader.received() > fed)
            std::abort();
    }
    switch (reader.state())
    {
    case FrameReader::State::complete:
    {
        if (reader.text().size() != reader.announced() || reader.announced() > tarnel::forwarding::kMaxTextBytes)
            std::abort();
        const std::string frame = tarnel::forwarding::encodeFrame(reader.text());
        if (frame.size() != reader.text().size() + tarnel::forwarding::kHeaderBytes ||
            frame.compare(0, frame.size(), reinterpret_cast<const char*>(data), frame.size()) != 0)
            std::abort();
        bool mended = false;
        const juce::String text = tarnel::forwarding::textOf(reader.text(), &mended);
        if (!qn::isWellFormedText(text))
            std::abort();
        break;
    }
    case FrameReader::State::tooLong:
        if (reader.announced() <= tarnel::forwarding::kMaxTextBytes || !reader.text().empty())
            std::abort();
        break;
    case FrameReader::State::needMore:
        if (size >= tarnel::forwarding::kHeaderBytes && reader.received() != size - tarnel::forwarding::kHeaderBytes)
            std::abort();
        break;
    }
    return 0;
}
