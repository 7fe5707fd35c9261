/*
 * Draws the profiler page from one small hand-made trace and compares single pixels with positions
 * worked out from the trace's times. fill loads the threads, entries, markers and flow and pauses
 * on a fixed window; the fixture's frame then draws the page onto a canvas and returns its pixels.
 * Graphics must be set up before a draw shows anything, and input or state changed between draws
 * appears in a later frame. Further tests cover windows without length, the release of GL objects,
 * the back buffer's row order, and mouse input given directly, through the queue and from a second
 * thread.
 */
#include "tarnel/coreext/profiler/ZKProfilerGraph.h"

#include "gfx/tests/CanvasTestSupport.h"
#include "math/ZKColor.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using zk::ProfilerGraph;
using Pixel = zktest::Canvas::Pixel;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Trace times are in nanoseconds; this is one millisecond.
constexpr uint64_t kMs = 1000000ull;

// The page at 1280 x 720: list 150 wide, graph 1130 wide over the upper 360 rows, three rows of
// 120. The window spans 1130 ms, so one pixel is one millisecond and x(t) = 1280 - (2000 ms - t).
constexpr uint64_t kNow = 2000 * kMs;

// One step of tolerance per channel takes up the rounding of float colours to bytes. Alpha must be
// exactly 255, so an untouched transparent pixel is near no colour, not even black.
bool near(const Pixel& p, int r, int g, int b)
{
    return std::abs(p[0] - r) <= 1 && std::abs(p[1] - g) <= 1 && std::abs(p[2] - b) <= 1 && p[3] == 255;
}

std::string describe(const Pixel& p)
{
    return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
           std::to_string(p[3]) + ")";
}

// fill gives the graph a pointer to the open entry, so a Trace has to stay alive and in place for
// as long as the graph is drawn with it.
struct Trace
{
    // Kept here: open entries belong to whoever times them.
    zk::ProfilerEntry open{ 1700 * kMs, 0, "streaming", 0, 3 };
    // Markers and flows name their thread by these ids, whereas getThreadTrack takes the position
    // in order of adding.
    uint64_t ids[3] = {};
};

void fill(ProfilerGraph& graph, Trace& trace)
{
    // The order of adding is the order of the rows: Render takes y 0 to 119, Upload 120 to 239,
    // Reader 240 to 359.
    trace.ids[0] = graph.addThread("Render");
    trace.ids[1] = graph.addThread("Upload");
    trace.ids[2] = graph.addThread("Reader");
    // An entry is start, end, name, depth and colour index. By x(t) the frame covers x 280 to 780,
    // and the decode nested in it 380 to 580.
    graph.getThreadTrack(0).entries = { { 1000 * kMs, 1500 * kMs, "frame", 0, 0 },
                                        { 1100 * kMs, 1300 * kMs, "decode", 1, 0 } };
    graph.getThreadTrack(1).entries = { { 900 * kMs, 1200 * kMs, "upload", 0, 1 },
                                        { 950 * kMs, 1050 * kMs, "copy", 1, 2 } };
    graph.getThreadTrack(2).entries = { { 1750 * kMs, 1800 * kMs, "decode", 1, 3 } };
    graph.getThreadTrack(2).openEntries = { &trace.open };
    graph.addMarker({ 1600 * kMs, "vsync", trace.ids[0] });
    graph.addMarker({ 1900 * kMs, "load", trace.ids[2] });
    // From x = 1280 - 480 = 800 in the first row to 1280 - 420 = 860 in the second.
    graph.addFlow({ 1520 * kMs, 1580 * kMs, trace.ids[0], trace.ids[1] });
    graph.loadRange(0, kNow);
    graph.setCurrentInstant(kNow);
    // With the instant at 2000 ms and 1130 ms visible, the paused window becomes 870 to 2000 ms.
    // The pixel positions in the tests hold for this window only.
    graph.setVisibleRange(1130 * kMs, 0);
    graph.pause();
    graph.updatePausedWindow();
}

// Kept for review; the pixels checked are the file's.
std::vector<uint8_t> savePNG(const zktest::Canvas& canvas, const std::vector<uint8_t>& rgba, const std::string& name)
{
    const fs::path folder = fs::path(ZK_TEST_OUTPUT_DIR) / "coreext";
    // With an error code a failed directory does not throw; it shows up as the failed write below.
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string path = (folder / (name + ".png")).string();
    EXPECT_NE(stbi_write_png(path.c_str(), canvas.width, canvas.height, 4, rgba.data(), canvas.width * 4), 0) << path;
    int width = 0, height = 0, channels = 0;
    // Four channels are asked for whatever the file holds, so the loaded bytes have the same
    // layout as the canvas's.
    stbi_uc* loaded = stbi_load(path.c_str(), &width, &height, &channels, 4);
    // The size is checked before the copy, which reads rgba.size() bytes from the loaded image. On
    // failure the drawn pixels are returned, so the caller's checks still run.
    if (!loaded || width != canvas.width || height != canvas.height)
    {
        stbi_image_free(loaded);
        ADD_FAILURE() << "cannot read back " << path;
        return rgba;
    }
    std::vector<uint8_t> saved(loaded, loaded + rgba.size());
    stbi_image_free(loaded);
    return saved;
}

class ProfilerGraphTest : public zktest::FontRendererFixture
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp only leaves that function, so it has to be asked for
        // here before the renderer is used.
        FontRendererFixture::SetUp();
        if (HasFatalFailure())
            return;
        canvas.emplace(renderer(), kWidth, kHeight);
        ASSERT_TRUE(canvas->ok());
    }
    void TearDown() override
    {
        // The canvas was made with the base fixture's renderer, so it goes before the base tears
        // that down.
        canvas.reset();
        FontRendererFixture::TearDown();
    }

    std::vector<uint8_t> frame(ProfilerGraph& graph)
    {
        return canvas->draw([&] { graph.draw(renderer(), 0.0f, 0.0f, float(kWidth), float(kHeight)); });
    }

    std::optional<zktest::Canvas> canvas;
};

TEST_F(ProfilerGraphTest, DrawsTheTraceTheOutlineAndTheTooltip)
{
    ProfilerGraph graph;
    ASSERT_TRUE(graph.initGraphics());

    // An empty trace draws nothing at all.
    const std::vector<uint8_t> empty = frame(graph);
    EXPECT_TRUE(canvas->lit(empty).empty());

    Trace trace;
    fill(graph, trace);
    // A wrong window would shift every position below, so it ends the test at once.
    ASSERT_EQ(graph.getWindowStart(), 870 * kMs);
    ASSERT_EQ(graph.getWindowEnd(), kNow);
    const std::vector<uint8_t> rgba = savePNG(*canvas, frame(graph), "profiler-thread-activity");

    const struct
    {
        const char* what;
        // Positions follow x(t): x = 1050 is 1770 ms, inside the Reader's decode of 1750 to 1800
        // ms, which covers x 1030 to 1080.
        int x, y;
        int r, g, b;
    } pixels[] = {
        { "list background", 140, 300, 16, 16, 16 },
        { "colour 0, depth 0", 300, 60, 178, 204, 153 },
        { "colour 0, depth 0 above its child", 480, 8, 178, 204, 153 },
        { "colour 0, depth 1", 480, 60, 77, 51, 102 },
        { "colour 1, depth 0", 220, 125, 255, 255, 0 },
        { "colour 2, depth 1", 280, 180, 230, 0, 0 },
        { "colour 3, open at depth 0", 1270, 300, 191, 0, 0 },
        { "colour 3, depth 1", 1050, 300, 166, 0, 0 },
        { "marker line", 880, 200, 255, 255, 204 },
        { "marker flag", 880, 2, 255, 255, 204 },
        { "second marker line", 1180, 200, 255, 255, 204 },
        { "empty graph", 1100, 180, 0, 0, 0 },
        { "outline background", 1270, 710, 26, 26, 26 },
        { "outline background, left", 4, 715, 26, 26, 26 },
    };
    for (const auto& p : pixels)
    {
        const Pixel got = canvas->at(rgba, p.x, p.y);
        // Black in the table stands for nothing drawn, so all four channels must be zero, alpha
        // included.
        if (p.r == 0 && p.g == 0 && p.b == 0)
            EXPECT_EQ(got, (Pixel{ 0, 0, 0, 0 })) << p.what << ": " << describe(got);
        else
            EXPECT_TRUE(near(got, p.r, p.g, p.b)) << p.what << ": " << describe(got);
    }
    // The flow runs from (800, 60) to (860, 180): its middle lies on (830, 120).
    bool flow = false;
    // The line is thin and slanted, so a 5 x 5 square around its middle is searched instead of one
    // pixel.
    for (int y = 118; y <= 122; ++y)
        for (int x = 828; x <= 832; ++x)
            flow = flow || near(canvas->at(rgba, x, y), 51, 255, 51);
    EXPECT_TRUE(flow);
    // Thread names are written into the list.
    EXPECT_FALSE(canvas->where(rgba, [](const Pixel& p) { return near(p, 178, 204, 153); }).empty());

    // The statistics: overlaps with the window by name, largest first, with the highest colour.
    const std::vector<ProfilerGraph::Statistic> statistics = graph.computeStatistics();
    // Four names for six entries: the two decodes share a row, and the open "streaming" entry has
    // none.
    ASSERT_EQ(statistics.size(), 4u);
    EXPECT_EQ(statistics[0].name, "frame");
    EXPECT_EQ(statistics[0].total, 500 * kMs);
    EXPECT_EQ(statistics[1].name, "upload");
    EXPECT_EQ(statistics[1].total, 300 * kMs);
    EXPECT_EQ(statistics[2].name, "decode");
    // 200 ms on Render and 50 ms on Reader. Their colour indices are 0 and 3, and the higher one
    // is kept.
    EXPECT_EQ(statistics[2].total, 250 * kMs);
    EXPECT_EQ(statistics[2].count, 2);
    EXPECT_EQ(statistics[2].colourIndex, 3);
    EXPECT_EQ(statistics[3].name, "copy");
    EXPECT_EQ(statistics[3].total, 100 * kMs);

    // The table sits in the right column while paused only; markers met while drawing became
    // enabled choices, the first one selected.
    const auto tableText = [&](const std::vector<uint8_t>& image) {
        // Counts the pixels of the right column's upper part that are not the outline's
        // background, which stands in for reading the text.
        size_t lit = 0;
        for (int y = 370; y < 470; ++y)
            for (int x = 660; x < 1270; ++x)
                lit += near(canvas->at(image, x, y), 26, 26, 26) ? 0 : 1;
        return lit;
    };
    EXPECT_GT(tableText(rgba), 200u);
    graph.resume();
    EXPECT_EQ(tableText(frame(graph)), 0u);
    graph.pause();
    // Two frames have been drawn with these markers by now, and each is still listed once.
    EXPECT_EQ(graph.getEnabledMarkers().size(), 2u);
    ASSERT_EQ(graph.getMarkerChoice().getNumChoices(), 2u);
    EXPECT_EQ(graph.getMarkerChoice().getCurrentChoiceIndex(), 0);
    EXPECT_EQ(graph.getMarkerChoice().getValue(), "vsync");

    // A disabled marker is not drawn.
    graph.setMarkerEnabled("vsync", false);
    // At 1600 ms the Upload row holds no entry and the flow has ended at x = 860, so without the
    // marker the pixel stays transparent.
    EXPECT_EQ(canvas->at(frame(graph), 880, 200), (Pixel{ 0, 0, 0, 0 }));
    graph.setMarkerEnabled("vsync", true);

    // The tooltip over an entry: a box from the mouse on the outline's grey; none over nothing.
    ImGuiIO* io = graph.getImGuiIO();
    ASSERT_NE(io, nullptr);
    io->MousePos = ImVec2(300.0f, 60.0f);
    const std::vector<uint8_t> tip = frame(graph);
    // Two pixels in from the mouse. Without the box this would be the frame entry's own 178, 204,
    // 153.
    EXPECT_TRUE(near(canvas->at(tip, 302, 62), 26, 26, 26)) << describe(canvas->at(tip, 302, 62));
    io->MousePos = ImVec2(1100.0f, 180.0f);
    EXPECT_EQ(canvas->at(frame(graph), 1102, 182), (Pixel{ 0, 0, 0, 0 }));

    // An open entry lasts until the current instant, and not less than nothing: its box is as
    // wide before its start as at it.
    const auto boxWidth = [&](uint64_t instant) {
        graph.setCurrentInstant(instant);
        // Just inside the open entry, which starts at x = 1280 - 300 = 980 in the row that begins
        // at y = 240.
        io->MousePos = ImVec2(985.0f, 245.0f);
        const std::vector<uint8_t> image = frame(graph);
        int width = 0;
        // Walks right from beside the mouse until the box's grey ends; the bound keeps the walk on
        // the canvas.
        while (986 + width < kWidth && near(canvas->at(image, 986 + width, 247), 26, 26, 26))
            ++width;
        return width;
    };
    const int atStart = boxWidth(1700 * kMs);
    // Rules out that both widths are equal merely because no box was found.
    EXPECT_GT(atStart, 50);
    // The instant is 100 ms before the entry's start. An unsigned difference would wrap to a huge
    // duration, whose longer text would widen the box.
    EXPECT_EQ(boxWidth(1600 * kMs), atStart);
}

TEST_F(ProfilerGraphTest, AnEmptyWindowDrawsNoEntriesMarkersOrFlows)
{
    ProfilerGraph graph;
    ASSERT_TRUE(graph.initGraphics());
    Trace trace;
    fill(graph, trace);
    graph.resume();
    // The initial window, before any producer or pause set one; one on an open entry's span;
    // one whose edges crossed.
    const struct
    {
        // In each case the end is not after the start, so there is no length to scale times by: 0,
        // 0, and 100 ms the wrong way round.
        uint64_t start, end;
    } windows[] = { { 0, 0 }, { 1750 * kMs, 1750 * kMs }, { 1800 * kMs, 1700 * kMs } };
    for (const auto& w : windows)
    {
        graph.setWindow(w.start, w.end);
        const std::vector<uint8_t> rgba = frame(graph);
        // List and outline must still be there, so an empty graph area cannot come from a page
        // that was skipped altogether.
        EXPECT_TRUE(near(canvas->at(rgba, 140, 300), 16, 16, 16)) << w.start;
        EXPECT_TRUE(near(canvas->at(rgba, 1270, 710), 26, 26, 26)) << w.start;
        size_t lit = 0;
        // Only the graph area is scanned, right of the 150-wide list and above the outline. Any
        // alpha counts as drawn.
        for (int y = 0; y < 360; ++y)
            for (int x = 150; x < kWidth; ++x)
                lit += canvas->at(rgba, x, y)[3] != 0 ? 1 : 0;
        EXPECT_EQ(lit, 0u) << w.start << ".." << w.end;
    }
}

TEST_F(ProfilerGraphTest, ReleaseFreesEveryObjectAndAContextComesBack)
{
    ProfilerGraph graph;
    EXPECT_EQ(graph.getImGuiIO(), nullptr);
    ASSERT_TRUE(graph.initGraphics());
    // With null file names ImGui neither saves its settings nor opens its default log file.
    EXPECT_EQ(graph.getImGuiIO()->IniFilename, nullptr);
    EXPECT_EQ(graph.getImGuiIO()->LogFilename, nullptr);
    Trace trace;
    fill(graph, trace);
    frame(graph);
    // Taken before the release, after which the graph reports zeros and the old names could no
    // longer be asked about.
    const std::vector<uint32_t> names = graph.getGLObjectNames();
    ASSERT_EQ(names.size(), 7u);
    // In the order of the names: program, two shaders, two buffers, texture, vertex array. GL
    // recognises a generated buffer, texture or vertex array name only once it has been bound,
    // hence the frame drawn first.
    const bool valid[] = { glIsProgram(names[0]) == GL_TRUE,    glIsShader(names[1]) == GL_TRUE,
                           glIsShader(names[2]) == GL_TRUE,     glIsBuffer(names[3]) == GL_TRUE,
                           glIsBuffer(names[4]) == GL_TRUE,     glIsTexture(names[5]) == GL_TRUE,
                           glIsVertexArray(names[6]) == GL_TRUE };
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_TRUE(valid[i]) << i;
    // Drawing left the renderer's bindings as they were.
    expectCleanState();

    graph.releaseGraphics();
    EXPECT_FALSE(graph.hasGraphics());
    EXPECT_EQ(graph.getImGuiIO(), nullptr);
    EXPECT_EQ(glIsProgram(names[0]), GL_FALSE);
    // A deleted shader still counts as one while it is attached to a live program, so this also
    // needs the program gone or the shader detached.
    EXPECT_EQ(glIsShader(names[1]), GL_FALSE);
    EXPECT_EQ(glIsShader(names[2]), GL_FALSE);
    EXPECT_EQ(glIsBuffer(names[3]), GL_FALSE);
    EXPECT_EQ(glIsBuffer(names[4]), GL_FALSE);
    EXPECT_EQ(glIsTexture(names[5]), GL_FALSE);
    EXPECT_EQ(glIsVertexArray(names[6]), GL_FALSE);
    for (uint32_t name : graph.getGLObjectNames())
        EXPECT_EQ(name, 0u);
    // Without graphics a draw does nothing; a second set-up draws again.
    EXPECT_TRUE(canvas->lit(frame(graph)).empty());
    ASSERT_TRUE(graph.initGraphics());
    // The trace is not filled in again: it belongs to the graph and outlives its graphics.
    EXPECT_TRUE(near(canvas->at(frame(graph), 300, 60), 178, 204, 153));
}

// On the back buffer the pixel space's rows run downwards, the other way from GL's: the scissor
// boxes and ImGui's projection follow.
class ProfilerBackBufferTest : public zktest::FontRendererFixture
{
};

TEST_F(ProfilerBackBufferTest, AreasLandWhereTheyAreOnARenderTarget)
{
    ProfilerGraph graph;
    ASSERT_TRUE(graph.initGraphics());
    graph.addThread("Main");
    // One entry as long as the window, so any point of the graph right of the list must show it.
    graph.getThreadTrack(0).entries = { { 0, 10 * kMs, "all", 0, 2 } };
    graph.loadRange(0, 10 * kMs);
    graph.setCurrentInstant(10 * kMs);
    graph.setVisibleRange(10 * kMs, 0);
    graph.pause();
    graph.updatePausedWindow();
    graph.draw(renderer(), 0.0f, 0.0f, float(SIZE), float(SIZE));
    const std::vector<uint8_t> rgba = zktest::readBackBuffer();
    // Upper and lower areas differ in colour at nearly the same x, so rows turned over would fail:
    // the list's 16 would appear where the outline's 26 is expected, and the other way round.
    const struct
    {
        const char* what;
        int x, y;
        int r, g, b;
    } pixels[] = { { "list", 5, 28, 16, 16, 16 },
                   { "entry", 40, 16, 255, 0, 0 },
                   { "outline", 60, 58, 26, 26, 26 },
                   { "outline, left", 5, 60, 26, 26, 26 } };
    for (const auto& p : pixels)
        EXPECT_TRUE(near(pixel(rgba, p.x, p.y), p.r, p.g, p.b)) << p.what << ": " << describe(pixel(rgba, p.x, p.y));
    expectCleanState();
}

// The "Record" checkbox: second in the Outline window's left column, below "Pause" (window
// padding 8, frame height 19, item spacing 4).
constexpr float kRecordX = 17.0f;
// Comes to 400: the outline's top at 360, its padding, the "Pause" box and the spacing, then 9 to
// reach the middle of a box 19 high.
constexpr float kRecordY = 360.0f + 8.0f + 19.0f + 4.0f + 9.0f;

TEST_F(ProfilerGraphTest, RecordTogglesItsFlagAndNothingWritesAFile)
{
    // The process id keeps runs at the same time out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("zk-profiler-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path previous = fs::current_path();
    // Files opened by a bare name land in the working directory, so the test moves into an empty
    // one. The executable's own folder is checked as well.
    fs::current_path(folder);
    const fs::path application = fs::read_symlink("/proc/self/exe").parent_path();

    const struct
    {
        const char* how;
        bool queued;
    } ways[] = { { "through the IO block", false }, { "queued from the message thread", true } };
    for (const auto& way : ways)
    {
        ProfilerGraph graph;
        ASSERT_TRUE(graph.initGraphics());
        Trace trace;
        fill(graph, trace);
        ImGuiIO* io = graph.getImGuiIO();
        // ImGui finds the window under the mouse among the last frame's.
        frame(graph);
        if (way.queued)
        {
            // All at once: the press and release reach ImGui in separate frames.
            graph.queueMousePosition(kRecordX, kRecordY);
            // The button events carry no position; they count for the place queued just before
            // them.
            graph.queueMouseButton(true);
            graph.queueMouseButton(false);
            for (int i = 0; i < 4; ++i)
                frame(graph);
        }
        else
        {
            io->MousePos = ImVec2(kRecordX, kRecordY);
            frame(graph);
            // ImGui recognises a click by comparing the button between frames, so each state set
            // here gets a frame of its own.
            io->MouseDown[0] = true;
            frame(graph);
            io->MouseDown[0] = false;
            frame(graph);
        }
        // Recording is on only after an odd number of toggles, so a click taken twice would fail.
        // Still being paused shows that the "Pause" box above was not hit.
        EXPECT_TRUE(graph.isRecording()) << way.how;
        EXPECT_TRUE(graph.isPaused()) << way.how;
        // A long stretch of recorded frames, then the release, since ImGui may also save settings
        // when its context is destroyed. The files are looked for only after both.
        for (int i = 0; i < 100; ++i)
            frame(graph);
        graph.releaseGraphics();
    }

    for (const char* name : { "trace.txt", "imgui.ini", "imgui_log.txt" })
    {
        EXPECT_FALSE(fs::exists(folder / name)) << name;
        EXPECT_FALSE(fs::exists(application / name)) << name;
    }
    // Leave the folder before it is deleted, so that later tests have a valid working directory.
    fs::current_path(previous);
    fs::remove_all(folder);
}

TEST_F(ProfilerGraphTest, MouseInputFromAnotherThreadWhileDrawing)
{
    ProfilerGraph graph;
    ASSERT_TRUE(graph.initGraphics());
    // With nothing to draw the input still arrives, so a page that never gets a trace keeps no
    // backlog.
    for (int i = 0; i < 10000; ++i)
    {
        graph.queueMousePosition(float(i), 1.0f);
        graph.queueMouseButton(i % 2 == 0);
    }
    // The newest position must survive, even though 20000 events were queued before it without a
    // frame between them.
    graph.queueMousePosition(33.0f, 44.0f);
    // As many frames as the queue can hold events, enough even if each frame takes only one.
    for (int i = 0; i < int(ProfilerGraph::kMaxQueuedInput); ++i)
        frame(graph);
    EXPECT_EQ(graph.getImGuiIO()->MousePos.x, 33.0f);
    EXPECT_EQ(graph.getImGuiIO()->MousePos.y, 44.0f);

    Trace trace;
    fill(graph, trace);
    std::atomic<bool> drawing{ true };
    // Counts the rounds of the other thread, so the drawing loop can tell that the two really
    // overlapped.
    std::atomic<int> sent{ 0 };
    std::thread messages([&] {
        for (int i = 0; drawing.load(); ++i)
        {
            graph.queueMousePosition(float(200 + i % 800), float(i % 300));
            // Only releases are sent, so the moving mouse never clicks one of the page's boxes.
            graph.queueMouseButton(false);
            (i % 2 == 0) ? graph.pause() : graph.resume();
            sent.store(i + 1);
        }
        // Sent after the loop, so the final position and the paused state are known whichever
        // round was the last.
        graph.queueMousePosition(640.0f, 100.0f);
        graph.pause();
    });
    // Frames go on until the other side has sent plenty, however the machine schedules it.
    for (int frames = 0; frames < 20 || sent.load() < 50; ++frames)
    {
        graph.updatePausedWindow();
        frame(graph);
        ASSERT_LT(frames, 100000);
    }
    drawing.store(false);
    // Joined before the last frame, so everything the thread sent is already waiting when that
    // frame begins.
    messages.join();
    frame(graph);
    EXPECT_TRUE(graph.isPaused());
    EXPECT_EQ(graph.getImGuiIO()->MousePos.x, 640.0f);
    EXPECT_EQ(graph.getImGuiIO()->MousePos.y, 100.0f);
}

} // namespace
