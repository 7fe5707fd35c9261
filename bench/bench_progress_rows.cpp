// Progress rows painted into a software image: 50 queue rows of 600 x 20, each a bar with the
// two-colour percentage drawn by qn::drawProgressBar, beside JUCE's own juce::ProgressBar (the
// default look, its percentage shown) painting the same rows in the same run, and once more in
// our translucent colours, like for like. All sides paint on this one thread; rounds alternate,
// the best of fifteen each. The ratio is ours / JUCE's default in rows per second (above 1: we
// are faster).
#include "BenchArgs.h"
#include "qn/look/QNProgressBarDrawing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 50, kWidth = 600, kRowHeight = 20;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Figure
{
    double rowsPerSecond = 0.0;
    double cpuShare = 0.0; // of one core while painting
};

// Paints the rows over and over for about a quarter second; the best of five rounds counts.
Figure measure(juce::Image& image, const std::function<void(juce::Graphics&, int)>& paintRow)
{
    Figure best;
    for (int round = 0; round < 5; ++round)
    {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        long rows = 0;
        double elapsed = 0.0;
        do
        {
            juce::Graphics g(image);
            for (int row = 0; row < kRows; ++row)
            {
                juce::Graphics::ScopedSaveState state(g);
                g.setOrigin(0, row * kRowHeight);
                g.reduceClipRegion(0, 0, kWidth, kRowHeight);
                paintRow(g, row);
            }
            rows += kRows;
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        } while (elapsed < 0.25);
        const double rate = double(rows) / elapsed;
        if (rate > best.rowsPerSecond)
            best = { rate, (threadCpuSeconds() - cpuStart) / elapsed };
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    zk::bench::Args::none(argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Image image(juce::Image::ARGB, kWidth, kRows * kRowHeight, true, juce::SoftwareImageType());

    // Rows at different stages of a queue: some empty, some done, most under way.
    std::vector<double> progress(kRows);
    for (int row = 0; row < kRows; ++row)
        progress[size_t(row)] = double(row % 11) / 10.0;

    qn::ProgressPercentText percent;
    percent.colours = std::make_pair(juce::Colour(0xffffffffu), juce::Colour(0xff000000u));
    const juce::Colour background(0x4c5ad9ecu), foreground(0xb35ad9ecu);
    const auto ours = [&](juce::Graphics& g, int row) {
        qn::drawProgressBar(g, { 0, 0, kWidth, kRowHeight }, background, foreground, {}, 0, 12.0f,
                            float(progress[size_t(row)]), "", percent);
    };

    // JUCE's bars take their value when made; they paint as the default look draws them.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    // Its default colours are opaque, which the renderer fills without blending; the second set
    // blends ours.
    std::vector<std::unique_ptr<juce::ProgressBar>> bars, blended;
    for (int row = 0; row < kRows; ++row)
    {
        for (auto* set : { &bars, &blended })
        {
            set->push_back(std::make_unique<juce::ProgressBar>(progress[size_t(row)]));
            set->back()->setPercentageDisplay(true);
            set->back()->setBounds(0, 0, kWidth, kRowHeight);
        }
        blended.back()->setColour(juce::ProgressBar::backgroundColourId, background);
        blended.back()->setColour(juce::ProgressBar::foregroundColourId, foreground);
    }
    const auto theirs = [&](juce::Graphics& g, int row) { bars[size_t(row)]->paintEntireComponent(g, false); };
    const auto theirsBlended = [&](juce::Graphics& g, int row) {
        blended[size_t(row)]->paintEntireComponent(g, false);
    };

    Figure oursBest, theirsBest, blendedBest;
    const auto keepBest = [&](Figure& best, const std::function<void(juce::Graphics&, int)>& paintRow) {
        const auto f = measure(image, paintRow);
        if (f.rowsPerSecond > best.rowsPerSecond)
            best = f;
    };
    for (int pass = 0; pass < 3; ++pass)
    {
        keepBest(oursBest, ours);
        keepBest(theirsBest, theirs);
        keepBest(blendedBest, theirsBlended);
    }

    std::printf("rows: %d of %d x %d into a software ARGB image, one thread each side\n", kRows, kWidth, kRowHeight);
    std::printf("ours (drawProgressBar, two-colour percentage): %.0f rows/s, %.2f of a core\n", oursBest.rowsPerSecond,
                oursBest.cpuShare);
    std::printf("JUCE (juce::ProgressBar, default look, percentage): %.0f rows/s, %.2f of a core\n",
                theirsBest.rowsPerSecond, theirsBest.cpuShare);
    std::printf("JUCE in our colours (0x4c and 0xb3 alpha): %.0f rows/s, %.2f of a core; ours / that %.3f\n",
                blendedBest.rowsPerSecond, blendedBest.cpuShare, oursBest.rowsPerSecond / blendedBest.rowsPerSecond);
    std::printf("limit: blending the translucent bar and fill, where JUCE's default colours are opaque (ours blends "
                "the fill and bar into one colour where both are whole), then glyphs: ours draws \"42.50 %%\" "
                "once, a glyph across the fill's edge twice, where JUCE draws \"42%%\"\n");
    std::printf("progress_rows_ratio %.3f\n", oursBest.rowsPerSecond / theirsBest.rowsPerSecond);
    return 0;
}
