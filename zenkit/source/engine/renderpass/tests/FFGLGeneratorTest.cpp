// The FFGL generator pass on real OpenGL with the test generators: the same upright picture from
// a plug-in drawing top-down and one drawing bottom-up, identity from the plug-in or the class,
// state with the plug-in's element last, and straight-alpha output.

#include "FFGLHostTestSupport.h"

#include "core/files/ZKFile.h"
#include "gfx/effectlibrary/ZKFFGLGenerator.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamRange.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using zk::FFGLGenerator;
using zk::FFGLPluginInstance;
using zk::RenderPassPtr;
using zktest::FFGLHostTest;

using Rgba = std::array<uint8_t, 4>;

class FFGLGeneratorTest : public FFGLHostTest
{
protected:
    // Loads a fresh plug-in instance for each pass and hands it over, so the pass owns it and
    // tests do not share plug-in state. Afterwards the instance is reached through getPlugin().
    RenderPassPtr generator(const std::string& variant) const
    {
        return RenderPassPtr(new FFGLGenerator(nullptr, FFGLPluginInstance::load(zk::File(pluginPath(variant)))));
    }

    // Pixels of the logical area that differ from the test generators' quadrants (red top left,
    // green top right, blue bottom left, white bottom right; row 0 the top) scaled by the level.
    static int wrongQuadrants(const zk::TextureRef& texture, float level)
    {
        const std::vector<uint8_t> all = texture->getPixels();
        // Rows are as long as the hardware width, which can exceed the logical width. Stepping by
        // the logical width would slant the picture in that case.
        const size_t stride = size_t(texture->getHardwareWidth()) * 4;
        const int w = int(texture->getWidth()), h = int(texture->getHeight());
        // Rounds the level to a byte: 1.0 gives 255 and 0.5 gives 127.5 + 0.5 = 128. The
        // comparison below allows a difference of 1, so 127 passes as well.
        const uint8_t on = uint8_t(level * 255.0f + 0.5f);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Splits at whole pixels: for 10 x 6 the top is rows 0 to 2 and the left is
                // columns 0 to 4.
                const bool top = y < h / 2, left = x < w / 2;
                // The level scales the colours and leaves alpha at 255.
                const Rgba expected = top ? (left ? Rgba{ on, 0, 0, 255 } : Rgba{ 0, on, 0, 255 })
                                          : (left ? Rgba{ 0, 0, on, 255 } : Rgba{ on, on, on, 255 });
                const uint8_t* p = all.data() + size_t(y) * stride + size_t(x) * 4;
                for (size_t c = 0; c < 4; ++c)
                    if (std::abs(int(p[c]) - int(expected[c])) > 1) {
                        // Leaves the channel loop at the first mismatch, so a pixel counts once
                        // however many of its channels are wrong.
                        ++wrong;
                        break;
                    }
            }
        return wrong;
    }
};

TEST_F(FFGLGeneratorTest, BottomUpPluginsAreFlippedUpright)
{
    // The 10 x 6 row has unequal sides, so an exchanged width and height would show, which 8 x 8
    // cannot reveal.
    const struct {
        const char* variant;
        bool bottomUp;
        int width, height;
    } cases[] = {
        { "Generator", false, 8, 8 },
        { "GeneratorBottomUp", true, 8, 8 },
        { "GeneratorBottomUp", true, 10, 6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " " + std::to_string(c.width) + " x " + std::to_string(c.height));
        RenderPassPtr pass = generator(c.variant);
        auto& gen = static_cast<FFGLGenerator&>(*pass);
        EXPECT_EQ(gen.getPlugin().getAttachedPass(), pass.get());
        pass->setSize(c.width, c.height);
        pass->update(zk::TimeInfo(1.0));
        // The second frame repeats the first, to catch a flip that is undone or applied twice once
        // the pass has been set up.
        for (int frame = 0; frame < 2; ++frame) {
            // A generator has no inputs. Naming the vector type selects the overload that takes a
            // list and not the one for a single texture.
            const zk::TextureRef output = pass->produceFrame(*renderer, std::vector<zk::TextureRef>{});
            ASSERT_TRUE(output) << "frame " << frame;
            EXPECT_EQ(gen.getPlugin().isFlippingTextures(), c.bottomUp);
            // wrongQuadrants measures with the texture's own size, so a picture of the wrong size
            // could still count 0. The size is therefore settled first.
            ASSERT_EQ(output->getWidth(), uint64_t(c.width));
            ASSERT_EQ(output->getHeight(), uint64_t(c.height));
            EXPECT_EQ(wrongQuadrants(output, 1.0f), 0) << "frame " << frame;
        }
        // Straight alpha for every FFGL generator; the GL instance wants a depth buffer.
        EXPECT_FALSE(gen.isPremultiplied());
        EXPECT_TRUE(pass->requiresDepthBuffer());
        EXPECT_EQ(pass->getUniqueId(), gen.getPlugin().getUniqueId());
        EXPECT_EQ(pass->getDisplayName(), gen.getPlugin().getDisplayName());
        EXPECT_FALSE(gen.getPluginFile().getFullPath().empty());
        pass->release();
    }
}

TEST_F(FFGLGeneratorTest, WithoutAPluginTheClassAnswersAndNothingRenders)
{
    // The second null stands where the plug-in instance would go, so the identity answers below
    // come from the class.
    RenderPassPtr pass(new FFGLGenerator(nullptr, nullptr));
    auto& gen = static_cast<FFGLGenerator&>(*pass);
    EXPECT_EQ(pass->getUniqueId(), "FFGLGenerator");
    EXPECT_EQ(pass->getDisplayName(), "FFGL Generator");
    EXPECT_EQ(pass->getClassType(), "FFGLGenerator");
    EXPECT_EQ(pass->getDescription(), "");
    EXPECT_TRUE(gen.getPluginFile().getFullPath().empty());
    EXPECT_FALSE(gen.isPremultiplied());
    pass->setAltName("Sky");
    // An alternative name takes precedence over the class's display name.
    EXPECT_EQ(pass->getDisplayName(), "Sky");

    pass->setSize(8, 8);
    // Rendering is refused before init has been tried, and init then fails with a logged error.
    // Asking for a frame gives an empty reference and does not throw.
    EXPECT_FALSE(pass->render(*renderer));
    EXPECT_FALSE(pass->init(*renderer));
    EXPECT_TRUE(log.contains("  ERROR: Escaped from error in init(103): Cannot init ffgl plugin when no plugin instance "
                             "is available."));
    EXPECT_FALSE(pass->produceFrame(*renderer, std::vector<zk::TextureRef>{}));
}

// The plug-in's element is the generator element's last child; reading the state back restores
// the plug-in's parameters, which then reach its drawing.
TEST_F(FFGLGeneratorTest, StateKeepsThePluginLastAndRestoresItsParameters)
{
    RenderPassPtr pass = generator("GeneratorBottomUp");
    auto& gen = static_cast<FFGLGenerator&>(*pass);
    auto* level = dynamic_cast<zk::ParamRange*>(gen.getPlugin().getParams()->getParam(size_t(0)).get());
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->getName(), "Level");
    // Set before the state is written, so 0.5 is the value the element holds.
    level->setValue(0.5, zk::ValueChangeInfo());

    zk::XmlPool pool;
    zk::XmlNode* element = pass->writeState(pool, true);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(element->last_node(), nullptr);
    EXPECT_EQ(std::string(element->last_node()->name()), "FFGLPlugin");
    ASSERT_NE(element->last_node()->first_attribute("uniqueId"), nullptr);
    EXPECT_EQ(std::string(element->last_node()->first_attribute("uniqueId")->value()), "ZKGB");
    ASSERT_NE(element->first_attribute("baseType"), nullptr);
    EXPECT_EQ(std::string(element->first_attribute("baseType")->value()), "Generator");

    // Moves the parameter away from the stored value. Without this, the check after readState
    // would pass even if nothing were read.
    level->setValue(1.0, zk::ValueChangeInfo());
    pass->readState(element, false);
    // Reads through the pointer taken at the start, so the state must be put into the existing
    // parameter and not into a new one.
    EXPECT_NEAR(level->getValue(), 0.5, 1e-6);
    pass->setSize(8, 8);
    const zk::TextureRef output = pass->produceFrame(*renderer, std::vector<zk::TextureRef>{});
    ASSERT_TRUE(output);
    // Drawn after the restore: the coloured channels must be near 128, which shows that the value
    // reached the plug-in and not just the parameter.
    EXPECT_EQ(wrongQuadrants(output, 0.5f), 0);
    pass->release();
}

} // namespace
