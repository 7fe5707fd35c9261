// The OpenGL component: its own GLX context on a child window of the component's window, shared
// with the library's primary context and wrapped as a library context; and its cursor hiding.
#include "qn/shell/QNOpenGLComponent.h"

#include "qn/shell/tests/GLXRoot.h"

#include "core/ZKZenkit.h"
#include "core/tests/LogCapture.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/texture/ZKTexture.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>


namespace tntest {
void ignoreXErrors();
// The pixels are read as four bytes each, row after row without gaps, which is how the caller
// below lays them out.
zk::TextureRef makeTexture(const std::shared_ptr<zk::Context>& context, const uint8_t* rgba, int width, int height);
void releaseTexture(const std::shared_ptr<zk::Context>& context, zk::TextureRef& texture);
} // namespace tntest

namespace qntest {
std::vector<std::array<uint8_t, 4>> drawAndReadBack(const std::shared_ptr<zk::Context>& context, const zk::Texture& texture,
                                                    int width, int height);
}

namespace {

// Builds a single click at (5, 5) without a drag, with the component as both target and
// originator. The tests hand it straight to the mouse handlers, so neither the real pointer nor
// the message loop takes part.
juce::MouseEvent mouseEvent(juce::Component& component)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 0.0f, 0.0f, 0.0f,
                            0.0f, 0.0f, &component, &component, now, { 5.0f, 5.0f }, now, 1, false);
}

// Each case replays its steps on a new component and compares the cursor after each one. In the
// first case entering hides it, three clicks show, hide and show it, leaving keeps it shown, and a
// second entry hides it again. The steps and hidden lists must have the same length, as one index
// reads both.
TEST(OpenGLComponentTest, ClicksToggleTheCursorAndLeavingRestoresIt)
{
    juce::ScopedJuceInitialiser_GUI juce;
    enum Step { Enter, Down, Exit };
    const struct
    {
        const char* name;
        bool hides;
        std::vector<Step> steps;
        std::vector<bool> hidden; // the cursor after each step
    } cases[] = {
        { "hiding", true, { Enter, Down, Down, Down, Exit, Enter, Exit }, { true, false, true, false, false, true, false } },
        { "clicks then leaves hidden", true, { Enter, Exit }, { true, false } },
        { "not hiding", false, { Enter, Down, Down, Exit }, { false, false, false, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        qn::OpenGLComponent component;
        component.setHidesCursorOnClick(c.hides);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto e = mouseEvent(component);
            switch (c.steps[i])
            {
            case Enter: component.mouseEnter(e); break;
            case Down: component.mouseDown(e); break;
            case Exit: component.mouseExit(e); break;
            }
            // The cursor is the one set on the component, so no window is needed.
            const bool hidden = component.getMouseCursor() == juce::MouseCursor::NoCursor;
            EXPECT_EQ(hidden, c.hidden[i]) << "step " << i;
            // A cursor that is not hidden must be the normal one, which rules out a third shape
            // left behind by a step.
            EXPECT_TRUE(hidden || component.getMouseCursor() == juce::MouseCursor::NormalCursor) << "step " << i;
        }
    }
}

// A GLX primary context, and a top-level window at a fixed place that holds the component.
class OpenGLComponentWindowTest : public ::testing::Test
{
public:
    // The platform has to be GLX before the root is set up, which initGLXRoot sees to. The
    // component is added without being made visible, so a test decides when it shows.
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no DISPLAY: the component's GLX context needs an X server (the test script starts Xvfb)";
        tntest::ignoreXErrors();
        primary = qntest::initGLXRoot(*zk::Zenkit::create(0));
        ASSERT_NE(primary, nullptr) << "no GLX primary context";
        window.setOpaque(true);
        window.setBounds(100, 100, 200, 100);
        component.setBounds(0, 0, W, H);
        component.setName("canvas");
        window.addChildComponent(component);
    }
    // This also runs after a skipped or failed SetUp, when there may be no root; endGLXRoot checks
    // for that. The component's context is detached while its window and the library still exist,
    // and the fixture's hold on the primary context is dropped before the root shuts down.
    void TearDown() override
    {
        component.getOpenGLContext().detach();
        window.removeFromDesktop();
        primary.reset();
        qntest::endGLXRoot();
    }
    // A native context needs the window on the desktop, both components visible and a size that is
    // not empty. SetUp gives the size, this the rest.
    void show()
    {
        window.addToDesktop(0);
        window.setVisible(true);
        component.setVisible(true);
    }

    static constexpr int W = 128, H = 64;
    // Declared before the components, so that JUCE is started before they are constructed and shut
    // down after they are destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    std::shared_ptr<zk::Context> primary;
    juce::Component window;
    qn::OpenGLComponent component;
};

// Three cases each take away one condition for a native context, and the last meets them all. The
// raw context, the library context and the log line must agree in each case.
TEST_F(OpenGLComponentWindowTest, OnlyAShowingComponentGetsANativeContext)
{
    const struct
    {
        const char* name;
        std::function<void(OpenGLComponentWindowTest&)> arrange;
        bool native;
    } cases[] = {
        { "window not on the desktop", [](OpenGLComponentWindowTest&) {}, false },
        { "component hidden", [](OpenGLComponentWindowTest& t) { t.show(); t.component.setVisible(false); }, false },
        { "no size", [](OpenGLComponentWindowTest& t) { t.show(); t.component.setSize(0, 0); }, false },
        { "showing", [](OpenGLComponentWindowTest& t) { t.show(); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Back to the start for each case: off the desktop, detached, at full size and hidden.
        // Without this the context or the zero size of one case would reach the next.
        window.removeFromDesktop();
        component.getOpenGLContext().detach();
        component.setBounds(0, 0, W, H);
        component.setVisible(false);
        c.arrange(*this);
        // Capturing starts after the arrangement, so the lines searched below come from the init
        // call.
        zktest::LogCapture log;
        qn::initOpenGLComponent(component, 5);
        EXPECT_EQ(component.getOpenGLContext().getRawContext() != nullptr, c.native);
        EXPECT_EQ(component.getContext() != nullptr, c.native);
        EXPECT_EQ(log.containsText("OpenGLCanvas: New context is created"), c.native);
        EXPECT_EQ(log.containsText("OpenGLCanvas: No native context"), !c.native);
        if (c.native)
        {
            EXPECT_EQ(component.getContext()->getContextId(), 5u);
            // The library context wraps the component's own native context; it does not make a
            // second one.
            EXPECT_EQ(component.getContext()->getNativeContext(), component.getOpenGLContext().getRawContext());
        }
    }
}

// The second call finds a native context and keeps it, so the pointer stays the same and no new
// context is logged. The library context takes the new id all the same: 7 becomes 8.
TEST_F(OpenGLComponentWindowTest, AttachingAgainKeepsTheNativeContext)
{
    show();
    qn::initOpenGLComponent(component, 7);
    void* first = component.getOpenGLContext().getRawContext();
    ASSERT_NE(first, nullptr);
    zktest::LogCapture log;
    qn::initOpenGLComponent(component, 8);
    EXPECT_EQ(component.getOpenGLContext().getRawContext(), first);
    EXPECT_FALSE(log.containsText("OpenGLCanvas: New context is created"));
    ASSERT_NE(component.getContext(), nullptr);
    EXPECT_EQ(component.getContext()->getContextId(), 8u);
    // Detaching closes it: the library context goes with it.
    component.getOpenGLContext().detach();
    EXPECT_EQ(component.getContext(), nullptr);
}

TEST_F(OpenGLComponentWindowTest, PrimaryTextureDrawsThroughTheComponentsContext)
{
    show();
    qn::initOpenGLComponent(component, 3);
    const std::shared_ptr<zk::Context> own = component.getContext();
    ASSERT_NE(own, nullptr);

    // A 4 x 2 picture of distinct colours, made on the primary context.
    constexpr int PW = 4, PH = 2;
    // Red rises by 30 per pixel, so no two pixels are equal and a flipped or shifted picture is
    // noticed. Pixel 5, for example, is (160, 155, 200, 255).
    std::array<std::array<uint8_t, 4>, PW * PH> picture{};
    for (int i = 0; i < PW * PH; ++i)
        picture[size_t(i)] = { uint8_t(30 * i + 10), uint8_t(255 - 20 * i), uint8_t(i % 2 ? 200 : 40), 255 };
    zk::TextureRef texture = tntest::makeTexture(primary, picture[0].data(), PW, PH);
    ASSERT_TRUE(texture);

    // The texture was made on the primary context and is drawn on the component's, which works
    // only if the two share objects.
    const auto read = qntest::drawAndReadBack(own, *texture, W, H);
    // The size is checked before the loops index the result, so a failed draw ends the test here
    // instead of reading past the end.
    ASSERT_EQ(read.size(), size_t(W) * H) << "the component's context did not draw";
    // Rows come bottom up; the picture sits at the top left.
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x)
            EXPECT_EQ(read[size_t((H - 1 - y) * W + x)], picture[size_t(y * PW + x)]) << x << ", " << y;
    // Index 63 * 128 + 4 is the pixel at x 4 in the top row, the first one to the right of the
    // picture. Opaque black there shows that the picture is drawn at its own size and not
    // stretched.
    EXPECT_EQ(read[size_t((H - 1) * W + PW)], (std::array<uint8_t, 4>{ 0, 0, 0, 255 })) << "beside the picture";
    // Released on the context that made it, while the primary context is still alive.
    tntest::releaseTexture(primary, texture);
}

} // namespace
