/*
 * Compares what TransformEffect draws with pixels worked out from its input, then checks when it
 * draws at all, how it sizes itself and what survives a trip through XML. Scales and pre-scales
 * are percentages, so 100 changes nothing, and positions and anchors count pixels here. The
 * drawing tests take one pass through a table of cases, with reset between them, so a setting that
 * lingers shows up in the next case. draw calls render directly, while the other tests use
 * produceFrame, which may hand back the input itself. The last test changes parameters from a
 * second thread during drawing.
 */
#include "affector/ZKAffectableGroup.h"
#include "affector/context/ZKAffectorContext.h"
#include "effectlibrary/effects/ZKTransformEffect.h"
#include "gfx/renderer/ZKContext.h"
#include "params/xml/ZKXmlStates.h"
#include "renderpass/tests/PassTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zk;
using zktest::Image;
using zktest::Rgba;

// The tables rely on 64: it splits into four bands of 16 columns, and half scale leaves a 32 pixel
// picture with a border of exactly 16.
constexpr int SIZE = 64;
// Expected wherever the moved or shrunken picture leaves the frame uncovered.
const Rgba transparent{ 0, 0, 0, 0 };

// Serves the range parameters only. The flips and pre-scales are of other types and are set
// directly.
void set(const std::shared_ptr<ParamRange>& param, double value)
{
    param->setValue(value, ValueChangeInfo());
}

// Has to cover every parameter that a table case changes, or that case would leak into the ones
// after it.
void reset(TransformEffect& t)
{
    for (const auto& p : { t.getPositionX(), t.getPositionY(), t.getScale(), t.getScaleW(), t.getScaleH(),
                           t.getRotationX(), t.getRotationY(), t.getRotationZ(), t.getAnchorX(), t.getAnchorY(),
                           t.getAnchorZ() })
        p->resetToDefault(ValueChangeInfo());
    // The flips and pre-scales are given their neutral values outright: full size and not
    // mirrored.
    t.getPreScaleW()->setValue(100.0f, ValueChangeInfo());
    t.getPreScaleH()->setValue(100.0f, ValueChangeInfo());
    t.getFlipHorizontal()->setValue(false, ValueChangeInfo());
    t.getFlipVertical()->setValue(false, ValueChangeInfo());
}

// Four vertical bands of 16 columns: red, green, blue, white.
Image bands()
{
    Image image{ SIZE, SIZE, {} };
    // The index x / 16 gives 0 for columns 0 to 15 and 3 for 48 to 63, so it stays inside the
    // array only while SIZE is 64.
    const Rgba colours[4] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 }, { 255, 255, 255, 255 } };
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x)
            image.pixels.push_back(colours[x / 16]);
    return image;
}

// Row y of the image sampled with linear filtering at horizontal texel coordinate u (texel i's
// centre at i + 0.5), clamped to the edge.
Rgba sampleRow(const Image& image, double u, int y)
{
    // Taking off the half turns a coordinate into a distance from the first texel's centre. On the
    // bands u = 16.25 gives t = 15.75: texel 15 (red) weighs a quarter and texel 16 (green) three
    // quarters, which rounds to 64, 191, 0, 255.
    const double t = std::clamp(u - 0.5, 0.0, double(image.width - 1));
    const int i0 = int(std::floor(t));
    // At the right edge t is width - 1, where the next texel would lie outside the row; both
    // indices then name the last one and f is 0.
    const int i1 = std::min(i0 + 1, image.width - 1);
    const double f = t - i0;
    Rgba out{};
    for (size_t c = 0; c < 4; ++c)
        out[c] = uint8_t(std::lround((1.0 - f) * image.at(i0, y)[c] + f * image.at(i1, y)[c]));
    return out;
}

class TransformEffectTest : public zktest::PassFixture
{
protected:
    // Renders even what needsToBeRendered would skip, to see the drawing itself.
    Image draw(TransformEffect& transform, const TextureRef& input)
    {
        // Set by hand because render is called without produceFrame.
        transform.setInput(0, input);
        EXPECT_TRUE(transform.render(renderer()));
        // Lets go of the input so that the pass does not hold it between cases; the output stays
        // and can still be read.
        transform.setInput(0, TextureRef());
        return readBack(transform.getOutput());
    }
};

// Every output pixel against the input pixel the transform should have taken it from (row 0 is
// the texture's first row; rows grow upwards in the frame).
TEST_F(TransformEffectTest, DrawsTheInputMovedScaledRotatedAndFlipped)
{
    // The expected functions in the table refer to these images by reference, so both must outlive
    // it.
    const Image quads = quadrants(SIZE);
    const Image stripes = bands();
    const TextureRef quadsTexture = upload(quads);
    const TextureRef stripesTexture = upload(stripes);
    using Source = std::function<Rgba(int x, int y)>;
    // Positions outside the input give all zeros, the same value as transparent.
    auto from = [](const Image& image, int x, int y) { return x < 0 || y < 0 || x >= SIZE || y >= SIZE ? Rgba{} : image.at(x, y); };

    const struct
    {
        const char* name;
        std::function<void(TransformEffect&)> setUp;
        // The widening cases use the bands, whose columns differ across the frame, to show where
        // each output column was sampled.
        bool stripesInput;
        // Maps an output pixel back to its input. In the position case (8, 0) takes input (0, 4),
        // so the picture moves right 8 and down 4. In the anchor case (63, 16) takes input (0, 0):
        // that corner is first shifted to column 16, then turned to the right edge.
        Source expected;
    } cases[] = {
        { "defaults", [](TransformEffect&) {}, false, [&](int x, int y) { return quads.at(x, y); } },
        { "flip horizontal", [](TransformEffect& t) { t.getFlipHorizontal()->setValue(true, ValueChangeInfo()); },
          false, [&](int x, int y) { return quads.at(SIZE - 1 - x, y); } },
        { "flip vertical", [](TransformEffect& t) { t.getFlipVertical()->setValue(true, ValueChangeInfo()); }, false,
          [&](int x, int y) { return quads.at(x, SIZE - 1 - y); } },
        // Twice as wide about the centre: the middle two bands fill the frame, output column x
        // taking the input at 32 + (x + 0.5 - 32) / 2.
        { "scale W 200", [](TransformEffect& t) { set(t.getScaleW(), 200.0); }, true,
          [&](int x, int y) { return sampleRow(stripes, 16.25 + x / 2.0, y); } },
        { "pre-scale W 200", [](TransformEffect& t) { t.getPreScaleW()->setValue(200.0f, ValueChangeInfo()); }, true,
          [&](int x, int y) { return sampleRow(stripes, 16.25 + x / 2.0, y); } },
        { "scale 50", [](TransformEffect& t) { set(t.getScale(), 50.0); }, false,
          [&](int x, int y) {
              // Output column 16 takes input column 0 and column 47 takes 62; rows work the same
              // way.
              return x >= 16 && x < 48 && y >= 16 && y < 48 ? quads.at(2 * (x - 16), 2 * (y - 16)) : transparent;
          } },
        { "position", [](TransformEffect& t) { set(t.getPositionX(), 8.0); set(t.getPositionY(), -4.0); }, false,
          [&](int x, int y) { return from(quads, x - 8, y + 4); } },
        // Shifted 16 to the right by the anchor, then turned a quarter counter-clockwise about the
        // frame's centre: the picture ends 16 rows up, turned.
        { "anchor and rotation Z 90", [](TransformEffect& t) { set(t.getAnchorX(), 16.0); set(t.getRotationZ(), 90.0); },
          false, [&](int x, int y) { return from(quads, y - 16, SIZE - 1 - x); } },
    };

    TransformEffect transform;
    transform.setSize(SIZE, SIZE);
    // One pass for every case, in turn: each change must reach the next drawing.
    for (const auto& c : cases)
    {
        // Must come before setUp, since the pass still carries the settings of the previous case.
        reset(transform);
        c.setUp(transform);
        const Image got = draw(transform, c.stripesInput ? stripesTexture : quadsTexture);
        ASSERT_EQ(got.width, SIZE) << c.name;
        ASSERT_EQ(got.height, SIZE) << c.name;
        // Every mismatch is counted but only the first three are reported, which keeps a wholly
        // wrong picture from printing 4096 failures. The tolerance of 1 per comparison allows for
        // rounding in the filtered cases.
        int wrong = 0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
                if (!near(got.at(x, y), c.expected(x, y), 1) && wrong++ < 3)
                    ADD_FAILURE() << c.name << " at " << x << ", " << y << ": " << text(got.at(x, y)) << " expected "
                                  << text(c.expected(x, y));
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// Asks needsToBeRendered case by case and checks that produceFrame acts on the same answer. A
// pre-scale alone does not count as a change, while either flip alone does.
TEST_F(TransformEffectTest, RendersOnlyWhatChangesThePicture)
{
    const TextureRef full = upload(quadrants(SIZE));
    // Half the width of the pass but the same height: one differing dimension is enough to need
    // drawing.
    const TextureRef half = upload(solid(SIZE / 2, SIZE, { 255, 0, 0, 255 }));
    const struct
    {
        const char* name;
        std::function<void(TransformEffect&)> setUp;
        TextureRef input;
        bool needed;
    } cases[] = {
        { "defaults", [](TransformEffect&) {}, full, false },
        { "no input", [](TransformEffect&) {}, TextureRef(), false },
        { "input of another size", [](TransformEffect&) {}, half, true },
        { "pre-scale W 50 alone", [](TransformEffect& t) { t.getPreScaleW()->setValue(50.0f, ValueChangeInfo()); }, full,
          false },
        { "flip horizontal alone", [](TransformEffect& t) { t.getFlipHorizontal()->setValue(true, ValueChangeInfo()); },
          full, true },
        { "flip vertical alone", [](TransformEffect& t) { t.getFlipVertical()->setValue(true, ValueChangeInfo()); },
          full, true },
        { "scale 50", [](TransformEffect& t) { set(t.getScale(), 50.0); }, full, true },
        { "rotation Z", [](TransformEffect& t) { set(t.getRotationZ(), 1.0); }, full, true },
        { "anchor Z", [](TransformEffect& t) { set(t.getAnchorZ(), 1.0); }, full, true },
        { "back to defaults", [](TransformEffect&) {}, full, false },
    };
    // Shared by the cases, so the final return to defaults shows that an earlier need to draw is
    // not remembered.
    TransformEffect transform;
    transform.setSize(SIZE, SIZE);
    for (const auto& c : cases)
    {
        reset(transform);
        c.setUp(transform);
        // The answer depends on the input's size as well as on the parameters, so the input has to
        // be in place before asking.
        transform.setInput(0, c.input);
        EXPECT_EQ(transform.needsToBeRendered(), c.needed) << c.name;
        // produceFrame hands back the input itself exactly when nothing needs rendering.
        if (c.input)
        {
            const TextureRef out = transform.produceFrame(renderer(), c.input);
            // Compares the texture references, not the pixels: a drawn copy that looked the same
            // would still count as rendered.
            EXPECT_EQ(out == c.input, !c.needed) << c.name;
        }
    }

    // The flip of the pass size, produced through the affector protocol, is mirrored.
    reset(transform);
    transform.getFlipHorizontal()->setValue(true, ValueChangeInfo());
    const Image mirrored = readBack(transform.produceFrame(renderer(), full));
    // Green and red are the input's colours at the opposite ends of this row: column 0 now shows
    // what column 63 held.
    EXPECT_EQ(mirrored.at(0, 0), (Rgba{ 0, 255, 0, 255 }));
    EXPECT_EQ(mirrored.at(SIZE - 1, 0), (Rgba{ 255, 0, 0, 255 }));
}

TEST(TransformEffectSizing, ScaleToFitAndAutoSize)
{
    TransformEffect transform;
    transform.setSize(1920, 1080);
    transform.scaleToFit(960, 540);
    // The pass size over the given size, in percent: 1920 / 960 and 1080 / 540 both give 200.
    EXPECT_DOUBLE_EQ(transform.getScaleW()->getValue(), 200.0);
    EXPECT_DOUBLE_EQ(transform.getScaleH()->getValue(), 200.0);

    // Fitting 1920 x 1080 into 1280 x 1280 gives ratios of 66.67 across and 118.52 down. Mode 1
    // uses the smaller for both, mode 2 the larger for both, and mode 3 each for its own side; 0
    // and 4 scale nothing. For 640 x 480 into 1920 x 1080 the ratios are 300 and 225, so mode 1
    // gives 225.
    const struct
    {
        double sourceWidth, sourceHeight, targetWidth, targetHeight;
        int mode;
        double w, h;
    } cases[] = {
        { 1920, 1080, 1280, 1280, 1, 66.67, 66.67 },
        { 1920, 1080, 1280, 1280, 2, 118.52, 118.52 },
        { 1920, 1080, 1280, 1280, 3, 66.67, 118.52 },
        { 1920, 1080, 1280, 1280, 0, 100.0, 100.0 },
        { 1920, 1080, 1280, 1280, 4, 100.0, 100.0 },
        { 1080, 1920, 1280, 1280, 1, 66.67, 66.67 },
        { 640, 480, 1920, 1080, 1, 225.0, 225.0 },
        // A source without width or height would give infinite pre-scales: they stay at 100.
        { 0, 1080, 1280, 1280, 1, 100.0, 100.0 },
        { 1920, 0, 1280, 1280, 2, 100.0, 100.0 },
        { 0, 0, 1280, 1280, 3, 100.0, 100.0 },
    };
    // The transform is not reset between rows. Mode 0 follows a row that left 66.67 and 118.52, so
    // its expected 100 shows that setupAutoSize writes the neutral value rather than skipping the
    // write.
    for (const auto& c : cases)
    {
        transform.setupAutoSize(c.sourceWidth, c.sourceHeight, c.targetWidth, c.targetHeight,
                                static_cast<AutoSize>(c.mode));
        const std::string name = std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " mode " +
                                 std::to_string(c.mode);
        // The table's numbers are rounded to two decimals, and the tolerance is half of the last
        // one.
        EXPECT_NEAR(transform.getPreScaleW()->getValue(), c.w, 0.005) << name;
        EXPECT_NEAR(transform.getPreScaleH()->getValue(), c.h, 0.005) << name;
    }
}

TEST(TransformEffectXml, ParametersIdentityAndNamesRoundTrip)
{
    TransformEffect source;
    EXPECT_EQ(source.getName(), "Transform");
    EXPECT_EQ(source.getDisplayName(), "Transform");
    set(source.getScale(), 150.0);
    set(source.getRotationZ(), -30.0);
    set(source.getPositionX(), 12.0);
    source.getFlipHorizontal()->setValue(true, ValueChangeInfo());
    // A view comes into being with the first getView, so this has to be asked before the lines
    // below.
    EXPECT_FALSE(source.hasView());
    source.getView().setCustomName("Fit to output");
    source.getView().setCanBeRemoved(false);

    XmlPool pool;
    const XmlNode* element = source.writeState(pool, false);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(readFirstAttribute(element, "type"), std::string("TransformEffect"));
    EXPECT_EQ(readFirstAttribute(element, "uniqueId"), std::string("TransformEffect"));
    EXPECT_EQ(readFirstAttribute(element, "baseType"), std::string("Effect"));
    EXPECT_EQ(readFirstAttribute(element, "name"), std::string("Transform"));
    ASSERT_NE(element->first_node("Params"), nullptr);

    TransformEffect copy;
    // The values compared after this differ from the defaults, so they can only have come from the
    // element.
    copy.readState(element, false);
    EXPECT_EQ(copy.getScale()->getValue(), 150.0);
    EXPECT_EQ(copy.getRotationZ()->getValue(), -30.0);
    EXPECT_EQ(copy.getPositionX()->getValue(), 12.0);
    EXPECT_FALSE(copy.isAtDefaultState());
    // The flips and pre-scales live outside the container and are not saved.
    EXPECT_FALSE(copy.getFlipHorizontal()->getValue());
    // The view is restored as well, although getView was not called on the copy before.
    ASSERT_TRUE(copy.hasView());
    EXPECT_FALSE(copy.getView().canBeRemoved());
    EXPECT_EQ(copy.getCustomDisplayName(), "Fit to output");
    const XmlNode* view = element->first_node("View");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(readFirstAttribute(view, "customName"), std::string("Fit to output"));

    // A preset read into a pass keeps the name its user gave it, and takes everything else.
    TransformEffect named;
    named.getView().setCustomName("Mine");
    // The flag covers just this one read. With it on, the name "Mine" survives, while the ban on
    // removal and the scale still come from the element.
    named.setLoadingPreset(true);
    named.readState(element, false);
    named.setLoadingPreset(false);
    EXPECT_EQ(named.getCustomDisplayName(), "Mine");
    EXPECT_FALSE(named.getView().canBeRemoved());
    EXPECT_EQ(named.getScale()->getValue(), 150.0);

    // A linked preset is read into the pass only when it is to be applied.
    TransformEffect linked;
    // The state refers to an element in pool, which was declared earlier and so is destroyed after
    // the preset and the pass linked to it. The cast is there because XmlState takes a node that
    // is not const.
    auto preset = std::make_shared<XmlState>(const_cast<XmlNode*>(element), "Preset");
    linked.linkPreset(preset, false);
    // Still the default: linking alone leaves the parameters as they were.
    EXPECT_EQ(linked.getScale()->getValue(), 100.0);
    linked.linkPreset(preset, true);
    EXPECT_EQ(linked.getScale()->getValue(), 150.0);

    // Without a view nothing is written for it, and the custom name is the display name.
    TransformEffect plain;
    // A pool of its own keeps this element apart from the one written above.
    XmlPool plainPool;
    EXPECT_EQ(plain.writeState(plainPool, true)->first_node("View"), nullptr);
    EXPECT_EQ(plain.getCustomDisplayName(), "Transform");
}

// Parameters change on another thread while the render thread draws; the last change shows in
// the next frame after it.
TEST_F(TransformEffectTest, ParametersChangeWhileTheRenderThreadDraws)
{
    const TextureRef input = upload(quadrants(SIZE));
    TransformEffect transform;
    transform.setSize(SIZE, SIZE);
    // Read by the changer once per round, so it ends after finishing the round it is in.
    std::atomic<bool> running{ true };
    std::thread changer([&] {
        for (int i = 0; running.load(); ++i)
        {
            set(transform.getScale(), 50.0 + (i % 100));
            set(transform.getRotationZ(), double(i % 360) - 180.0);
            set(transform.getPositionX(), double(i % 17));
            // The flip alternates each round while the pre-scale sweeps 90 to 109, the scale 50 to
            // 149 and the rotation -180 to 179, so successive frames meet different mixtures.
            transform.getFlipVertical()->setValue(i % 2 == 0, ValueChangeInfo());
            transform.getPreScaleW()->setValue(float(90 + i % 20), ValueChangeInfo());
        }
    });
    for (int frame = 0; frame < 60; ++frame)
    {
        const TextureRef out = transform.produceFrame(renderer(), input);
        // Only the presence of a frame is checked here, since the values it was drawn with depend
        // on how the threads happened to run.
        ASSERT_TRUE(out);
    }
    // The changer has to be stopped and joined before reset, or a late round could overwrite the
    // values that the last frame is checked against.
    running = false;
    changer.join();

    reset(transform);
    transform.getFlipHorizontal()->setValue(true, ValueChangeInfo());
    // The frame after the last change must show the flip alone, with nothing left of the changer's
    // scale, turn or shift.
    const Image got = readBack(transform.produceFrame(renderer(), input));
    ASSERT_EQ(got.width, SIZE);
    EXPECT_EQ(got.at(0, 0), (Rgba{ 0, 255, 0, 255 }));
    // Blue is the input's colour at column 0 of the last row, brought to the far end by the flip.
    EXPECT_EQ(got.at(SIZE - 1, SIZE - 1), (Rgba{ 0, 0, 255, 255 }));
}

} // namespace
