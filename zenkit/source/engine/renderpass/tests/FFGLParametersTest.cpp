// FFGL plug-in parameters as system parameters: the mapping of every type, pushing changes,
// display texts, visibility events and spectrum data.

#include "FFGLHostTestSupport.h"

#include "core/files/ZKFile.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamEvent.h"
#include "params/parameters/ZKParamFileWithExtension.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamVector.h"
#include "params/parameters/ZKParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

using zk::FFGLPluginInstance;
using zk::ParamBase;
using zktest::FFGLHostTest;

using FFGLParametersTest = FFGLHostTest;

// The system parameter mapped to a plug-in index, or null.
ParamBase* mapped(const FFGLPluginInstance& instance, int32_t index)
{
    for (const auto& [param, i] : instance.getParameterMap())
        if (i == index)
            return param;
    return nullptr;
}

const zk::ParamView* viewOf(const FFGLPluginInstance& instance, const ParamBase* param)
{
    return param ? instance.getParams()->getViewForParam(*param) : nullptr;
}

bool showsValueDescription(const FFGLPluginInstance& instance, const ParamBase* param)
{
    const zk::ParamView* view = viewOf(instance, param);
    return view && view->get<style::display_value_description>().value_or(false);
}

int channelOf(const ParamBase* param)
{
    auto* channel = dynamic_cast<const zk::ParamColorChannel*>(param);
    return channel ? channel->getChannel() : -1;
}

TEST_F(FFGLParametersTest, EveryTypeRowOfTheEffect)
{
    auto instance = FFGLPluginInstance::load(zk::File(pluginPath("Invert")));
    ASSERT_TRUE(instance);
    const FFGLPluginInstance& in = *instance;

    enum class Kind { None, Bool, Event, Channel, Range, Integer, Option, Source, File, Text, Color };
    struct Row {
        int32_t index;
        Kind kind;
        const char* name = "";
        double value = 0.0; // ranges, channels, bools (0/1), option defaults
        int channel = -1;
    };
    const Row rows[] = {
        { 0, Kind::Bool, "Enabled", 1.0 },
        { 1, Kind::Event, "Flash" },
        { 2, Kind::Channel, "Red", 0.25, 0 },
        { 3, Kind::Channel, "Green", 0.5, 1 },
        { 4, Kind::Channel, "Blue", 0.75, 2 },
        { 5, Kind::Range, "Center X", 0.5 },
        { 6, Kind::Range, "Center Y", 0.5 },
        { 7, Kind::None },
        { 8, Kind::None },
        { 9, Kind::None },
        { 10, Kind::Range, "Amount", 1.0 },
        { 11, Kind::Option, "Mode", 0.5 },
        { 12, Kind::Source, "Spectrum", 1.0 },
        { 13, Kind::None }, // a buffer of standard usage
        { 14, Kind::Integer, "Steps", 4.0 },
        { 15, Kind::File, "Image" },
        { 16, Kind::Text, "Caption" },
        { 17, Kind::Color, "Tint" },
        { 18, Kind::None }, // saturation, brightness and alpha of the colour
        { 19, Kind::None },
        { 20, Kind::None },
        { 21, Kind::Channel, "Lone Hue", 0.3, 4 },
        { 22, Kind::Channel, "Lone Alpha", 0.6, 3 },
        { 23, Kind::None }, // type 57
        { 24, Kind::Text, "Label" },
        { 25, Kind::Bool, "Hidden Toggle", 0.0 },
        { 26, Kind::Option, "Blend", 2.0 },
    };
    EXPECT_EQ(in.getParameterMap().size(), 19u);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        ParamBase* p = mapped(in, r.index);
        if (r.kind == Kind::None) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), r.name);
        // Every parameter is in the container and listened to by the instance.
        EXPECT_TRUE(in.getParams()->getParam(*p));
        switch (r.kind) {
        case Kind::Bool:
            ASSERT_NE(dynamic_cast<zk::Param<bool>*>(p), nullptr);
            EXPECT_EQ(dynamic_cast<zk::ParamEvent*>(p), nullptr);
            EXPECT_EQ(dynamic_cast<zk::Param<bool>*>(p)->getValue(), r.value > 0.0);
            EXPECT_TRUE(showsValueDescription(in, p));
            break;
        case Kind::Event:
            EXPECT_NE(dynamic_cast<zk::ParamEvent*>(p), nullptr);
            EXPECT_TRUE(showsValueDescription(in, p));
            break;
        case Kind::Channel:
            EXPECT_EQ(channelOf(p), r.channel);
            EXPECT_NEAR(dynamic_cast<zk::ParamRange*>(p)->getValue(), r.value, 1e-6);
            break;
        case Kind::Range:
        case Kind::Integer: {
            auto* range = dynamic_cast<zk::ParamRange*>(p);
            ASSERT_NE(range, nullptr);
            EXPECT_EQ(channelOf(p), -1);
            EXPECT_NEAR(range->getValue(), r.value, 1e-6);
            const zk::ParamView* view = viewOf(in, p);
            ASSERT_NE(view, nullptr);
            if (r.kind == Kind::Range) {
                EXPECT_TRUE(view->get<style::display_value_description>().value_or(false));
            } else {
                EXPECT_EQ(view->get<style::num_decimals>(), 0);
                EXPECT_EQ(view->get<style::value_increment>(), 1.0);
                EXPECT_EQ(view->get<style::display_units>(), style::DisplayUnits(0));
                EXPECT_EQ(range->getMinMaxRange(), zk::ValueRange<double>(0.0, 16.0));
            }
            break;
        }
        case Kind::Option: {
            auto* option = dynamic_cast<zk::ParamChoice<float>*>(p);
            ASSERT_NE(option, nullptr);
            EXPECT_FLOAT_EQ(option->getValue(), static_cast<float>(r.value));
            break;
        }
        case Kind::Source: {
            auto* source = dynamic_cast<zk::ParamChoice<int>*>(p);
            ASSERT_NE(source, nullptr);
            ASSERT_EQ(source->getNumChoices(), 2u);
            EXPECT_EQ(source->getNameOfChoice(0), "External");
            EXPECT_EQ(source->getChoices()[0].value, 1);
            EXPECT_EQ(source->getNameOfChoice(1), "Internal");
            EXPECT_EQ(source->getChoices()[1].value, 0);
            EXPECT_EQ(source->getValue(), 1);
            EXPECT_EQ(viewOf(in, p)->get<style::control_type>(), style::ControlType(2));
            break;
        }
        case Kind::File: {
            auto* file = dynamic_cast<zk::ParamFileWithExtension*>(p);
            ASSERT_NE(file, nullptr);
            EXPECT_TRUE(file->getValue().getFullPath().empty());
            // The plug-in's null extension is skipped.
            ASSERT_EQ(file->getNumSupportedExtensions(), 3u);
            EXPECT_STREQ(file->getSupportedExtension(2), "tiff");
            break;
        }
        case Kind::Text: {
            auto* text = dynamic_cast<zk::Param<std::string>*>(p);
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->getValue(), r.index == 16 ? "Hello" : "Insert text");
            break;
        }
        case Kind::Color: {
            auto* color = dynamic_cast<zk::ParamColor*>(p);
            ASSERT_NE(color, nullptr);
            const zk::Color expected = zk::Color::getHSV(0.1f, 0.5f, 0.8f);
            EXPECT_NEAR(color->color().r, expected.r, 1e-5);
            EXPECT_NEAR(color->color().g, expected.g, 1e-5);
            EXPECT_NEAR(color->color().b, expected.b, 1e-5);
            EXPECT_NEAR(color->color().a, 1.0f, 1e-6);
            break;
        }
        case Kind::None: break;
        }
    }

    // Sections of the option with separators at 0 and 3 over five elements; the option without
    // separators has no view, and keeps only the elements the plug-in answered.
    const zk::ParamView* mode = viewOf(in, mapped(in, 11));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->get<style::control_type>(), style::ControlType(2));
    EXPECT_EQ(mode->getChoiceSeparatedSections(), (std::vector<std::vector<uint32_t>>{ {}, { 0, 1, 2 }, { 3, 4 } }));
    // Every mapped parameter has a view for its visibility; the option without separators has
    // no sections in it.
    ASSERT_NE(viewOf(in, mapped(in, 26)), nullptr);
    EXPECT_TRUE(viewOf(in, mapped(in, 26))->getChoiceSeparatedSections().empty());
    EXPECT_FALSE(viewOf(in, mapped(in, 26))->get<style::control_type>());
    auto* blend = dynamic_cast<zk::ParamChoice<float>*>(mapped(in, 26));
    ASSERT_EQ(blend->getNumChoices(), 2u);
    EXPECT_EQ(blend->getNameOfChoice(1), "Screen");

    // The spectrum link; the parameter the plug-in declares hidden is hidden.
    ASSERT_EQ(in.getFFTLinks().size(), 1u);
    EXPECT_EQ(in.getFFTLinks()[0].parameterIndex, 12);
    EXPECT_EQ(in.getFFTLinks()[0].elementCount, 64);
    EXPECT_EQ(in.getFFTLinks()[0].selectedSource, 0);
    EXPECT_EQ(viewOf(in, mapped(in, 25))->get<style::visibility>(), style::Visibility(1));
    EXPECT_EQ(viewOf(in, mapped(in, 0))->get<style::visibility>(), style::Visibility(0));
    EXPECT_TRUE(instance->unload());
    // Unloading clears the map and stops listening, while the container keeps its parameters.
    EXPECT_TRUE(instance->getParameterMap().empty());
    EXPECT_EQ(instance->getParams()->getNumParams(), 19u);
}

TEST_F(FFGLParametersTest, NegativeCountsGiveNone)
{
    auto instance = FFGLPluginInstance::load(zk::File(pluginPath("BadCounts")));
    ASSERT_TRUE(instance);
    const FFGLPluginInstance& in = *instance;
    struct Row {
        int32_t index;
        size_t choices;
        bool view;
    };
    // Element counts -1 and -5, separator counts -3 and -2: options without choices or sections.
    const Row rows[] = { { 1, 0, false }, { 2, 0, false }, { 3, 2, false } };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        auto* option = dynamic_cast<zk::ParamChoice<float>*>(mapped(in, r.index));
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->getNumChoices(), r.choices);
        EXPECT_EQ(viewOf(in, option)->get<style::control_type>().has_value(), r.view);
    }
    auto* file = dynamic_cast<zk::ParamFileWithExtension*>(mapped(in, 4));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getNumSupportedExtensions(), 0u);
    ASSERT_EQ(in.getFFTLinks().size(), 1u);
    EXPECT_EQ(in.getFFTLinks()[0].elementCount, 0);
    EXPECT_TRUE(instance->unload());
}

TEST_F(FFGLParametersTest, ChangesReachThePluginAndItsTextComesBack)
{
    auto instance = FFGLPluginInstance::load(zk::File(pluginPath("Invert")));
    ASSERT_TRUE(instance);
    auto* hidden = dynamic_cast<zk::Param<bool>*>(mapped(*instance, 25));
    ASSERT_NE(hidden, nullptr);

    // Without a GL instance nothing is pushed.
    calls.clear();
    hidden->setValue(true, zk::ValueChangeInfo());
    EXPECT_TRUE(calls.calls(FF_SETPARAMETER).empty());
    hidden->setValue(false, zk::ValueChangeInfo());

    // The GL instance starts with the system's values: every mapped parameter is pushed once
    // (the colour as four values).
    calls.clear();
    ASSERT_TRUE(instance->instantiateGL(*renderer, 0, 0, 8, 8));
    std::map<long long, int> pushed;
    for (const auto& c : calls.calls(FF_SETPARAMETER))
        ++pushed[c.integer("param")];
    for (long long index : { 0, 1, 2, 3, 4, 5, 6, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26 })
        EXPECT_EQ(pushed[index], 1) << index;
    EXPECT_EQ(pushed.size(), 21u);

    // A boolean set true sends 1.0, then its description is the plug-in's display text.
    calls.clear();
    hidden->setValue(true, zk::ValueChangeInfo());
    std::vector<zk::test::FFGLCall> sequence;
    for (const auto& c : calls.calls())
        if (c.code == FF_SETPARAMETER || c.code == FF_GETPARAMETERDISPLAY)
            sequence.push_back(c);
    ASSERT_EQ(sequence.size(), 2u);
    EXPECT_EQ(sequence[0].code, FF_SETPARAMETER);
    EXPECT_EQ(sequence[0].integer("param"), 25);
    EXPECT_EQ(sequence[0].real("value"), 1.0);
    EXPECT_EQ(sequence[1].code, FF_GETPARAMETERDISPLAY);
    EXPECT_EQ(sequence[1].resultText(), "On");
    EXPECT_EQ(hidden->getValueDescription(), "On");

    // Texts and files go as texts; a choice of the spectrum selects the link's source.
    calls.clear();
    dynamic_cast<zk::Param<std::string>*>(mapped(*instance, 16))->setValue("Hi there", zk::ValueChangeInfo());
    dynamic_cast<zk::ParamFileWithExtension*>(mapped(*instance, 15))->setValue(zk::File("/tmp/a.png"), zk::ValueChangeInfo());
    const auto texts = calls.calls(FF_SETPARAMETER);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text("text"), "Hi there");
    EXPECT_EQ(texts[1].text("text"), "/tmp/a.png");
    EXPECT_EQ(mapped(*instance, 16)->getValueDescription(), "Hi there");
    EXPECT_EQ(instance->getFFTLinks()[0].selectedSource, 1);
    dynamic_cast<zk::ParamChoice<int>*>(mapped(*instance, 12))->setValue(0, zk::ValueChangeInfo());
    EXPECT_EQ(instance->getFFTLinks()[0].selectedSource, 0);

    // Switching the effect off makes the plug-in show "Hidden Toggle": its event arrives with
    // the change and the view follows.
    auto* enabled = dynamic_cast<zk::Param<bool>*>(mapped(*instance, 0));
    enabled->setValue(false, zk::ValueChangeInfo());
    EXPECT_EQ(viewOf(*instance, hidden)->get<style::visibility>(), style::Visibility(0));
    enabled->setValue(true, zk::ValueChangeInfo());
    EXPECT_EQ(viewOf(*instance, hidden)->get<style::visibility>(), style::Visibility(1));

    // Reads of the instance's values and ranges.
    EXPECT_EQ(instance->getFloatParameter(0), 1.0f);
    EXPECT_EQ(instance->getFloatParameter(16), 0.0f); // a text
    EXPECT_STREQ(instance->getTextParameter(16), "Hi there");
    EXPECT_EQ(instance->getTextParameter(0), nullptr);
    EXPECT_STREQ(instance->getDefaultTextParameter(16), "Hello");
    EXPECT_EQ(instance->getParameterRange(5), zk::ValueRange<float>(-1.0f, 2.0f));
    EXPECT_EQ(instance->getParameterRange(6), zk::ValueRange<float>(0.0f, 1.0f));
    EXPECT_EQ(instance->getParameterDisplayValue(7), ""); // the plug-in answers FF_FAIL
    EXPECT_EQ(instance->getParameterDisplayValue(5), "0.500 of the fra"); // cut at 16

    EXPECT_TRUE(instance->deInstantiateGL(*renderer));
    EXPECT_TRUE(instance->unload());
}

// ---- spectrum data through an in-process plug-in ----------------------------------------------

// One spectrum buffer parameter of `elements` elements; records what the host sends into it.
struct SpectrumPlugin {
    static inline int32_t elements = 0;
    static inline std::vector<float> received;
    static inline std::vector<uint32_t> elementNumbers;

    static FFMixed main(FFUInt32 code, FFMixed input, FFInstanceID)
    {
        using zk::ffgl::fromPointer;
        using zk::ffgl::fromUInt;
        static PluginInfoStruct info{ 2, 1, { 'S', 'P', 'E', 'C' }, "Spectrum", FF_EFFECT };
        switch (code) {
        case FF_INITIALISE_V2:
        case FF_DEINITIALISE: return fromUInt(FF_SUCCESS);
        case FF_GETINFO: return fromPointer(&info);
        case FF_GETNUMPARAMETERS: return fromUInt(1);
        case FF_GETPARAMETERNAME: return fromPointer("Bands");
        case FF_GETPARAMETERTYPE: return fromUInt(FF_TYPE_BUFFER);
        case FF_GETPARAMETERUSAGE: return fromUInt(FF_USAGE_FFT);
        case FF_GETNUMPARAMETERELEMENTS: return fromUInt(static_cast<FFUInt32>(elements));
        case FF_SETPARAMETERELEMENTVALUE: {
            const auto* s = static_cast<const SetParameterElementValueStruct*>(input.PointerValue);
            received.push_back(s->NewParameterValue);
            elementNumbers.push_back(s->ElementNumber);
            return fromUInt(FF_SUCCESS);
        }
        default: return fromUInt(FF_FAIL);
        }
    }
};

TEST_F(FFGLParametersTest, SpectrumAveragesOrInterpolatesWithinTheValues)
{
    auto spectrum = std::make_shared<zk::ParamVector<float>>("fft");
    zk::LinkableParams& links = root->getParamCollection()->getLinkableParams();
    links.add(spectrum, "/audioengine/compositionfft_ffgl");

    struct Case {
        size_t values;
        int32_t elements;
    };
    // 512 → 64 averages 8 values; 32 → 64 interpolates; 3228 → 3227 is a step just above 1:
    // each element sums two values (divided by their number, not by the step, or it would
    // nearly double them), and the last sum would index v[3228] in float arithmetic without the
    // clamp; 1 → 5 and 7 → 7 are the edges of either branch.
    const Case cases[] = { { 512, 64 }, { 32, 64 }, { 3228, 3227 }, { 1, 5 }, { 7, 7 }, { 1000, 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.values) + " values to " + std::to_string(c.elements));
        // Values k + 1: every average and every interpolation lies within 1..N.
        spectrum->values.clear();
        for (size_t k = 0; k < c.values; ++k)
            spectrum->values.push_back(static_cast<float>(k + 1));
        SpectrumPlugin::elements = c.elements;
        SpectrumPlugin::received.clear();
        SpectrumPlugin::elementNumbers.clear();
        zktest::InProcessPluginInstance instance(&SpectrumPlugin::main);
        ASSERT_TRUE(instance.load(""));
        ASSERT_EQ(instance.getFFTLinks().size(), 1u);
        instance.sendFFT(instance.getFFTLinks()[0]);
        ASSERT_EQ(SpectrumPlugin::received.size(), static_cast<size_t>(c.elements));
        for (size_t j = 0; j < SpectrumPlugin::received.size(); ++j) {
            EXPECT_EQ(SpectrumPlugin::elementNumbers[j], j);
            EXPECT_GE(SpectrumPlugin::received[j], 1.0f);
            EXPECT_LE(SpectrumPlugin::received[j], static_cast<float>(c.values));
        }
        const std::vector<float>& r = SpectrumPlugin::received;
        if (c.values == 512) {
            // Element j averages values 8j + 1 .. 8j + 8.
            EXPECT_FLOAT_EQ(r[0], 4.5f);
            EXPECT_FLOAT_EQ(r[63], 508.5f);
        } else if (c.values == 32) {
            EXPECT_FLOAT_EQ(r[1], 1.5f);  // between v[0] and v[1]
            EXPECT_FLOAT_EQ(r[62], 32.0f); // v[31]
            EXPECT_FLOAT_EQ(r[63], 32.0f); // halfway to v[32], which is v[31] again
        }
    }

    // No link parameter, or one of another type: nothing is sent.
    links.remove(spectrum, "/audioengine/compositionfft_ffgl");
    links.add(std::make_shared<zk::ParamRange>("not a spectrum", 0.0, zk::ValueRange<double>(0, 1)),
              "/audioengine/compositionfft_ffgl");
    SpectrumPlugin::received.clear();
    zktest::InProcessPluginInstance instance(&SpectrumPlugin::main);
    ASSERT_TRUE(instance.load(""));
    instance.sendFFT(instance.getFFTLinks()[0]);
    EXPECT_TRUE(SpectrumPlugin::received.empty());
}

} // namespace
