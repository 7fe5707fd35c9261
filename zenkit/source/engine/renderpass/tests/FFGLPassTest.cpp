// The FFGL effect and mixer passes on real OpenGL with the test plug-ins: what they draw, how they
// pass parameters, sizes and XML on, and how their GL instance ends on other threads.

#include "FFGLHostTestSupport.h"

#include "ZKFFGLEffect.h"
#include "ZKFFGLMixer.h"
#include "core/threads/ZKCriticalSection.h"
#include "core/files/ZKFile.h"
#include "gfx/ZKGfxObjectManager.h"
#include "gfx/renderer/ZKContextEGL.h"
#include "gfx/texture/ZKTextureManager.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"
#include "renderpass/ffgl/platform/ZKOSXPluginInstance.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using zk::FFGLEffect;
using zk::FFGLMixer;
using zk::FFGLPluginInstance;
using zk::RenderPassPtr;
using zktest::FFGLHostTest;

using Rgba = std::array<uint8_t, 4>;

class FFGLPassTest : public FFGLHostTest
{
protected:
    std::unique_ptr<FFGLPluginInstance> plugin(const std::string& variant) const
    {
        return FFGLPluginInstance::load(zk::File(pluginPath(variant)));
    }

    // A size x size picture whose pixel (x, y), row 0 first, is colourAt(x, y).
    zk::TextureRef picture(int size) const
    {
        std::vector<Rgba> pixels;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                pixels.push_back(colourAt(x, y));
        return renderer->getTextureManager().textureFromData(pixels.data(), uint64_t(size), uint64_t(size), 4);
    }
    zk::TextureRef solid(int size, Rgba colour) const
    {
        const std::vector<Rgba> pixels(size_t(size) * size, colour);
        return renderer->getTextureManager().textureFromData(pixels.data(), uint64_t(size), uint64_t(size), 4);
    }
    // Distinct in every row and column, so a flip or a shift shows.
    static Rgba colourAt(int x, int y)
    {
        return { uint8_t(20 + 25 * x), uint8_t(30 + 25 * y), uint8_t(x < 4 ? 60 : 200), 255 };
    }
    // The logical rectangle of an RGBA8 texture, row 0 first.
    static std::vector<Rgba> readBack(const zk::TextureRef& texture)
    {
        std::vector<Rgba> out;
        const std::vector<uint8_t> all = texture->getPixels();
        const size_t stride = size_t(texture->getHardwareWidth()) * 4;
        for (uint64_t y = 0; y < texture->getHeight(); ++y)
            for (uint64_t x = 0; x < texture->getWidth(); ++x) {
                const uint8_t* p = all.data() + y * stride + x * 4;
                out.push_back({ p[0], p[1], p[2], p[3] });
            }
        return out;
    }
    static bool near(const Rgba& a, const Rgba& b, int tolerance = 1)
    {
        for (size_t i = 0; i < 4; ++i)
            if (std::abs(int(a[i]) - int(b[i])) > tolerance)
                return false;
        return true;
    }
};

TEST_F(FFGLPassTest, InversionKeepsTheOrientationWithOrWithoutTopLeftTextures)
{
    struct Case {
        const char* variant;
        bool flips;
    };
    const Case cases[] = { { "Invert", false }, { "InvertBottomLeft", true } };
    const int size = 8;
    const zk::TextureRef input = picture(size);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        RenderPassPtr pass(new FFGLEffect(nullptr, plugin(c.variant)));
        auto& effect = static_cast<FFGLEffect&>(*pass);
        EXPECT_EQ(effect.getPlugin().getAttachedPass(), pass.get());
        pass->setSize(size, size);
        pass->update(zk::TimeInfo(40.0));
        const zk::TextureRef output = pass->produceFrame(*renderer, input);
        ASSERT_TRUE(output);
        ASSERT_NE(output.get(), input.get()) << "the plug-in did not draw";
        EXPECT_EQ(effect.getPlugin().isFlippingTextures(), c.flips);
        const std::vector<Rgba> pixels = readBack(output);
        ASSERT_EQ(pixels.size(), size_t(size * size));
        int wrong = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const Rgba in = colourAt(x, y);
                const Rgba expected{ uint8_t(255 - in[0]), uint8_t(255 - in[1]), uint8_t(255 - in[2]), in[3] };
                if (!near(pixels[size_t(y) * size + x], expected))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        // The pass is the plug-in's: its name and identity.
        EXPECT_EQ(pass->getUniqueId(), effect.getPlugin().getUniqueId());
        EXPECT_EQ(pass->getName(), effect.getPlugin().getDisplayName());
        EXPECT_EQ(pass->getDescription(), "Inverts the colours of its input.");
        EXPECT_EQ(pass->getClassType(), "FFGLEffect");
        EXPECT_EQ(pass->getClassDisplayStr(), "FFGL Effect");
        EXPECT_TRUE(pass->requiresDepthBuffer());
        // Time reached the plug-in, first at the frame before its instance existed.
        EXPECT_TRUE(calls.calls(FF_SETTIME).empty());
        pass->update(zk::TimeInfo(80.0));
        pass->produceFrame(*renderer, input);
        ASSERT_EQ(calls.calls(FF_SETTIME).size(), 1u);
        EXPECT_EQ(calls.calls(FF_SETTIME)[0].real("time"), 80.0);
        calls.clear();
    }
}

TEST_F(FFGLPassTest, MixerShowsItsOwnOpacityForThePlugins)
{
    RenderPassPtr pass(new FFGLMixer(nullptr, plugin("Mixer")));
    auto& mixer = static_cast<FFGLMixer&>(*pass);
    const std::shared_ptr<zk::ParamContainer> own = mixer.getPlugin().getParams();
    const auto plugOpacity = std::dynamic_pointer_cast<zk::ParamRange>(own->getParamByName("Opacity", false));
    ASSERT_TRUE(plugOpacity);
    // The pass shows the plug-in's parameters after "Opacity", beside the mixer's own opacity.
    EXPECT_FALSE(pass->getParams()->containsParam(plugOpacity));
    EXPECT_TRUE(pass->getParams()->containsParam(own->getParamByName("Transition", false)));
    EXPECT_TRUE(pass->getParams()->containsParam(own->getParamByName("Softness", false)));
    EXPECT_TRUE(pass->getParams()->containsParam(mixer.getOpacityParam()));

    const int size = 8;
    const zk::TextureRef a = solid(size, { 200, 0, 0, 255 });
    const zk::TextureRef b = solid(size, { 0, 0, 240, 255 });
    pass->setSize(size, size);
    struct Case {
        double opacity;
        bool transition;
        Rgba expected; // the plug-in mixes a * (1 - t) + b * t; in transition mode t is a cut
    };
    const Case cases[] = {
        { 0.25, false, { 150, 0, 60, 255 } },
        { 0.75, false, { 50, 0, 180, 255 } },
        { 0.25, true, { 200, 0, 0, 255 } },
        { 0.75, true, { 0, 0, 240, 255 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.opacity) + (c.transition ? " in transition" : ""));
        mixer.getOpacityParam()->setValue(c.opacity, zk::ValueChangeInfo());
        mixer.enableTransitionMode(c.transition);
        const zk::TextureRef output = pass->produceFrame(*renderer, std::vector<zk::TextureRef>{ a, b });
        ASSERT_TRUE(output);
        EXPECT_NEAR(plugOpacity->getValue(), c.opacity, 1e-9);
        const std::vector<Rgba> pixels = readBack(output);
        EXPECT_TRUE(near(pixels[0], c.expected, 2)) << int(pixels[0][0]) << " " << int(pixels[0][2]);
        EXPECT_TRUE(near(pixels.back(), c.expected, 2));
    }
    EXPECT_EQ(pass->getClassType(), "FFGLMixer");
    EXPECT_EQ(pass->getClassDisplayStr(), "FFGL Mixer");
    // Both inputs went to the plug-in, flipped for it (it wants bottom-left textures).
    EXPECT_TRUE(mixer.getPlugin().isFlippingTextures());
    EXPECT_EQ(calls.calls(FF_PROCESSOPENGL).back().integer("inputs"), 2);
}

TEST_F(FFGLPassTest, ResizesBeforeARenderSendOneResize)
{
    RenderPassPtr pass(new FFGLEffect(nullptr, plugin("Invert")));
    const zk::TextureRef input = picture(8);
    pass->setSize(8, 8);
    ASSERT_TRUE(pass->produceFrame(*renderer, input));
    ASSERT_EQ(calls.calls(FF_INSTANTIATEGL).size(), 1u);
    EXPECT_EQ(calls.calls(FF_INSTANTIATEGL)[0].integer("w"), 8);
    calls.clear();

    pass->setSize(16, 8);
    pass->setSize(12, 6);
    const zk::TextureRef output = pass->produceFrame(*renderer, input);
    const auto resizes = calls.calls(FF_RESIZE);
    ASSERT_EQ(resizes.size(), 1u);
    EXPECT_EQ(resizes[0].integer("w"), 12);
    EXPECT_EQ(resizes[0].integer("h"), 6);
    ASSERT_TRUE(output);
    EXPECT_EQ(output->getWidth(), 12u);
    EXPECT_EQ(output->getHeight(), 6u);
    calls.clear();
    pass->produceFrame(*renderer, input);
    EXPECT_TRUE(calls.calls(FF_RESIZE).empty());
}

TEST_F(FFGLPassTest, AttachingIsRefusedTwiceAndWithoutInstance)
{
    RenderPassPtr first(new FFGLEffect(nullptr, plugin("Invert")));
    RenderPassPtr second(new FFGLEffect(nullptr, nullptr));
    auto& bound = static_cast<FFGLEffect&>(*first).getPlugin();
    const size_t params = first->getParams()->getNumParams();

    bound.attach(second.get());
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in attach(150): Cannot attach render pass to ffgl plugin, a "
                             "pass is already attached."));
    EXPECT_EQ(bound.getAttachedPass(), first.get());
    EXPECT_EQ(first->getParams()->getNumParams(), params);

    auto& empty = static_cast<FFGLEffect&>(*second).getPlugin();
    EXPECT_EQ(empty.getAttachedPass(), nullptr);
    empty.attach(first.get());
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in attach(149): Cannot attach render pass to ffgl plugin, no "
                             "plugin instance available."));
    EXPECT_FALSE(empty.init(*renderer, 8, 8));
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in init(103): Cannot init ffgl plugin when no plugin instance "
                             "is available."));
    // A pass without plug-in answers its base texts and renders nothing.
    EXPECT_EQ(second->getUniqueId(), "FFGLEffect");
    second->setSize(8, 8);
    const zk::TextureRef input = picture(8);
    EXPECT_EQ(second->produceFrame(*renderer, input).get(), input.get());

    // Detaching takes the plug-in's parameters out of the pass again.
    bound.detach();
    EXPECT_EQ(bound.getAttachedPass(), nullptr);
    EXPECT_EQ(first->getParams()->getNumParams(), params - bound.getParams()->getNumParams());
}

TEST_F(FFGLPassTest, XmlKeepsThePluginIdAndTheSameIdDoesNotReload)
{
    RenderPassPtr pass(new FFGLEffect(nullptr, plugin("Invert")));
    auto& effect = static_cast<FFGLEffect&>(*pass);
    const FFGLPluginInstance* loaded = effect.getPlugin().getPluginInstance();
    zk::XmlPool pool;
    zk::XmlNode* element = pass->writeState(pool, true);
    ASSERT_NE(element, nullptr);
    zk::XmlNode* child = element->first_node("FFGLPlugin");
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->first_attribute("uniqueId"), nullptr);
    EXPECT_EQ(std::string(child->first_attribute("uniqueId")->value()), "ZKIV");

    calls.clear();
    pass->readState(element, false);
    EXPECT_EQ(effect.getPlugin().getPluginInstance(), loaded);
    EXPECT_TRUE(calls.calls().empty());

    // Another id: without a render-pass manager no plug-in is found, and nothing changes.
    child->first_attribute("uniqueId")->value("ZKXX");
    pass->readState(element, false);
    EXPECT_EQ(effect.getPlugin().getPluginInstance(), loaded);

    child->remove_attribute(child->first_attribute("uniqueId"));
    pass->readState(element, false);
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in readStateDerived(316): Failed reading ffgl plugin id, "
                             "cannot instantiate plugin."));
    EXPECT_EQ(effect.getPlugin().getPluginInstance(), loaded);
}

TEST_F(FFGLPassTest, LoadingAnotherPluginMovesThePassOver)
{
    RenderPassPtr pass(new FFGLEffect(nullptr, plugin("InvertBottomLeft")));
    auto& effect = static_cast<FFGLEffect&>(*pass);
    const zk::TextureRef input = picture(8);
    pass->setSize(8, 8);
    ASSERT_TRUE(pass->produceFrame(*renderer, input));
    const auto oldParams = effect.getPlugin().getParams();

    EXPECT_FALSE(effect.getPlugin().load(zk::File(pluginPath("NoPlugMain"))));
    EXPECT_EQ(effect.getPlugin().getUniqueId(), "ZKIB");

    ASSERT_TRUE(effect.getPlugin().load(zk::File(pluginPath("Invert"))));
    EXPECT_EQ(effect.getPlugin().getUniqueId(), "ZKIV");
    EXPECT_EQ(effect.getPlugin().getAttachedPass(), pass.get());
    EXPECT_FALSE(pass->getParams()->containsParam(oldParams->getParam(0)));
    EXPECT_TRUE(pass->getParams()->containsParam(effect.getPlugin().getParams()->getParam(0)));
    // The old library went with its instance (its GL instance first).
    EXPECT_FALSE(zk::getLib(pluginPath("InvertBottomLeft")));
    EXPECT_EQ(calls.calls(FF_DEINSTANTIATEGL).size(), 1u);
    // The new plug-in gets its GL instance at the next frame and draws.
    const zk::TextureRef output = pass->produceFrame(*renderer, input);
    ASSERT_TRUE(output);
    EXPECT_NE(output.get(), input.get());
    EXPECT_FALSE(effect.getPlugin().isFlippingTextures());
}

// ---- ending on other threads ----------------------------------------------------------------

// An in-process plug-in whose GL instance notes where it ends: which native context was current
// and whether another thread could have taken the root's render lock meanwhile.
struct TeardownPlugin {
    static inline std::atomic<int> instances{ 0 };
    static inline std::atomic<void*> endedIn{ nullptr };
    static inline std::atomic<bool> lockWasFree{ true };
    static inline zk::CriticalSection* renderLock = nullptr;

    static FFMixed main(FFUInt32 code, FFMixed input, FFInstanceID id)
    {
        using zk::ffgl::fromPointer;
        using zk::ffgl::fromUInt;
        static PluginInfoStruct info{ 2, 1, { 'T', 'E', 'A', 'R' }, "Teardown", FF_EFFECT };
        static int instance = 0;
        switch (code) {
        case FF_INITIALISE_V2:
        case FF_DEINITIALISE:
        case FF_CONNECT:
        case FF_DISCONNECT:
        case FF_PROCESSOPENGL: return fromUInt(FF_SUCCESS);
        case FF_GETINFO: return fromPointer(&info);
        case FF_GETPLUGINCAPS: return fromUInt(input.UIntValue == FF_CAP_MAXIMUMINPUTFRAMES ? 1 : 0);
        case FF_INSTANTIATEGL: ++instances; return fromPointer(&instance);
        case FF_DEINSTANTIATEGL: {
            endedIn = eglGetCurrentContext();
            lockWasFree = std::async(std::launch::async, [] {
                              if (!renderLock->tryEnter())
                                  return false;
                              renderLock->exit();
                              return true;
                          }).get();
            --instances;
            return fromUInt(FF_SUCCESS);
        }
        default: return fromUInt(FF_FAIL);
        }
    }
};

TEST_F(FFGLPassTest, InstancesEndOnThePrimaryContextFromOtherThreads)
{
    TeardownPlugin::renderLock = &root->getRenderLock();
    void* primaryNative = primary->getNativeContext();

    // A binding dropped on a worker thread, with no GL context there: its GL instance ends on the
    // primary context, under the render lock.
    {
        auto binding = std::make_unique<zk::FFGLPlugin>(
            nullptr, std::make_unique<zktest::InProcessPluginInstance>(&TeardownPlugin::main));
        ASSERT_TRUE(binding->getPluginInstance()->load(""));
        ASSERT_TRUE(binding->init(*renderer, 8, 8));
        EXPECT_EQ(TeardownPlugin::instances, 1);
        selector.reset(); // the render thread lets go of the primary context
        std::thread([&] { binding.reset(); }).join();
        EXPECT_EQ(TeardownPlugin::instances, 0);
        EXPECT_EQ(TeardownPlugin::endedIn.load(), primaryNative);
        EXPECT_FALSE(TeardownPlugin::lockWasFree.load());
        selector.emplace(*primary);
    }

    // A pass dropped on a worker thread goes to the GPU-object manager: released on the render
    // tick, deleted on the message tick, where it hands its binding to the manager in turn; the
    // next render tick de-instantiates the plug-in with the render thread's context current.
    {
        RenderPassPtr pass(new FFGLEffect(nullptr, std::make_unique<zktest::InProcessPluginInstance>(&TeardownPlugin::main)));
        static_cast<FFGLEffect&>(*pass).getPlugin().getPluginInstance()->load("");
        pass->setSize(8, 8);
        pass->produceFrame(*renderer, picture(8));
        EXPECT_EQ(TeardownPlugin::instances, 1);
        TeardownPlugin::endedIn = nullptr;
        std::thread([&] { pass.reset(); }).join();
        EXPECT_EQ(TeardownPlugin::instances, 1);
        root->executeRenderTask();
        EXPECT_TRUE(root->executeMessageTask());
        EXPECT_EQ(TeardownPlugin::instances, 1);
        root->executeRenderTask();
        EXPECT_EQ(TeardownPlugin::instances, 0);
        EXPECT_EQ(TeardownPlugin::endedIn.load(), primaryNative);
        EXPECT_TRUE(root->executeMessageTask());
    }
}

} // namespace
