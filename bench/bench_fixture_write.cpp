// Writing a fixture into a universe: 170 "rgb" pixels at gamma 2.5 (a full universe) and a 20 x 5
// "rgbwa" area, beside a plain loop that makes the same gamma lookups, the same colour arithmetic
// and the same stores into 512 bytes from the same image, on one thread. Prints the ratio of the
// fixture's time to the loop's ("<n>x", target within 2x) and the allocations per call after the
// first, counted by the library's allocation inspector (a Release build replaces global new;
// elsewhere the count reads "not counted").
#include "BenchArgs.h"

#include "core/memory/ZKCustomNew.h"
#include "qn/dmx/QNDalgrid.h"
#include "qn/dmx/QNDMXColorConverter.h"
#include "qn/dmx/QNFixture.h"
#include "qn/dmx/QNFixtureLibrary.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

namespace {

std::atomic<uint64_t> allocations{0};
void countAllocation(uint64_t) { allocations.fetch_add(1, std::memory_order_relaxed); }

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The same work without the fixture: gamma lookups, white and amber taken out, stores in order.
void plainLoop(const uint8_t* image, size_t count, bool rgbwa, const uint8_t* gamma, uint8_t* out)
{
    for (size_t j = 0; j < count; ++j)
    {
        float r = gamma[image[4 * j + 2]], g = gamma[image[4 * j + 1]], b = gamma[image[4 * j]];
        if (!rgbwa)
        {
            out[3 * j] = uint8_t(int(r));
            out[3 * j + 1] = uint8_t(int(g));
            out[3 * j + 2] = uint8_t(int(b));
            continue;
        }
        const float w = std::floor(std::min(std::min(r / 255.0f, g / 255.0f), b / 255.0f) * 255.0f);
        r -= w, g -= w, b -= w;
        const float d = std::min(std::min(r / 255.0f, g / 130.0f), 1.0f);
        const float a = std::floor(255.0f * d);
        r -= a;
        g -= std::floor(130.0f * d);
        uint8_t* group = out + 5 * j;
        group[0] = uint8_t(int(r)), group[1] = uint8_t(int(g)), group[2] = uint8_t(int(b));
        group[3] = uint8_t(int(w)), group[4] = uint8_t(int(a));
    }
}

template <typename F>
double secondsFor(int calls, F&& call)
{
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        call();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

} // namespace

int main(int argc, char** argv)
{
    int calls = 200000;
    zk::bench::Args args(argc, argv, "[--calls N]");
    while (args.next())
        if (args.is("--calls"))
            calls = int(args.integer(100, 100000000));
        else
            args.unknown();

    const juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                  .getNonexistentChildFile("bench-fixture-write", "", false);
    folder.createDirectory();
    std::mt19937 random(3);
    std::vector<uint8_t> image(512 * 4);
    for (auto& byte : image)
        byte = uint8_t(random());

    struct Case
    {
        const char* label;
        int width, height;
        const char* format;
    } cases[] = {{"170 rgb pixels, gamma 2.5", 170, 1, "rgb"}, {"20 x 5 rgbwa area, gamma 2.5", 20, 5, "rgbwa"}};

    CustomNew::SetNewInspectorFunction(&countAllocation);
    // The inspector must see an allocation, or a count of 0 would mean nothing.
    delete new std::vector<int>(3);
    const bool inspectorSees = allocations.load() > 0;
    for (const auto& c : cases)
    {
        qn::Fixture fixture(folder.getChildFile(juce::String(c.format) + ".xml"), true);
        fixture.setPixelWidth(c.width);
        fixture.setPixelHeight(c.height);
        fixture.setColorFormat(c.format);
        fixture.setGamma(2.5);
        fixture.disableSaving();
        qn::Dalgrid grid(1);
        const size_t bytes = size_t(c.width) * size_t(c.height) * 4;
        const size_t count = size_t(c.width) * size_t(c.height);
        const uint8_t* gamma = qn::DMXGammaTable::row(qn::DMXGammaTable::rowForGamma(2.5));
        const bool rgbwa = std::string(c.format) == "rgbwa";

        // The first call may make the format's converter; the count starts after it.
        fixture.writeToUniverse(grid, 0, image.data(), bytes);
        allocations.store(0);
        const double cpuBefore = cpuSeconds();
        const double fixtureSeconds = secondsFor(calls, [&] { fixture.writeToUniverse(grid, 0, image.data(), bytes); });
        const uint64_t perCallTimesCalls = allocations.load();

        std::array<uint8_t, 512> plain{};
        const double plainSeconds = secondsFor(calls, [&] {
            plainLoop(image.data(), count, rgbwa, gamma, plain.data());
            asm volatile("" : : "r"(plain.data()) : "memory");
        });
        const double cpu = cpuSeconds() - cpuBefore;
        const qn::Dalgrid::Channels written = grid.readChannels();
        const bool same = std::equal(plain.begin(), plain.begin() + long(count * (rgbwa ? 5 : 3)), written.begin());

        std::printf("%s: fixture %.1f ns/call, plain loop %.1f ns/call, %.2fx%s\n", c.label,
                    fixtureSeconds / calls * 1e9, plainSeconds / calls * 1e9, fixtureSeconds / plainSeconds,
                    same ? "" : " (bytes differ!)");
        if (CustomNew::replacesGlobalNew() && inspectorSees)
            std::printf("allocations per call: %g\n", double(perCallTimesCalls) / calls);
        else
            std::printf("allocations per call: not counted (this build keeps the global allocator)\n");
        std::printf("  share of cores: %.2f of 1 (one thread); limited by the gamma lookups and stores "
                    "(\"rgb\" in one pass), the converter's pass per letter (other formats)\n",
                    cpu / (fixtureSeconds + plainSeconds));
    }
    CustomNew::SetNewInspectorFunction(nullptr);
    qn::FixtureLibrary::deleteInstance();
    folder.deleteRecursively();
    return 0;
}
