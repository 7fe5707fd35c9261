// Duration-source elements and frame-rate and duration texts from arbitrary bytes, and the time
// arithmetic on the values those bytes spell. What a reader accepted must survive its own write
// and read; every computation must end without undefined behaviour.
#include "animation/behaviour/ZKPositions.h"
#include "animation/time/ZKDurationSource.h"
#include "animation/time/ZKFrameTime.h"
#include "params/xml/ZKXmlTools.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

namespace {

// Puts the input through three separate checks: as text for rates and durations, as XML for
// duration sources, and as raw bytes for arithmetic. The two text checks write what was accepted,
// read it back and abort on a difference. The arithmetic check cuts its values off the front of
// the bytes through a helper that moves the caller's pointer and size along. When the input runs
// short, the helper fills the missing bytes with zeros, so an input of any length yields a full
// set of values.
template <typename T>
T take(const uint8_t*& data, size_t& size)
{
    T value{};
    const size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

void textRoundTrips(const std::string& text)
{
    zk::FrameRate rate;
    std::istringstream rateIn(text);
    if (rateIn >> rate)
    {
        std::ostringstream out;
        out << rate;
        // Starts at 7/7 so that a read which reports success without storing anything is likely to
        // show as a difference.
        zk::FrameRate back(7, 7);
        std::istringstream again(out.str());
        if (!(again >> back) || back != rate)
            std::abort();
    }
    zk::Duration duration;
    std::istringstream durationIn(text);
    if (durationIn >> duration)
    {
        std::ostringstream out;
        // A double needs 17 significant digits to read back unchanged; the stream's default of 6
        // would turn 1234.5678 into 1234.57.
        out << std::setprecision(20) << duration;
        zk::Duration back;
        std::istringstream again(out.str());
        if (!(again >> back) || back != duration)
            std::abort();
    }
}

void durationSources(const std::string& text)
{
    zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    if (!document)
        return;
    // Counts only elements that became a source, and so bounds the write and read work on large
    // documents; other elements are walked past for free.
    int budget = 16;
    const zk::XmlNode* root = document.get();
    for (const zk::XmlNode* node = root->first_node(); node && budget > 0;)
    {
        if (node->type() == rapidxml::node_element)
        {
            if (std::shared_ptr<zk::DurationSource> source = zk::DurationSource::createFromXml(node))
            {
                --budget;
                (void)source->getDuration(true).toNiceString(true);
                for (const bool force : { false, true })
                {
                    // Owns the nodes behind the written element, so it must outlive the read from
                    // that element below.
                    zk::XmlDocument first;
                    zk::XmlNode* written = source->writeState(first, force);
                    const std::string firstText = zk::XmlUtils::nodeToString(written);
                    std::shared_ptr<zk::DurationSource> back = zk::DurationSource::createFromXml(written);
                    if (!back)
                        std::abort();
                    zk::XmlDocument second;
                    if (zk::XmlUtils::nodeToString(back->writeState(second, force)) != firstText)
                        std::abort();
                }
            }
        }
        // Pre-order without recursion.
        if (node->first_node())
        {
            node = node->first_node();
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling. For a(b, c), d the visits run a, b,
        // c, d, and then the climb reaches the document node and ends the walk. The root test
        // comes before next_sibling because rapidxml allows that call only on a node with a
        // parent.
        while (node && node != root && !node->next_sibling())
            node = node->parent();
        node = node && node != root ? node->next_sibling() : nullptr;
    }
}

void arithmetic(const uint8_t* data, size_t size)
{
    const double x = take<double>(data, size);
    const int64_t limit = take<int64_t>(data, size);
    const zk::FrameRate rate(take<uint32_t>(data, size), take<uint32_t>(data, size));
    // Braced lists are evaluated left to right, so the fields take the next 16 bytes in order.
    const int32_t fields[4] = { take<int32_t>(data, size), take<int32_t>(data, size), take<int32_t>(data, size),
                                take<int32_t>(data, size) };
    const double range[2] = { take<double>(data, size), take<double>(data, size) };
    // Used whole as the wrap mode below, while its lowest bit is also the last argument of
    // fromFields: 6 gives false, 7 gives true.
    const int32_t mode = take<int32_t>(data, size);

    (void)zk::FrameRate::approximate(x, limit);
    (void)zk::FrameRate::approximate(x, 5000);
    (void)zk::FrameRate(x);

    zk::FrameTime fromMs(x, rate);
    const zk::FrameTime fromFields(fields[0], fields[1], fields[2], fields[3], rate, (mode & 1) != 0);
    for (const zk::FrameTime& t : { fromMs, fromFields })
    {
        (void)t.asString(false);
        (void)t.asString(true);
        zk::FrameTime up = t;
        ++up;
        zk::FrameTime down = t;
        --down;
        (void)(up + down).getFrameCount();
    }
    // A step away and back returns to the same timecode, inside the limits.
    if (rate.hasFrames() && fromFields.getFrameCount() != 0 && fromFields != zk::FrameTime::getMax(rate) &&
        fromFields != zk::FrameTime::getMin(rate))
    {
        zk::FrameTime t = fromFields;
        ++t;
        --t;
        if (t != fromFields)
            std::abort();
    }

    uint32_t flags = 0;
    const double folded = zk::Positions::fold(x, range[0], range[1], mode, flags);
    // Checked only for a range of positive, finite width: reversed or NaN bounds fail the first
    // test, and -1.7e308 to 1.7e308 overflows to infinity. A NaN result passes, as both
    // comparisons are then false.
    if (range[1] - range[0] > 0 && std::isfinite(range[1] - range[0]) && (folded < range[0] || folded > range[1]))
        std::abort();
    // The middle position is not kept between the other two, so x may lie far outside the range
    // set next.
    zk::Positions positions({ range[0], x, range[1] }, static_cast<double>(fields[0]));
    positions.setRange(range[0], range[1]);
    positions.setWrapMode(mode);
    zk::Position out;
    positions.extrapolate(out, static_cast<double>(fields[1]));
    if (std::isfinite(out.value) && (out.value < 0.0 || out.value > 1.0))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    textRoundTrips(text);
    durationSources(text);
    // The helper advances this function's own copies of data and size, so the values start again
    // at the first byte.
    arithmetic(data, size);
    return 0;
}
