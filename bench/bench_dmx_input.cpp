// DMX input: 16 universes of changing 512-channel frames through the inputs' processData and the
// DMX shortcut manager with 64 shortcuts, beside a bare scan that compares each frame with the
// last and collects the changed channels. The same frames come from memory on one thread, in
// alternating rounds; the figure is the ratio (target: within 3x) and the share of a core that
// 704 packets a second (16 universes at 44 Hz) take.
#include "qn/control/QNPath.h"
#include "qn/control/QNShortcutManagers.h"
#include "qn/dmx/QNDmxController.h"
#include "qn/dmx/QNDmxInput.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kUniverses = 16;
constexpr int kFrames = 200; // per universe and round
constexpr int kRounds = 6;

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

struct Figure
{
    double seconds = 0.0;
    double cpu = 0.0;
    long packets = 0;
    size_t changes = 0;
};

// Counts what the inputs hand over, so the figure says how many messages it paid for.
class CountingManager : public qn::DMXShortcutManager
{
public:
    using qn::DMXShortcutManager::DMXShortcutManager;
    bool handleInput(const qn::RawInputMessage& message) override
    {
        ++handed;
        return qn::DMXShortcutManager::handleInput(message);
    }
    long handed = 0;
};

} // namespace

int main()
{
    qn::DmxController& controller = qn::DmxController::getInstance();
    // Goes before the controller it names.
    auto owned = std::make_unique<CountingManager>(nullptr, controller);
    CountingManager& manager = *owned;
    // 64 shortcuts over the first 16 channels of the four Dalgrids, a quarter of them 16-bit.
    for (int i = 0; i < 64; ++i)
    {
        const qn::DmxInputMessage m("ArtNet #0", static_cast<uint8_t>(i / 16), static_cast<uint16_t>(i % 16), 0);
        const qn::RawInputMessage raw = (i % 4 == 0) ? qn::RawInputMessage(m, m, 0.0) : qn::RawInputMessage(m, 0.0);
        manager.addShortcut(manager.createShortcut(qn::Path("/bench/p" + std::to_string(i), 0xFF), raw, zk::Subtarget(),
                                                   "Parameter[double]"));
    }
    std::vector<std::unique_ptr<qn::DmxInputArtNet>> inputs;
    for (int u = 0; u < kUniverses; ++u)
        inputs.push_back(std::make_unique<qn::DmxInputArtNet>(nullptr, &manager, static_cast<uint16_t>(u % 4), 0,
                                                              static_cast<uint8_t>(u)));

    // Frames that change about a tenth of their channels each time, as a console's fades do.
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> frames(static_cast<size_t>(kUniverses * kFrames), std::vector<uint8_t>(512, 0));
    for (size_t f = 0; f < frames.size(); ++f)
    {
        if (f >= kUniverses)
            frames[f] = frames[f - kUniverses];
        for (int c = 0; c < 51; ++c)
            frames[f][random() % 512] = static_cast<uint8_t>(random());
    }

    Figure ours, bare;
    std::array<std::array<uint8_t, 512>, kUniverses> last{};
    std::vector<uint16_t> changed;
    changed.reserve(512);
    for (int round = 0; round < kRounds; ++round)
    {
        double c0 = cpuSeconds();
        auto t0 = Clock::now();
        for (size_t f = 0; f < frames.size(); ++f)
            inputs[f % kUniverses]->processData(frames[f]);
        ours.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        ours.cpu += cpuSeconds() - c0;
        ours.packets += static_cast<long>(frames.size());

        c0 = cpuSeconds();
        t0 = Clock::now();
        for (size_t f = 0; f < frames.size(); ++f)
        {
            auto& before = last[f % kUniverses];
            const auto& now = frames[f];
            changed.clear();
            for (uint16_t c = 0; c < 512; ++c)
                if (now[c] != before[c])
                    changed.push_back(c);
            std::copy(now.begin(), now.end(), before.begin());
            bare.changes += changed.size();
        }
        bare.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        bare.cpu += cpuSeconds() - c0;
        bare.packets += static_cast<long>(frames.size());
    }

    const double oursPer = ours.seconds / static_cast<double>(ours.packets);
    const double barePer = bare.seconds / static_cast<double>(bare.packets);
    std::printf("packets per side: %ld (16 universes x %d frames x %d rounds), %zu changed channels\n", ours.packets,
                kFrames, kRounds, bare.changes / static_cast<size_t>(kRounds));
    std::printf("inputs + manager : %8.2f us a packet, %3.0f%% of a core while running\n", oursPer * 1e6,
                100.0 * ours.cpu / ours.seconds);
    std::printf("bare scan        : %8.2f us a packet, %3.0f%% of a core while running\n", barePer * 1e6,
                100.0 * bare.cpu / bare.seconds);
    std::printf("ratio            : %.2fx the bare scan (target: within 3x)\n", oursPer / barePer);
    std::printf("704 packets/s    : %.2f%% of a core (bare scan %.3f%%)\n", 100.0 * 704.0 * oursPer,
                100.0 * 704.0 * barePer);
    std::printf("limit            : the copies and scan of the universe, then a message for each changed channel a\n"
                "                   shortcut uses (about %.1f a packet here)\n",
                static_cast<double>(manager.handed) / static_cast<double>(ours.packets));
    inputs.clear();
    owned.reset();
    qn::DmxController::deleteInstance();
    return 0;
}
