// The virtual output device: made from its element or refused with a warning, its state, its
// description, its listeners, and frames rendered into its texture on the headless GL.
#include "core/ZKZenkit.h"
#include "core/tests/LogCapture.h"
#include "core/text/ZKHash.h"
#include "core/xml/ZKXmlUtils.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"
#include "gfx/texture/ZKTexture.h"
#include "gfx/texture/ZKTextureFormat.h"
#include "qn/output/QNOutputDeviceDescription.h"
#include "qn/output/QNOutputDeviceManager.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"
#include "qn/shell/QNVirtualOutputDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Counts the two notifications separately, so a test can tell a change from a close. The device it
// listens to is not kept.
class Heard : public qn::OutputDeviceListener
{
public:
    void outputDeviceChanged(qn::OutputDevice&) override { ++changed; }
    void outputDeviceClosed(qn::OutputDevice&) override { ++closed; }
    int changed = 0;
    int closed = 0;
};

const char* const badNode = "WARNING: createDeviceFromXmlNode: Cannot create virtual output device from a 'X' node.";
const char* const noSize = "WARNING: createDeviceFromXmlNode: Cannot create device without 'width' and 'height' attributes.";
// Only the start of the message, since the rest names the size. The test compares by prefix for
// this reason.
const char* const badSize = "WARNING: createDeviceFromXmlNode: Cannot create device of";

// Three checks follow one another: the element's name, whether both sizes parse as int, and
// whether both are positive. 2147483648 is one more than an int holds and fails the second check,
// while -2147483648 still fits and gets as far as the third. A refusal gives no device and exactly
// one warning; a device is made without any.
TEST(VirtualOutputDeviceTest, DevicesFromElements)
{
    const struct
    {
        const char* xml;
        int width, height; // 0: no device
        const char* warning;
    } cases[] = {
        { R"(<OutputDeviceVirtual width="1920" height="1080"/>)", 1920, 1080, nullptr },
        { R"(<OutputDeviceVirtual width="1" height="1"/>)", 1, 1, nullptr },
        { R"(<X width="1920" height="1080"/>)", 0, 0, badNode },
        { R"(<OutputDeviceVirtual width="1920"/>)", 0, 0, noSize },
        { R"(<OutputDeviceVirtual height="1080"/>)", 0, 0, noSize },
        { R"(<OutputDeviceVirtual width="wide" height="1080"/>)", 0, 0, noSize },
        { R"(<OutputDeviceVirtual width="1920px" height="1080"/>)", 0, 0, noSize },
        { R"(<OutputDeviceVirtual width="" height="1080"/>)", 0, 0, noSize },
        { R"(<OutputDeviceVirtual width="1920.5" height="1080"/>)", 0, 0, noSize },
        { R"(<OutputDeviceVirtual width="2147483648" height="1080"/>)", 0, 0, noSize },
        { R"(<OutputDeviceVirtual width="1920" height="99999999999999999999"/>)", 0, 0, noSize },
        { R"(<OutputDeviceVirtual width="-1920" height="1080"/>)", 0, 0, badSize },
        { R"(<OutputDeviceVirtual width="1920" height="0"/>)", 0, 0, badSize },
        { R"(<OutputDeviceVirtual width="-2147483648" height="-1"/>)", 0, 0, badSize },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xml);
        zktest::LogCapture log;
        // The document owns its nodes, so it is kept for as long as the element is in use.
        const zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(c.xml, true);
        ASSERT_TRUE(document && document->first_node());
        const auto device = qn::VirtualOutputDevice::createDeviceFromXmlNode(*document->first_node());
        if (c.width == 0)
        {
            EXPECT_EQ(device, nullptr);
            ASSERT_EQ(log.lines().size(), 1u);
            // A search for the last match at or before position 0 finds the text only at the very
            // start, so this is a test for a prefix.
            EXPECT_EQ(log.lines()[0].rfind(c.warning, 0), 0u) << log.lines()[0];
            continue;
        }
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(device->getName(), "Virtual");
        // The id is the type's name followed by the device's own: Virtual and Virtual here,
        // Virtual and Stage in the state test.
        EXPECT_EQ(device->getDeviceId(), "VirtualVirtual");
        EXPECT_EQ(device->getIdHash(), zk::hashFromString("VirtualVirtual"));
        EXPECT_EQ(device->getTypeNodeName(), "OutputDeviceVirtual");
        EXPECT_EQ(device->getTypeDisplayName(), "Virtual Output");
        EXPECT_EQ(device->getWidth(), c.width);
        EXPECT_EQ(device->getHeight(), c.height);
        EXPECT_TRUE(device->isAvailable());
        EXPECT_FALSE(device->hasOpaqueBackground());
        EXPECT_EQ(device->getRenderer(), nullptr);
    }
}

// The manager knows the type only after registerType. Enumerating then gives one description whose
// parameters hold the size passed in, 1024 x 768, and an element is turned into a device by its
// node name.
TEST(VirtualOutputDeviceTest, RegisteredTypeDescribesAndMakesTheDevice)
{
    zk::CriticalSection renderLock;
    qn::OutputDeviceManager manager(renderLock);
    qn::VirtualOutputDevice::registerType(manager);
    qn::OutputDeviceDescriptions list;
    manager.enumerateDevices(list, 1024, 768);
    // Checked before the first entry is used, as an empty list has none.
    ASSERT_EQ(list.size(), 1u);
    const auto& d = *list[0];
    EXPECT_EQ(d.getNodeName(), "OutputDeviceVirtual");
    EXPECT_EQ(d.getDisplayName(), "Virtual Output");
    EXPECT_EQ(d.getTypeId(), zk::hashFromString("Virtual"));
    EXPECT_EQ(qn::VirtualOutputDevice::getTypeId(), zk::hashFromString("Virtual"));
    EXPECT_EQ(d.getFlags(), 0);
    EXPECT_TRUE(d.isEnabled());
    EXPECT_FALSE(d.getIcon().isValid());
    ASSERT_NE(d.getParams(), nullptr);
    EXPECT_EQ(std::string(d.getParams()->name()), "OuputDevice");
    // A missing attribute reads as 0 and fails the comparison, instead of an empty optional being
    // used.
    EXPECT_EQ(zk::readFirstAttribute<int>(d.getParams(), "width").value_or(0), 1024);
    EXPECT_EQ(zk::readFirstAttribute<int>(d.getParams(), "height").value_or(0), 768);

    // Through the registry, an element of the type's name makes a device of that size.
    const zk::XmlDocumentPtr document =
        zk::XmlUtils::loadXmlFromString(R"(<OutputDeviceVirtual width="640" height="480"/>)", true);
    ASSERT_TRUE(document && document->first_node());
    const auto device = manager.createDeviceFromXmlNode(*document->first_node());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getWidth(), 640);
    EXPECT_EQ(device->getHeight(), 480);
}

// Follows one state from a device through an element and text into another device, then feeds in
// elements with unusable and out-of-range sizes. The steps build on each other: read keeps 1280 x
// 720 from the first element down to the preallocation check.
TEST(VirtualOutputDeviceTest, StateRoundTrips)
{
    qn::VirtualOutputDevice written("Stage", 1280, 720);
    EXPECT_EQ(written.getDeviceId(), "VirtualStage");
    // Declared before the element and alive to the end of the test, because the element is made
    // from it.
    zk::XmlPool pool;
    zk::XmlNode* element = written.writeState(pool, false);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(std::string(element->name()), "OutputDeviceVirtual");
    // Read as a number, so the way the size is written out, with or without decimals, makes no
    // difference.
    EXPECT_EQ(zk::readFirstAttribute<double>(element, "width").value_or(0.0), 1280.0);
    EXPECT_EQ(zk::readFirstAttribute<double>(element, "height").value_or(0.0), 720.0);

    // Read back into a device of another size and name, through text as a saved file has it.
    const std::string text = zk::XmlUtils::writeXmlToString(element);
    const zk::XmlDocumentPtr document = zk::XmlUtils::loadXmlFromString(text, true);
    ASSERT_TRUE(document && document->first_node()) << text;
    // The size and the name both differ from the written ones, so values that match afterwards
    // must have come from the element.
    qn::VirtualOutputDevice read("Other", 64, 32);
    read.readState(document->first_node(), false);
    EXPECT_EQ(read.getWidth(), 1280);
    EXPECT_EQ(read.getHeight(), 720);
    EXPECT_EQ(read.getDeviceId(), "VirtualStage");

    // Sizes that are not numbers leave it as it is; the name change moves the id along.
    const zk::XmlDocumentPtr bad = zk::XmlUtils::loadXmlFromString(
        R"(<OutputDeviceVirtual width="much" height="1e999"/>)", true);
    ASSERT_TRUE(bad && bad->first_node());
    // Neither value is usable: the first is a word and the second is too large for a double.
    read.readState(bad->first_node(), false);
    EXPECT_EQ(read.getWidth(), 1280);
    EXPECT_EQ(read.getHeight(), 720);
    // A size beyond the parameters' range is held at its end, as one made in place would be.
    const zk::XmlDocumentPtr tall = zk::XmlUtils::loadXmlFromString(
        R"(<OutputDeviceVirtual width="0" height="72000.000000"/>)", true);
    ASSERT_TRUE(tall && tall->first_node());
    qn::VirtualOutputDevice held("Held", 64, 32);
    // Reading state is more lenient than creating a device: a width of 0 is raised to 1 here,
    // while createDeviceFromXmlNode refuses a size of 0. The height of 72000 comes down to the
    // largest texture size.
    held.readState(tall->first_node(), false);
    EXPECT_EQ(held.getWidth(), 1);
    EXPECT_EQ(held.getHeight(), zk::GfxInfo::ZK_MAX_TEXTURE_SIZE);
    // The id and its hash are both derived from the name, so both must follow it.
    read.setName("Booth");
    EXPECT_EQ(read.getDeviceId(), "VirtualBooth");
    EXPECT_EQ(read.getIdHash(), zk::hashFromString("VirtualBooth"));

    // Two textures of the device's size in the default colour format get ready ahead.
    const auto config = read.getPreallocationConfig();
    // Stops on another count, since the loop asks for both entries by index.
    ASSERT_EQ(config.getNumTextureConfigs(), 2);
    for (int i = 0; i < 2; ++i)
    {
        const zk::TextureConfig& t = config.getTextureConfig(i);
        EXPECT_EQ(t.width, 1280u);
        EXPECT_EQ(t.height, 720u);
        EXPECT_TRUE(t.format == *zk::DEFAULT_COLOR_FMT);
    }
}

// A root with its primary context on EGL's surfaceless platform, current on the test's thread,
// and the application's colour format.
class VirtualOutputRenderTest : public ::testing::Test
{
protected:
    // The selector makes the primary context current, so it has to come before the GL calls. The
    // vertex array is bound because a core profile context does not draw without one.
    void SetUp() override
    {
        root = zk::Zenkit::create(0);
        ASSERT_TRUE(root->setup());
        ASSERT_TRUE(root->init(nullptr)) << "no OpenGL context from EGL's surfaceless platform";
        selector.emplace(root->getContextManager()->getPrimaryContext());
        ASSERT_TRUE(selector->isContextUsable());
        root->setDefaultColorFormat(zk::Texture::RGBA16I);
        renderer = root->getPrimaryRenderer();
        ASSERT_NE(renderer, nullptr);
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
    }
    // The vertex array is deleted while the context is still current, and the selector is gone
    // before the root shuts down. The handle and the root are tested first because this also runs
    // when SetUp stopped early. The default colour format is global, so it is set back for the
    // tests that follow.
    void TearDown() override
    {
        if (vertexArray != 0)
            glDeleteVertexArrays(1, &vertexArray);
        selector.reset();
        if (root)
        {
            root->release();
            root->shutdown();
        }
        zk::Zenkit::deleteInstance();
        zk::DEFAULT_COLOR_FMT = &zk::Texture::RGBA8;
    }

    // One frame cleared to the colour; false when the device could not begin it.
    bool renderFrame(qn::VirtualOutputDevice& device, float r, float g, float b, float a)
    {
        // A frame that could not begin is not ended either; the two calls belong together as a
        // pair.
        if (!device.beginRender(*renderer))
            return false;
        zk::gfx::clear(r, g, b, a, false);
        device.endRender(*renderer);
        return true;
    }

    // The texture's first pixel as 16-bit RGBA.
    static std::vector<uint16_t> firstPixel(zk::Texture& texture)
    {
        // Four channels of 16 bits make 8 bytes. A shorter read leaves four zeros, which match
        // none of the colours drawn here. The copy avoids reading 16-bit values through a byte
        // pointer.
        const std::vector<uint8_t> bytes = texture.getPixels();
        std::vector<uint16_t> rgba(4, 0);
        if (bytes.size() >= 8)
            std::memcpy(rgba.data(), bytes.data(), 8);
        return rgba;
    }

    zk::Zenkit* root = nullptr;
    std::optional<zk::ScopedContextSelector> selector;
    zk::Renderer* renderer = nullptr;
    GLuint vertexArray = 0;
};

// Draws into a device whose size is set before each frame. The second frame keeps the size and the
// third goes from 320 x 180 to 64 x 48, so the texture has to follow the parameters.
TEST_F(VirtualOutputRenderTest, FramesLandInTheOutputTexture)
{
    qn::VirtualOutputDevice device("Virtual", 320, 180);
    // There is no texture until a frame has been rendered.
    EXPECT_FALSE(device.getOutputTexture());

    const struct
    {
        int width, height;
        float r, g, b, a;
    } frames[] = {
        { 320, 180, 1.0f, 0.0f, 0.0f, 1.0f },
        { 320, 180, 0.0f, 0.0f, 1.0f, 0.0f }, // a transparent frame stays transparent
        { 64, 48, 0.0f, 1.0f, 0.0f, 1.0f },
    };
    for (const auto& f : frames)
    {
        SCOPED_TRACE(testing::Message() << f.width << "x" << f.height);
        auto params = device.getParams();
        // Parameter 0 is the width and parameter 1 the height; the other tests rely on the same
        // order.
        std::dynamic_pointer_cast<zk::ParamRange>(params->getParam(0))->setValue(f.width, zk::ValueChangeInfo());
        std::dynamic_pointer_cast<zk::ParamRange>(params->getParam(1))->setValue(f.height, zk::ValueChangeInfo());
        ASSERT_TRUE(renderFrame(device, f.r, f.g, f.b, f.a));
        const zk::TextureRef texture = device.getOutputTexture();
        ASSERT_TRUE(texture);
        EXPECT_EQ(texture->getWidth(), uint64_t(f.width));
        EXPECT_EQ(texture->getHeight(), uint64_t(f.height));
        EXPECT_TRUE(texture->getFormat() == zk::Texture::RGBA16I) << "the default colour format set by the application";
        const auto p = firstPixel(*texture);
        // The colours are just 0 and 1, which become exactly 0 and 65535, so no rounding tolerance
        // is needed. The transparent blue frame reads (0, 0, 65535, 0).
        EXPECT_EQ(p, (std::vector<uint16_t>{ uint16_t(f.r * 65535), uint16_t(f.g * 65535), uint16_t(f.b * 65535),
                                              uint16_t(f.a * 65535) }));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    // Each beginRender that pushed a target was matched by an endRender that took it off.
    EXPECT_EQ(renderer->getNumPushedRenderTargets(), 0u);
}

// Asks for a width one beyond what the GL takes, so beginRender has to fail. The earlier texture
// must stay as the output, no render target may be left pushed, and the device must work again
// once the size is usable.
TEST_F(VirtualOutputRenderTest, RefusedTargetKeepsThePreviousFrame)
{
    qn::VirtualOutputDevice device("Virtual", 32, 32);
    ASSERT_TRUE(renderFrame(device, 1.0f, 1.0f, 0.0f, 1.0f));
    const zk::TextureRef good = device.getOutputTexture();
    ASSERT_TRUE(good);

    GLint glMax = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &glMax);
    ASSERT_GT(glMax, 0);
    auto width = std::dynamic_pointer_cast<zk::ParamRange>(device.getParams()->getParam(0));
    ASSERT_NE(width, nullptr);
    // The end of the range is moved first; otherwise the value would be held at the old maximum
    // and the GL limit might not be reached.
    width->setMaxValue(double(glMax) + 1.0, false);
    width->setValue(double(glMax) + 1.0, zk::ValueChangeInfo());
    // Makes sure that the width really is past the limit, so that the refusal below has the cause
    // this test is about.
    ASSERT_EQ(device.getWidth(), glMax + 1);
    EXPECT_FALSE(device.beginRender(*renderer));
    EXPECT_EQ(device.getOutputTexture(), good);
    EXPECT_EQ(renderer->getNumPushedRenderTargets(), 0u);

    // Back at a size the GL takes, frames come again.
    width->setValue(16.0, zk::ValueChangeInfo());
    ASSERT_TRUE(renderFrame(device, 0.0f, 1.0f, 1.0f, 1.0f));
    // The earlier texture is still held by good, so a different one here means that a new target
    // was made for the 16 pixel width.
    EXPECT_NE(device.getOutputTexture(), good);
    EXPECT_EQ(device.getOutputTexture()->getWidth(), 16u);
}

// The expected count is the running total: 1 after the width, 2 after the height, and still 2 when
// the height is set to the 64 it already has. Rendering a frame and closing the device add nothing
// to either count.
TEST_F(VirtualOutputRenderTest, ListenersHearChangesButNotClose)
{
    qn::VirtualOutputDevice device("Virtual", 32, 32);
    Heard heard;
    device.addListener(heard, false);
    auto params = device.getParams();
    const struct
    {
        size_t param;
        double value;
        int changes; // heard in all, after this step
    } steps[] = {
        { 0, 48.0, 1 },
        { 1, 64.0, 2 },
        { 1, 64.0, 2 }, // unchanged: nothing to tell
    };
    for (const auto& s : steps)
    {
        std::dynamic_pointer_cast<zk::ParamRange>(params->getParam(s.param))->setValue(s.value, zk::ValueChangeInfo());
        EXPECT_EQ(heard.changed, s.changes);
    }
    ASSERT_TRUE(renderFrame(device, 1.0f, 0.0f, 0.0f, 1.0f));
    ASSERT_TRUE(device.getOutputTexture());
    // Closing drops the output texture, and the listener hears of neither a change nor a close.
    device.close();
    EXPECT_FALSE(device.getOutputTexture());
    EXPECT_EQ(heard.changed, 2);
    EXPECT_EQ(heard.closed, 0);
    // The listener is declared after the device and so is destroyed before it. It is taken off
    // first, so the device does not keep a listener that no longer exists.
    device.removeListener(heard);
}

} // namespace
