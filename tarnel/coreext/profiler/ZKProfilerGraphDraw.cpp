/*
 * Draws the profiler's graph in two layers: the renderer paints the thread list, the timeline and
 * the box at the cursor, while ImGui gathers the outline panel, which is replayed as raw OpenGL at
 * the end of the same draw. The ImGui context created by initGraphics doubles as the ready flag,
 * so draw does nothing before it exists or after releaseGraphics. A draw first applies queued
 * mouse input, then opens an ImGui frame, clips and paints the areas one by one, and closes the
 * frame. The timeline and the cursor box repeat the same geometry from the window edges, so a
 * change to one has to be made in the other. Setup, drawing and release all issue OpenGL calls and
 * need the owning GL context current on the calling thread.
 */
#include "tarnel/coreext/profiler/ZKProfilerGraph.h"

#include "gfx/ZKOpenGL.h"
#include "gfx/fonts/ZKFont.h"
#include "gfx/renderer/ZKRenderer.h"
#include "math/ZKColor.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace zk {

namespace {

// ImGui works on one current context per process: every entry point makes the graph's current
// and puts back whichever was before.
class ScopedImGuiContext
{
public:
    // The previous context may be null, and the destructor then leaves none current. The object
    // must not outlive the context it saved, as that pointer is set again without a check.
    explicit ScopedImGuiContext(ImGuiContext* context) : previous(ImGui::GetCurrentContext())
    {
        ImGui::SetCurrentContext(context);
    }
    ~ScopedImGuiContext() { ImGui::SetCurrentContext(previous); }
    ScopedImGuiContext(const ScopedImGuiContext&) = delete;
    ScopedImGuiContext& operator=(const ScopedImGuiContext&) = delete;

private:
    ImGuiContext* previous;
};

// In seconds. ImGui needs a step above zero, and with a fixed one its timers advance by drawn
// frames and not by the clock.
constexpr float kDeltaTime = 0.01677f;
const Color kThreadNameColour(0.7f, 0.8f, 0.6f, 1.0f);
const Color kBackgroundColour(0.1f, 0.1f, 0.1f, 1.0f);
const Color kMarkerColour(1.0f, 1.0f, 0.8f, 1.0f);
const Color kFlowColour(0.2f, 1.0f, 0.2f, 1.0f);

// By (depth modulo 2) + 2 x colour index.
const std::array<Color, 8> kEntryColours = { Color(0.7f, 0.8f, 0.6f, 1.0f),  Color(0.3f, 0.2f, 0.4f, 1.0f),
                                             Color(1.0f, 1.0f, 0.0f, 1.0f),  Color(0.9f, 0.9f, 0.0f, 1.0f),
                                             Color(1.0f, 0.0f, 0.0f, 1.0f),  Color(0.9f, 0.0f, 0.0f, 1.0f),
                                             Color(0.75f, 0.0f, 0.0f, 1.0f), Color(0.65f, 0.0f, 0.0f, 1.0f) };
// By colour index alone, with no split by depth. Indices 1 to 3 repeat the even-depth colours of
// the entries table, while index 0 is white here.
const std::array<ImVec4, 4> kStatisticColours = { ImVec4(1.0f, 1.0f, 1.0f, 1.0f), ImVec4(1.0f, 1.0f, 0.0f, 1.0f),
                                                  ImVec4(1.0f, 0.0f, 0.0f, 1.0f), ImVec4(0.75f, 0.0f, 0.0f, 1.0f) };

// Keeps a recorded index inside both colour tables: -1 becomes 0 and 9 becomes 3, so the largest
// batch key is 1 + 2 x 3 = 7, the last of the eight entry colours.
int32_t clampColourIndex(int32_t index)
{
    return std::clamp<int32_t>(index, 0, 3);
}

// initGraphics looks up the uniform and the three inputs by these exact names, so a rename has to
// be made in both places.
const char* const kVertexShader = "#version 410\n"
                                  "uniform mat4 ProjMtx;\n"
                                  "in vec2 Position;\n"
                                  "in vec2 UV;\n"
                                  "in vec4 Color;\n"
                                  "out vec2 Frag_UV;\n"
                                  "out vec4 Frag_Color;\n"
                                  "void main()\n"
                                  "{\n"
                                  "    Frag_UV = UV;\n"
                                  "    Frag_Color = Color;\n"
                                  "    gl_Position = ProjMtx * vec4(Position.xy, 0.0, 1.0);\n"
                                  "}\n";
// The vertex colour is multiplied by the texel. ImGui points untextured shapes at a white spot of
// the font atlas, so one program serves text and plain fills alike.
const char* const kFragmentShader = "#version 410\n"
                                    "uniform sampler2D Texture;\n"
                                    "in vec2 Frag_UV;\n"
                                    "in vec4 Frag_Color;\n"
                                    "out vec4 Out_Color;\n"
                                    "void main()\n"
                                    "{\n"
                                    "    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);\n"
                                    "}\n";

// Returns 0 on failure and leaves no shader object behind, so the caller has only to test the
// name. The source must be null-terminated, as no length is passed.
GLuint compileShader(GLenum type, const char* source)
{
    const GLuint shader = glCreateShader(type);
    if (shader == 0)
        return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE)
    {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Half-open: the left and top edges belong to the area, the right and bottom ones do not, so a
// point on a border shared by two areas falls in just one.
bool containsPoint(const RectT<float>& r, float x, float y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

// Creates the ImGui context, the shader program, the buffers and the font texture. A repeated call
// returns true at once. On failure whatever was made is released again, so the graph is either
// fully ready or empty and the call can be retried.
bool ProfilerGraph::initGraphics()
{
    if (imgui)
        return true;
    // Compares the version and struct sizes this code was compiled with against those of the
    // linked ImGui; on a mismatch the shared structs could not be read properly.
    if (!IMGUI_CHECKVERSION())
        return false;
    ImGuiContext* const previous = ImGui::GetCurrentContext();
    imgui = ImGui::CreateContext();
    if (!imgui)
    {
        ImGui::SetCurrentContext(previous);
        return false;
    }
    // CreateContext leaves an already current context in place, so the new one has to be selected
    // before GetIO and the style call, or another user's settings would be changed.
    ImGui::SetCurrentContext(imgui);
    ImGuiIO& io = ImGui::GetIO();
    // ImGui would otherwise keep "imgui.ini" and "imgui_log.txt" in the working folder.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DeltaTime = kDeltaTime;
    ImGui::StyleColorsDark();

    // The font upload binds its own texture on whichever unit is active, so the bindings found on
    // entry are kept for the common exit below.
    GLint lastTexture = 0, lastArrayBuffer = 0, lastVertexArray = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &lastArrayBuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &lastVertexArray);

    // Failing steps clear this flag instead of returning, so that the bindings and the previous
    // context are put back on every path after this point.
    bool ok = false;
    vertexShader = compileShader(GL_VERTEX_SHADER, kVertexShader);
    fragmentShader = compileShader(GL_FRAGMENT_SHADER, kFragmentShader);
    program = glCreateProgram();
    if (vertexShader != 0 && fragmentShader != 0 && program != 0)
    {
        glAttachShader(program, vertexShader);
        glAttachShader(program, fragmentShader);
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        ok = linked == GL_TRUE;
    }
    if (ok)
    {
        textureLocation = glGetUniformLocation(program, "Texture");
        projectionLocation = glGetUniformLocation(program, "ProjMtx");
        positionLocation = glGetAttribLocation(program, "Position");
        uvLocation = glGetAttribLocation(program, "UV");
        colourLocation = glGetAttribLocation(program, "Color");
        // The attribute locations are later cast to unsigned, where -1 would become a huge index,
        // so a missing one fails the setup. A uniform at -1 needs no such test, since OpenGL
        // ignores writes to it.
        ok = positionLocation >= 0 && uvLocation >= 0 && colourLocation >= 0;
    }
    if (ok)
    {
        GLuint names[2] = { 0, 0 };
        glGenBuffers(2, names);
        vertexBuffer = names[0];
        indexBuffer = names[1];
        glGenVertexArrays(1, &vertexArray);

        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Builds the atlas if needed, with ImGui's default font when none was added. The pixels
        // belong to the atlas and are not freed here.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        glGenTextures(1, &fontTexture);
        glBindTexture(GL_TEXTURE_2D, fontTexture);
        // Only level 0 is uploaded. The default minifying filter expects mipmaps, and with it the
        // texture would be incomplete and could not be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Row length 0 means tightly packed rows. Alignment 4 adds no padding, because rows of
        // four-byte pixels are multiples of 4 long already.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        // The texture name travels as an integer inside ImGui's texture id; the draw commands
        // carry it, and renderDrawData casts it back before binding.
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(fontTexture)));
        ok = vertexBuffer != 0 && indexBuffer != 0 && vertexArray != 0 && fontTexture != 0 && pixels != nullptr;
    }

    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lastTexture));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(lastArrayBuffer));
    glBindVertexArray(static_cast<GLuint>(lastVertexArray));
    ImGui::SetCurrentContext(previous == imgui ? nullptr : previous);
    // Runs only after the bindings and the context are restored, and copes with a setup that
    // stopped halfway.
    if (!ok)
        releaseGraphics();
    return ok;
}

// Each name is tested before it is deleted, so this works after a partial setup and does nothing
// when called twice. It must run while the GL context that owns the objects is current.
void ProfilerGraph::releaseGraphics()
{
    if (fontTexture != 0)
        glDeleteTextures(1, &fontTexture);
    if (vertexBuffer != 0)
        glDeleteBuffers(1, &vertexBuffer);
    if (indexBuffer != 0)
        glDeleteBuffers(1, &indexBuffer);
    if (vertexArray != 0)
        glDeleteVertexArrays(1, &vertexArray);
    if (program != 0)
    {
        // A shader still attached to a program is merely flagged when deleted; detaching first
        // lets it go at its own delete call.
        if (vertexShader != 0)
            glDetachShader(program, vertexShader);
        if (fragmentShader != 0)
            glDetachShader(program, fragmentShader);
    }
    if (vertexShader != 0)
        glDeleteShader(vertexShader);
    if (fragmentShader != 0)
        glDeleteShader(fragmentShader);
    if (program != 0)
        glDeleteProgram(program);
    // Back to the values that mean "nothing here", so that initGraphics can start afresh and a
    // second release finds nothing to delete.
    fontTexture = vertexBuffer = indexBuffer = vertexArray = program = vertexShader = fragmentShader = 0;
    textureLocation = projectionLocation = positionLocation = uvLocation = colourLocation = -1;
    if (imgui)
    {
        ImGuiContext* const previous = ImGui::GetCurrentContext();
        ImGui::DestroyContext(imgui);
        // If the graph's own context was current, null is set in its place, as the saved pointer
        // now refers to freed memory.
        ImGui::SetCurrentContext(previous == imgui ? nullptr : previous);
        imgui = nullptr;
    }
}

// The names stay owned by the graph and are all zero while it is not set up. Callers that pick by
// position depend on this order.
std::vector<uint32_t> ProfilerGraph::getGLObjectNames() const
{
    return { program, vertexShader, fragmentShader, vertexBuffer, indexBuffer, fontTexture, vertexArray };
}

// Null before initGraphics. The context is switched only for the lookup: the returned object lives
// inside it, so the pointer stays usable until releaseGraphics destroys the context.
ImGuiIO* ProfilerGraph::getImGuiIO() const
{
    if (!imgui)
        return nullptr;
    ScopedImGuiContext current(imgui);
    return &ImGui::GetIO();
}

// Moves queued mouse events into ImGui's input state. The graph's context must already be current,
// and the call belongs before NewFrame, which turns that state into clicks and hovering.
void ProfilerGraph::applyQueuedInput()
{
    std::vector<MouseEvent> events;
    {
        std::lock_guard<std::mutex> guard(inputLock);
        // Taking the whole queue by swap keeps the lock short; the events are worked through
        // without it, so a thread that queues input is not held up.
        events.swap(queuedInput);
    }
    ImGuiIO& io = ImGui::GetIO();
    // One button change per frame, as ImGui sees clicks only across frames: what follows it
    // waits for the next draw.
    size_t applied = 0;
    // For a queue of move, press, move, release, this draw applies the first move and the press
    // and stops at 2; the next draw applies the remaining move and the release.
    for (; applied < events.size(); ++applied)
    {
        const MouseEvent& event = events[applied];
        if (!event.isButton)
        {
            io.MousePos = ImVec2(event.x, event.y);
            continue;
        }
        // A button event that repeats the present state changes nothing, so it is dropped without
        // using up this frame's one change.
        if (io.MouseDown[0] == event.down)
            continue;
        io.MouseDown[0] = event.down;
        ++applied;
        break;
    }
    if (applied < events.size())
    {
        std::lock_guard<std::mutex> guard(inputLock);
        // Other events may have been queued since the swap. The leftovers are older, so they go in
        // front to keep the order of arrival.
        queuedInput.insert(queuedInput.begin(), events.begin() + static_cast<ptrdiff_t>(applied), events.end());
    }
}

// The list takes a fifth of the width, at most 150. At 1000 x 600 from the origin, the list spans
// 0 to 150 and the graph 150 to 1000 in the upper 300, with the outline across the full width
// below. At width 500 the list is 100 wide. All three areas are set, which lets draw dereference
// them untested.
ProfilerGraph::Areas ProfilerGraph::computeAreas(float x, float y, float width, float height) const
{
    Areas areas;
    const float listRight = x + std::min(0.2f * width, 150.0f);
    areas.list = RectT<float>(x, y, listRight, y + height / 2.0f);
    areas.graph = RectT<float>(listRight, y, x + width, y + height / 2.0f);
    areas.outline = RectT<float>(x, y + height / 2.0f, x + width, y + height);
    return areas;
}

void ProfilerGraph::scissor(Renderer& renderer, const RectT<float>& area) const
{
    // In output pixels from the bottom row; a pushed render target's rows already run upwards
    // with the pixel space.
    const float scale = renderer.getCurrentOutputScale();
    const float outputHeight = static_cast<float>(renderer.getCurrentOutputSize(true).y);
    // OpenGL counts scissor rows from the bottom. With an output height of 600 and an area from 0
    // to 300, the box starts at 600 - 300 = 300 on the back buffer, but at 0 in a pushed target.
    const float bottom = renderer.getNumPushedRenderTargets() == 0 ? outputHeight - area.bottom : area.top;
    const auto left = static_cast<GLint>(std::floor(area.left * scale));
    const auto low = static_cast<GLint>(std::floor(bottom * scale));
    // OpenGL rejects a negative width or height and would keep the former box, so an inverted area
    // becomes an empty one.
    const auto width = static_cast<GLsizei>(std::max(0.0f, std::ceil(area.getWidth() * scale)));
    const auto height = static_cast<GLsizei>(std::max(0.0f, std::ceil((area.bottom - area.top) * scale)));
    glScissor(left, low, width, height);
}

// Measures back from the right edge, where windowEnd lies: with the edge at 1000, windowEnd 5000
// and 0.1 pixels per ns, time 3000 gives 1000 - 2000 x 0.1 = 800. Both times become double before
// the subtraction, so a time after windowEnd lands right of the edge and does not wrap; float
// would be too coarse for large nanosecond counts.
double ProfilerGraph::xOf(uint64_t time, float graphRight, double pixelsPerNs) const
{
    return static_cast<double>(graphRight) - (static_cast<double>(windowEnd) - static_cast<double>(time)) * pixelsPerNs;
}

void ProfilerGraph::draw(Renderer& renderer, float x, float y, float width, float height)
{
    if (!imgui)
        return;
    ScopedImGuiContext current(imgui);
    applyQueuedInput();
    // Leaves before NewFrame, so no ImGui frame stays open, and keeps the row height below from
    // dividing by zero.
    if (threads.empty())
        return;
    ImGuiIO& io = ImGui::GetIO();
    const TVec2<uint16_t> output = renderer.getCurrentOutputSize(true);
    const float scale = renderer.getCurrentOutputScale();
    // Display size and areas share one unit, so mouse positions and window placement match what
    // the renderer paints; the scale turns them into framebuffer pixels in renderDrawData.
    io.DisplaySize = ImVec2(static_cast<float>(output.x), static_cast<float>(output.y));
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    io.DeltaTime = kDeltaTime;
    // ImGui::Render has to follow before the next NewFrame, so nothing between here and there may
    // return early.
    ImGui::NewFrame();

    const Areas areas = computeAreas(x, y, width, height);
    // The graph's height is shared evenly: 300 over 4 threads gives rows of 75.
    const float rowHeight = (areas.graph->bottom - areas.graph->top) / static_cast<float>(threads.size());
    renderer.setWorldMatrix(Matrix4x4());
    renderer.pushRenderState(RenderState::getStraight2D());
    glEnable(GL_SCISSOR_TEST);
    scissor(renderer, *areas.list);
    drawThreadNames(renderer, *areas.list, rowHeight);
    scissor(renderer, *areas.graph);
    drawTimeline(renderer, *areas.graph, rowHeight);
    scissor(renderer, *areas.outline);
    drawOutline(renderer, *areas.outline);
    // The box at the cursor can reach beyond the graph, so the clip is widened to the whole
    // drawing area.
    scissor(renderer, RectT<float>(x, y, x + width, y + height));
    drawEntriesUnderCursor(renderer, *areas.graph, rowHeight);
    glDisable(GL_SCISSOR_TEST);
    renderer.popRenderState();

    ImGui::Render();
    // The draw data belongs to the ImGui context and holds until its next NewFrame, so it is used
    // at once and not kept.
    if (const ImDrawData* data = ImGui::GetDrawData())
        renderDrawData(renderer, *data);
}

// Rows have the same height as in the timeline, which puts a name beside its thread's bars. With
// rows of 75 and the list at 0, the third name is placed at 2 x 75 + 10 = 160.
void ProfilerGraph::drawThreadNames(Renderer& renderer, const RectT<float>& list, float rowHeight)
{
    renderer.fillRect(list, Color::darkGrey);
    for (size_t row = 0; row < threads.size(); ++row)
        renderer.drawText(Fonts::small12, list.left + 3.0f, list.top + static_cast<float>(row) * rowHeight + 10.0f,
                          kThreadNameColour, threads[row].thread->name);
}

// Sorts the bars into eight batches by colour, so that each colour takes one renderer call, then
// lays markers and flows over them.
void ProfilerGraph::drawTimeline(Renderer& renderer, const RectT<float>& graph, float rowHeight)
{
    // An empty window, the first one among them, has no scale to draw with.
    if (windowEnd <= windowStart)
        return;
    const double pixelsPerNs = static_cast<double>(graph.getWidth()) / static_cast<double>(windowEnd - windowStart);
    std::array<std::vector<RectT<float>>, 8> batches;
    const auto add = [&](const ProfilerEntry& entry, double left, double right, float centre) {
        const float depth = static_cast<float>(entry.depth);
        // Each level of nesting takes a fifth off the bar's height. In a row of 50 the half height
        // is 25 at depth 0, 20 at depth 1 and 5 at depth 4; from depth 5 on nothing is left and
        // the entry is skipped.
        const float half = (rowHeight - depth * 0.2f * rowHeight) / 2.0f;
        if (!(half > 0.0f))
            return;
        // Depth 3 with colour index 2 gives 1 + 2 x 2 = 5. The parity alternates the shade, so a
        // nested bar stands out from its parent of the same colour.
        const size_t key =
            static_cast<size_t>(entry.depth % 2) + 2 * static_cast<size_t>(clampColourIndex(entry.colourIndex));
        batches[key].emplace_back(static_cast<float>(left), centre - half, static_cast<float>(right), centre + half);
    };
    for (size_t row = 0; row < threads.size(); ++row)
    {
        const float centre = graph.top + (static_cast<float>(row) + 0.5f) * rowHeight;
        // An open entry has no end yet, so its bar runs to the right edge of the graph.
        for (const ProfilerEntry* entry : getOpenEntries(row, false, windowEnd))
            add(*entry, xOf(entry->start, graph.right, pixelsPerNs), graph.right, centre);
        // Times past the window are pulled back to its end. A start before the window is left
        // alone: it maps to the left of the graph, where the scissor box set by draw cuts it off.
        for (const ProfilerEntry* entry : getEntries(row, false, windowStart, windowEnd))
            add(*entry, xOf(std::min(entry->start, windowEnd), graph.right, pixelsPerNs),
                xOf(std::min(entry->end, windowEnd), graph.right, pixelsPerNs), centre);
    }
    // Batches are painted in key order, so where bars overlap, a higher colour index lies on top.
    for (size_t key = 0; key < batches.size(); ++key)
        if (!batches[key].empty())
            renderer.fillRectangles(batches[key], kEntryColours[key]);

    for (const ProfilerMarker* marker : getMarkers(windowStart, windowEnd))
    {
        noteMarkerName(marker->name);
        // The index operator adds a name that is still absent, as disabled, so drawing may grow
        // this map.
        if (!enabledMarkers[marker->name])
            continue;
        const auto mx = static_cast<float>(xOf(marker->time, graph.right, pixelsPerNs));
        renderer.drawLine({ mx, graph.top }, { mx, graph.bottom }, kMarkerColour);
        const int64_t row = getThreadRow(marker->threadId);
        // A marker whose thread has no row keeps its line across the graph but gets no flag.
        if (row < 0)
            continue;
        const float rowTop = graph.top + static_cast<float>(row) * rowHeight;
        // The flag spans 3 left to 4 right of the marker and 7 from the row's top;
        // drawEntriesUnderCursor tests the mouse against these same numbers.
        renderer.drawTrianglesFan({ { mx - 3.0f, rowTop }, { mx + 4.0f, rowTop }, { mx + 0.5f, rowTop + 7.0f } },
                                  kMarkerColour);
    }

    for (const ProfilerFlow* flow : getFlows(windowStart, windowEnd))
    {
        const int64_t from = getThreadRow(flow->sourceThreadId);
        const int64_t to = getThreadRow(flow->destinationThreadId);
        // A flow needs a row at both ends; with either thread absent there is nowhere to anchor
        // the line.
        if (from < 0 || to < 0)
            continue;
        renderer.drawLine({ static_cast<float>(xOf(flow->start, graph.right, pixelsPerNs)),
                            graph.top + (static_cast<float>(from) + 0.5f) * rowHeight },
                          { static_cast<float>(xOf(std::min(flow->end, windowEnd), graph.right, pixelsPerNs)),
                            graph.top + (static_cast<float>(to) + 0.5f) * rowHeight },
                          kFlowColour);
    }
}

// Builds the control panel as an ImGui window and applies its edits straight away. It must run
// between NewFrame and Render; apart from the background, nothing shows until renderDrawData.
void ProfilerGraph::drawOutline(Renderer& renderer, const RectT<float>& outline)
{
    renderer.fillRect(outline, kBackgroundColour);
    // Position and size are set anew on each draw, so the panel follows the area it is given; the
    // flags below keep the user from moving or resizing it.
    ImGui::SetNextWindowPos(ImVec2(outline.left, outline.top));
    ImGui::SetNextWindowSize(ImVec2(outline.getWidth(), outline.bottom - outline.top));
    ImGui::PushStyleColor(ImGuiCol_WindowBg,
                          ImVec4(kBackgroundColour.r, kBackgroundColour.g, kBackgroundColour.b, 1.0f));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("Outline", nullptr, flags))
    {
        ImGui::Columns(2, "OutlineColumns", true);

        // The checkbox flips a local copy, so the paused state itself changes only through pause
        // and resume.
        bool pausedNow = isPaused();
        if (ImGui::Checkbox("Pause", &pausedNow))
            pausedNow ? pause() : resume();
        // The flag only: nothing is recorded.
        ImGui::Checkbox("Record", &record);

        // The slider starts from the current edge on each draw. The value rounded to float is
        // written back only when the user edits it, so merely showing it does not shift the edge.
        auto startPhase = static_cast<float>(edgeToPhase(visibleStart));
        if (ImGui::SliderFloat("Visible Start Phase", &startPhase, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_None))
            setVisibleStartPhase(startPhase);
        auto endPhase = static_cast<float>(edgeToPhase(visibleEnd));
        if (ImGui::SliderFloat("Visible End Phase", &endPhase, 0.0f, 1.0f, "%.3f", ImGuiSliderFlags_None))
            setVisibleEndPhase(endPhase);

        ImGui::Checkbox("Marker Sync", &markerSync);
        const int64_t selected = markerChoice.getCurrentChoiceIndex();
        // A negative index means no choice, shown as an empty preview. The local string keeps the
        // text alive while the combo uses it.
        const std::string preview =
            selected >= 0 ? markerChoice.getNameOfChoice(static_cast<size_t>(selected)) : std::string();
        if (ImGui::BeginCombo("Sync To Marker", preview.c_str()))
        {
            for (size_t i = 0; i < markerChoice.getNumChoices(); ++i)
            {
                // ImGui derives widget ids from labels; the index keeps two choices of the same
                // name apart.
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(markerChoice.getNameOfChoice(i).c_str(), static_cast<int64_t>(i) == selected))
                    markerChoice.setValueByIndex(i, ValueChangeInfo());
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::TextUnformatted("Enabled Markers:");
        // A separate id scope, so that a marker named "Pause" or "Record" does not clash with the
        // checkbox above.
        ImGui::PushID("markers");
        // The boxes write directly into the map. The timeline was painted earlier in this draw and
        // shows the change in the next one, while the box at the cursor sees it already.
        for (auto& [name, enabled] : enabledMarkers)
            ImGui::Checkbox(name.c_str(), &enabled);
        ImGui::PopID();

        ImGui::NextColumn();
        if (isPaused())
        {
            // The columns are placed back from the right edge: with 600 available, counts start at
            // 350 and times at 500. The header and the rows must use the same offsets.
            const float available = ImGui::GetContentRegionAvail().x;
            ImGui::TextUnformatted("Entry Name");
            ImGui::SameLine(available - 250.0f);
            ImGui::TextUnformatted("Num Occurances");
            ImGui::SameLine(available - 100.0f);
            ImGui::TextUnformatted("Time Spent");
            for (const Statistic& group : computeStatistics())
            {
                // The name is passed as an argument and not as the format, so a percent sign in it
                // is printed as it stands.
                ImGui::TextColored(kStatisticColours[static_cast<size_t>(clampColourIndex(group.colourIndex))], "%s",
                                   group.name.c_str());
                ImGui::SameLine(available - 250.0f);
                ImGui::Text("%d", group.count);
                ImGui::SameLine(available - 100.0f);
                ImGui::TextUnformatted(timeToString(group.total).c_str());
            }
        }
        ImGui::Columns(1);
    }
    // ImGui requires End after Begin even when Begin returned false, so it stands outside the
    // condition, as does the pop that balances the pushed colour.
    ImGui::End();
    ImGui::PopStyleColor();
}

// Gathers one line of text for each bar under the mouse, headed by a marker's name if its flag is
// hit, and then sizes a box to hold them. Nested bars lie over their parents, so one position can
// list several entries.
void ProfilerGraph::drawEntriesUnderCursor(Renderer& renderer, const RectT<float>& graph, float rowHeight)
{
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The window test also guards the division below against an empty range.
    if (!containsPoint(graph, mouse.x, mouse.y) || windowEnd <= windowStart)
        return;
    const double pixelsPerNs = static_cast<double>(graph.getWidth()) / static_cast<double>(windowEnd - windowStart);
    struct Line
    {
        std::string text;
        uint64_t depth;
    };
    std::vector<Line> lines;

    const ProfilerMarker* flagged = nullptr;
    for (const ProfilerMarker* marker : getMarkers(windowStart, windowEnd))
    {
        const int64_t row = getThreadRow(marker->threadId);
        // Looked up with find, so that hovering adds no names to the map.
        const auto enabled = enabledMarkers.find(marker->name);
        if (row < 0 || enabled == enabledMarkers.end() || !enabled->second)
            continue;
        const auto mx = static_cast<float>(xOf(marker->time, graph.right, pixelsPerNs));
        const float rowTop = graph.top + static_cast<float>(row) * rowHeight;
        // Tests the rectangle around the flag, not the triangle itself. If several flags overlap,
        // the last one in the list wins.
        if (mouse.x >= mx - 3.0f && mouse.x <= mx + 4.0f && mouse.y >= rowTop && mouse.y <= rowTop + 7.0f)
            flagged = marker;
    }
    if (flagged)
        lines.push_back({ flagged->name, 0 });

    // Repeats the bar geometry of drawTimeline, including the depth limit, so entries too deep to
    // be drawn are not reported either.
    const auto consider = [&](const ProfilerEntry& entry, double left, double right, float centre) {
        const float half = (rowHeight - static_cast<float>(entry.depth) * 0.2f * rowHeight) / 2.0f;
        if (!(half > 0.0f) || mouse.x < left || mouse.x > right || mouse.y < centre - half || mouse.y > centre + half)
            return;
        // An open entry lasts until now; a start after the current instant does not wrap.
        const uint64_t end = entry.end != 0 ? entry.end : currentInstant;
        // With an end of 100, a start of 40 gives 60, and a start of 120 gives 100 - 100 = 0.
        const uint64_t duration = end - std::min(end, entry.start);
        lines.push_back({ entry.name + "    " + timeToString(duration, 2) + "    " + instantToString(entry.start) +
                              " .. " + instantToString(entry.end),
                          entry.depth });
    };
    for (size_t row = 0; row < threads.size(); ++row)
    {
        const float centre = graph.top + (static_cast<float>(row) + 0.5f) * rowHeight;
        for (const ProfilerEntry* entry : getOpenEntries(row, true, windowEnd))
            consider(*entry, xOf(entry->start, graph.right, pixelsPerNs), graph.right, centre);
        for (const ProfilerEntry* entry : getEntries(row, true, windowStart, windowEnd))
            consider(*entry, xOf(std::min(entry->start, windowEnd), graph.right, pixelsPerNs),
                     xOf(std::min(entry->end, windowEnd), graph.right, pixelsPerNs), centre);
    }
    if (lines.empty())
        return;

    const Font& font = Fonts::small12;
    const float fontHeight = font.getSize();
    float widest = 0.0f;
    for (const Line& line : lines)
        widest = std::max(widest, font.getStringSize(line.text.c_str()) + static_cast<float>(line.depth) * 10.0f);
    // Each line takes the font height plus 4, with 5 of margin above and below: three lines at
    // height 12 make 3 x 16 + 10 = 58.
    const float boxHeight = (fontHeight + 4.0f) * static_cast<float>(lines.size()) + 10.0f;
    renderer.fillRect(RectT<float>(mouse.x, mouse.y, mouse.x + widest + 10.0f, mouse.y + boxHeight), kBackgroundColour);
    for (size_t i = 0; i < lines.size(); ++i)
        renderer.drawText(font, mouse.x + 5.0f,
                          mouse.y + 5.0f + (fontHeight + 4.0f) * static_cast<float>(i) + fontHeight, Color::white,
                          lines[i].text);
}

// Replays ImGui's triangles with the objects made by initGraphics, clipping each command to its
// own rectangle.
void ProfilerGraph::renderDrawData(Renderer& renderer, const ImDrawData& data)
{
    const float fbWidth = data.DisplaySize.x * data.FramebufferScale.x;
    const float fbHeight = data.DisplaySize.y * data.FramebufferScale.y;
    // An empty framebuffer has nothing to show and would make the projection below divide by zero.
    // The negated comparison catches NaN as well.
    if (!(fbWidth > 0.0f) || !(fbHeight > 0.0f) || data.CmdListsCount <= 0)
        return;

    // The renderer's state cache must stay right: it is told that nothing is bound, and every
    // switch and binding changed here is put back as it was.
    renderer.getRenderContext().unbindAll();
    GLint lastProgram = 0, lastTexture = 0, lastActive = 0, lastSampler = 0, lastArrayBuffer = 0, lastVertexArray = 0;
    // The active unit is read before unit 0 is selected, so that the texture and sampler saved
    // below are those of unit 0, the one used here.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &lastActive);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_CURRENT_PROGRAM, &lastProgram);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &lastTexture);
    glGetIntegerv(GL_SAMPLER_BINDING, &lastSampler);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &lastArrayBuffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &lastVertexArray);
    GLint lastBlendSrcRgb = 0, lastBlendDstRgb = 0, lastBlendSrcAlpha = 0, lastBlendDstAlpha = 0;
    GLint lastEquationRgb = 0, lastEquationAlpha = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &lastBlendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &lastBlendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &lastBlendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &lastBlendDstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &lastEquationRgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &lastEquationAlpha);
    GLint lastScissor[4] = { 0, 0, 0, 0 };
    glGetIntegerv(GL_SCISSOR_BOX, lastScissor);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    const GLboolean cull = glIsEnabled(GL_CULL_FACE);
    const GLboolean depth = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean stencil = glIsEnabled(GL_STENCIL_TEST);
    const GLboolean scissorTest = glIsEnabled(GL_SCISSOR_TEST);

    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Alpha has its own factors so that coverage builds up in the target: 0.5 drawn over 0.5
    // leaves 0.5 + 0.5 x 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    // A sampler object left on the unit would override the filters set on the font texture.
    glBindSampler(0, 0);

    // ImGui's space is the renderer's pixel space: y runs down on the back buffer and up in a
    // pushed render target.
    const bool upwards = renderer.getNumPushedRenderTargets() != 0;
    const float l = data.DisplayPos.x;
    const float r = data.DisplayPos.x + data.DisplaySize.x;
    const float t = data.DisplayPos.y;
    const float b = data.DisplayPos.y + data.DisplaySize.y;
    const float top = upwards ? -1.0f : 1.0f;
    // Each braced group is a column, as OpenGL expects without transposing. For a height of 600
    // from 0, y = 0 maps to 1 and y = 600 to -1 on the back buffer; in a pushed target the signs
    // swap.
    const float projection[4][4] = {
        { 2.0f / (r - l), 0.0f, 0.0f, 0.0f },
        { 0.0f, 2.0f * -top / (b - t), 0.0f, 0.0f },
        { 0.0f, 0.0f, -1.0f, 0.0f },
        { (r + l) / (l - r), top + 2.0f * top * t / (b - t), 0.0f, 1.0f },
    };
    glUseProgram(program);
    glUniform1i(textureLocation, 0);
    glUniformMatrix4fv(projectionLocation, 1, GL_FALSE, &projection[0][0]);
    glBindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    // The index buffer binding is stored in the vertex array, so it must come after
    // glBindVertexArray, or it would alter the caller's array instead.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glEnableVertexAttribArray(static_cast<GLuint>(positionLocation));
    glEnableVertexAttribArray(static_cast<GLuint>(uvLocation));
    glEnableVertexAttribArray(static_cast<GLuint>(colourLocation));
    // Records the buffer bound to GL_ARRAY_BUFFER at this moment. The uploads below refill that
    // same buffer, so the layout has to be set only once for all lists.
    glVertexAttribPointer(static_cast<GLuint>(positionLocation), 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(static_cast<GLuint>(uvLocation), 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
    // Normalised: the four colour bytes reach the shader as 0 to 1.
    glVertexAttribPointer(static_cast<GLuint>(colourLocation), 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                          reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));

    const ImVec2 clipOffset = data.DisplayPos;
    const ImVec2 clipScale = data.FramebufferScale;
    for (int n = 0; n < data.CmdListsCount; ++n)
    {
        const ImDrawList* list = data.CmdLists[n];
        // Each list brings its own vertices and indices, and its commands' offsets count from the
        // start of that list, so both buffers are refilled before its commands are drawn.
        glBufferData(GL_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list->VtxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawVert)),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(list->IdxBuffer.Size) * static_cast<GLsizeiptr>(sizeof(ImDrawIdx)),
                     list->IdxBuffer.Data, GL_STREAM_DRAW);
        for (int c = 0; c < list->CmdBuffer.Size; ++c)
        {
            const ImDrawCmd& command = list->CmdBuffer[c];
            // Callback commands are passed over and not invoked.
            if (command.UserCallback != nullptr)
                continue;
            const float x0 = (command.ClipRect.x - clipOffset.x) * clipScale.x;
            const float y0 = (command.ClipRect.y - clipOffset.y) * clipScale.y;
            const float x1 = (command.ClipRect.z - clipOffset.x) * clipScale.x;
            const float y1 = (command.ClipRect.w - clipOffset.y) * clipScale.y;
            // Skips a command that is clipped away entirely, and keeps negative sizes out of
            // glScissor.
            if (x1 <= x0 || y1 <= y0)
                continue;
            // A clip from y 50 to 150 in a framebuffer 600 high starts at row 600 - 150 = 450 on
            // the back buffer and at row 50 in a pushed target; the height is 100 in both.
            glScissor(static_cast<GLint>(x0), static_cast<GLint>(upwards ? y0 : fbHeight - y1),
                      static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<intptr_t>(command.GetTexID())));
            // The index offset counts indices while OpenGL wants bytes: 300 two-byte indices make
            // 600. The vertex offset is added to each index by the draw call.
            glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(command.ElemCount),
                                     sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                     reinterpret_cast<const void*>(command.IdxOffset * sizeof(ImDrawIdx)),
                                     static_cast<GLint>(command.VtxOffset));
        }
    }

    // Texture and sampler go back while unit 0 is still active; selecting the caller's unit first
    // would put the texture on the wrong one.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(lastTexture));
    glBindSampler(0, static_cast<GLuint>(lastSampler));
    glActiveTexture(static_cast<GLenum>(lastActive));
    glUseProgram(static_cast<GLuint>(lastProgram));
    // This brings back the caller's index buffer too, as it belongs to the vertex array. The array
    // buffer does not and is bound separately.
    glBindVertexArray(static_cast<GLuint>(lastVertexArray));
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(lastArrayBuffer));
    glBlendEquationSeparate(static_cast<GLenum>(lastEquationRgb), static_cast<GLenum>(lastEquationAlpha));
    glBlendFuncSeparate(static_cast<GLenum>(lastBlendSrcRgb), static_cast<GLenum>(lastBlendDstRgb),
                        static_cast<GLenum>(lastBlendSrcAlpha), static_cast<GLenum>(lastBlendDstAlpha));
    const auto restore = [](GLenum capability, GLboolean on) { on ? glEnable(capability) : glDisable(capability); };
    restore(GL_BLEND, blend);
    restore(GL_CULL_FACE, cull);
    restore(GL_DEPTH_TEST, depth);
    restore(GL_STENCIL_TEST, stencil);
    restore(GL_SCISSOR_TEST, scissorTest);
    // The box is separate state from the scissor switch, so it is put back even if the test was
    // off.
    glScissor(lastScissor[0], lastScissor[1], lastScissor[2], lastScissor[3]);
}

} // namespace zk
