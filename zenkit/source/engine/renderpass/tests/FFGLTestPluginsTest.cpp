// The FFGL test plug-ins, driven through a bare dlopen harness: the host's tests rely on every
// answer and drawing checked here.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "FFGLTestSupport.h"
#include "renderpass/ffgl/ZKFFGLApi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zk::test;
using zk::ffgl::fromFloat;
using zk::ffgl::fromPointer;
using zk::ffgl::fromUInt;

// One opened plug-in library and its entry point.
class PluginLibrary
{
public:
    // Reports no error itself: a failed dlopen or a missing plugMain just leaves null members.
    // Check open() or hasEntry() before the call helpers, which go through main_ without a test.
    explicit PluginLibrary(const std::string& variant)
        : path_(ffglTestPluginPath(variant))
        , handle_(dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        // A null handle is RTLD_DEFAULT on glibc, so without this check dlsym would search the
        // whole process for some other plugMain.
        if (handle_)
            main_ = reinterpret_cast<FF_Main_FuncPtr>(dlsym(handle_, "plugMain"));
    }
    ~PluginLibrary() { close(); }
    // The object owns one loader reference; a copy would close the same handle twice.
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Can be called ahead of the destructor, which then finds null and does nothing. Afterwards
    // the library must not be called, and records or texts it returned by pointer are gone with
    // the module.
    void close()
    {
        if (handle_)
            dlclose(handle_);
        handle_ = nullptr;
        main_ = nullptr;
    }
    bool open() const { return handle_ != nullptr; }
    void* handle() const { return handle_; }
    bool hasEntry() const { return main_ != nullptr; }
    const std::string& path() const { return path_; }

    // The other call helpers end here. Nothing is caught, so an exception from the plug-in reaches
    // the test as it was thrown.
    FFMixed call(FFUInt32 code, FFMixed input, FFInstanceID id = nullptr) const { return main_(code, input, id); }
    FFMixed call(FFUInt32 code, FFUInt32 value, FFInstanceID id = nullptr) const { return call(code, fromUInt(value), id); }
    // The record goes by address and some codes write their answer into it, such as FF_GETRANGE
    // and FF_GETTHUMBNAIL. For those, pass an object that is not const, despite the parameter's
    // type.
    FFMixed callWith(FFUInt32 code, const void* record, FFInstanceID id = nullptr) const
    {
        return call(code, fromPointer(record), id);
    }
    // Reads the answer as signed, so that a plug-in's count of -5 arrives as -5.
    int32_t count(FFUInt32 code, FFUInt32 index) const { return zk::ffgl::toCount(call(code, index)); }

    // An empty result stands for two answers, FF_FAIL and a null pointer; use call() where the
    // difference matters. The text is copied, so it outlives the plug-in's buffer.
    std::optional<std::string> text(FFUInt32 code, FFUInt32 index, FFInstanceID id = nullptr) const
    {
        const FFMixed r = call(code, fromUInt(index), id);
        // Failure is tested first because FF_FAIL is a number in the same union; read as a pointer
        // it would not be null and would be followed.
        if (zk::ffgl::isFail(r) || !r.PointerValue)
            return std::nullopt;
        return std::string(static_cast<const char*>(r.PointerValue));
    }
    // As text(), but the string is addressed by a record of parameter and element index instead of
    // a single number.
    std::optional<std::string> elementText(FFUInt32 code, FFUInt32 param, FFUInt32 element) const
    {
        const ParameterElementStruct e{ param, element };
        const FFMixed r = callWith(code, &e);
        if (zk::ffgl::isFail(r) || !r.PointerValue)
            return std::nullopt;
        return std::string(static_cast<const char*>(r.PointerValue));
    }
    // Hands back the raw answer, so that the caller can choose the member to read and can still
    // see a failure.
    FFMixed element(FFUInt32 code, FFUInt32 param, FFUInt32 element) const
    {
        const ParameterElementStruct e{ param, element };
        return callWith(code, &e);
    }

    // Initialises the library and makes a GL instance of the given size; null on failure.
    FFInstanceID instantiate(FFUInt32 width, FFUInt32 height) const
    {
        // Initialising comes first because a library that is not initialised refuses
        // FF_INSTANTIATEGL. A current GL context is needed as well, so the tests that call this
        // use the FFGLTestPluginsGL fixture.
        if (zk::ffgl::isFail(call(FF_INITIALISE_V2, 0u)))
            return nullptr;
        const FFGLViewportStruct vp{ 0, 0, width, height };
        const FFMixed r = callWith(FF_INSTANTIATEGL, &vp);
        // The id is the plug-in's own pointer. Neither close() nor the destructor ends the
        // instance; the caller does that with FF_DEINSTANTIATEGL.
        return zk::ffgl::isFail(r) ? nullptr : r.PointerValue;
    }
    void setFloat(FFInstanceID id, FFUInt32 index, float value) const
    {
        SetParameterStruct s{ index, fromFloat(value) };
        // A fatal assertion here leaves this helper only; the calling test is marked as failed but
        // runs on.
        ASSERT_EQ(callWith(FF_SETPARAMETER, &s, id).UIntValue, FF_SUCCESS) << index;
    }
    FFUInt32 process(FFInstanceID id, const std::vector<FFGLTextureStruct*>& inputs, unsigned fbo) const
    {
        // The record points into the caller's vector and structs, which must live through the
        // call. With no inputs the count is 0 and the array pointer may be null.
        ProcessOpenGLStruct p{ static_cast<FFUInt32>(inputs.size()), const_cast<FFGLTextureStruct**>(inputs.data()), fbo };
        // The target is given twice, as the bound framebuffer and in the record, and the default
        // framebuffer is bound again once the call returns.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        const FFUInt32 r = callWith(FF_PROCESSOPENGL, &p, id).UIntValue;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return r;
    }

private:
    // Must stay declared before handle_: members are initialised in this order, and dlopen reads
    // the path.
    std::string path_;
    void* handle_ = nullptr;
    // Null whenever handle_ is null, and also for an open library that has no plugMain, as with
    // NoPlugMain.
    FF_Main_FuncPtr main_ = nullptr;
};

// Feeds the bundle and export checks alone. A new variant has to be entered here and, separately,
// in the identity table below.
const char* const kAllVariants[] = { "Invert",    "InvertBottomLeft", "Mixer",    "Generator",  "GeneratorBottomUp",
                                     "ApiOne",    "ManyParams",       "Thumbnail", "HugeThumbnail", "NullInfo",
                                     "BadCounts", "NoPlugMain",       "FailingInit", "Throwing" };

TEST(FFGLTestPlugins, BundlesHoldOneModuleThatUnloads)
{
    for (const char* variant : kAllVariants) {
        SCOPED_TRACE(variant);
        const std::filesystem::path module = ffglTestPluginPath(variant);
        EXPECT_TRUE(std::filesystem::is_regular_file(module));
        // The module's file name carries no suffix, so code that looks for a library by its
        // extension would miss it.
        EXPECT_EQ(module.extension(), "");
        // The module lies three levels below its bundle: from A/b/c/module, three parents lead
        // back to A.
        EXPECT_EQ(module.parent_path().parent_path().parent_path(), std::filesystem::path(ffglTestBundlePath(variant)));

        PluginLibrary lib(variant);
        ASSERT_TRUE(lib.open()) << dlerror();
        const bool noEntry = std::string(variant) == "NoPlugMain";
        EXPECT_EQ(lib.hasEntry(), !noEntry);
        // NoPlugMain exports this marker in place of an entry point, which shows that its symbols
        // can be looked up and plugMain is really absent.
        EXPECT_EQ(dlsym(lib.handle(), "ffglTestDependencyMarker") != nullptr, noEntry);
        // Only the entry point is exported, not even the header's inline helpers.
        EXPECT_EQ(dlsym(lib.handle(), "_ZN2zk4ffgl8fromUIntEj"), nullptr);
        // Has to come before the probe: while this handle is open, RTLD_NOLOAD would find the
        // module and return it.
        lib.close();
        // Closing the last handle unloads the module, so a host's reference counts are observable.
        EXPECT_EQ(dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
}

// Puts the questions straight to each library, without a GL context, and expects the raw answers.
// ManyParams gives its full 600 parameters and the mixer a null About, the values the host has to
// cut or replace.
TEST(FFGLTestPlugins, IdentityAndCapabilities)
{
    struct Case {
        const char* variant;
        FFUInt32 apiMajor, apiMinor;
        std::string uniqueId; // 4 bytes
        std::string name;     // up to 16 characters
        FFUInt32 type;
        FFUInt32 minInputs, maxInputs;
        bool topLeft;
        int32_t params;
        FFUInt32 init;
    };
    const Case cases[] = {
        { "Invert", 2, 1, "ZKIV", "Invert", FF_EFFECT, 1, 1, true, 27, FF_SUCCESS },
        { "InvertBottomLeft", 2, 1, "ZKIB", "InvertBottomLeft", FF_EFFECT, 1, 1, false, 27, FF_SUCCESS },
        { "Mixer", 2, 1, "ZKMX", "Crossfade", FF_MIXER, 2, 2, false, 3, FF_SUCCESS },
        { "Generator", 2, 1, "ZKGN", "Quadrants", FF_SOURCE, 0, 0, true, 1, FF_SUCCESS },
        { "GeneratorBottomUp", 2, 1, "ZKGB", "Quadrants BU", FF_SOURCE, 0, 0, false, 1, FF_SUCCESS },
        { "ApiOne", 1, 5, "ZKA1", "Old Invert", FF_EFFECT, 1, 1, false, 1, FF_SUCCESS },
        { "ManyParams", 2, 1, std::string("MP\0\0", 4), "Many Params", FF_EFFECT, 1, 1, true, 600, FF_SUCCESS },
        { "Thumbnail", 2, 1, "ZKTN", "Thumbnail", FF_EFFECT, 1, 1, true, 1, FF_SUCCESS },
        { "HugeThumbnail", 2, 1, "ZKHT", "Huge Thumbnail", FF_EFFECT, 1, 1, true, 1, FF_SUCCESS },
        { "BadCounts", 2, 1, "ZKBC", "Bad Counts", FF_EFFECT, 1, 1, true, 6, FF_SUCCESS },
        { "FailingInit", 2, 1, "ZKFI", "Failing Init", FF_EFFECT, 1, 1, true, 1, FF_FAIL },
        { "Throwing", 2, 1, "ZKTH", "Throwing", FF_EFFECT, 1, 1, true, 1, FF_SUCCESS },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        PluginLibrary lib(c.variant);
        ASSERT_TRUE(lib.hasEntry());
        // FailingInit answers FF_FAIL here, yet its info records, capabilities and parameter count
        // are still expected below, and so is a successful FF_DEINITIALISE.
        EXPECT_EQ(lib.call(FF_INITIALISE_V2, 0u).UIntValue, c.init);
        const auto* info = static_cast<const PluginInfoStruct*>(lib.call(FF_GETINFO, 0u).PointerValue);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->APIMajorVersion, c.apiMajor);
        EXPECT_EQ(info->APIMinorVersion, c.apiMinor);
        // The id is four bytes that need no terminator, so it is compared by length. For
        // ManyParams this keeps both zero bytes, which is why its table entry is built with an
        // explicit size of 4.
        EXPECT_EQ(std::string(info->PluginUniqueID, 4), c.uniqueId);
        // "InvertBottomLeft" fills all 16 characters and leaves no room for a terminator. strnlen
        // stops at the field's end, where strlen would run on into the next member.
        EXPECT_EQ(std::string(info->PluginName, strnlen(info->PluginName, FF_PLUGIN_NAME_LENGTH)), c.name);
        EXPECT_EQ(info->PluginType, c.type);
        EXPECT_EQ(lib.call(FF_GETPLUGINCAPS, FF_CAP_MINIMUMINPUTFRAMES).UIntValue, c.minInputs);
        EXPECT_EQ(lib.call(FF_GETPLUGINCAPS, FF_CAP_MAXIMUMINPUTFRAMES).UIntValue, c.maxInputs);
        EXPECT_EQ(lib.call(FF_GETPLUGINCAPS, FF_CAP_TOPLEFTTEXTUREORIENTATION).UIntValue,
                  c.topLeft ? FF_SUPPORTED : FF_UNSUPPORTED);
        EXPECT_EQ(zk::ffgl::toCount(lib.call(FF_GETNUMPARAMETERS, 0u)), c.params);
        const auto* ext = static_cast<const PluginExtendedInfoStruct*>(lib.call(FF_GETEXTENDEDINFO, 0u).PointerValue);
        ASSERT_NE(ext, nullptr);
        EXPECT_NE(ext->Description, nullptr);
        // Comparing two truth values checks both directions: the mixer must have no About, and the
        // other rows must have one.
        EXPECT_EQ(ext->About == nullptr, std::string(c.variant) == "Mixer");
        EXPECT_EQ(lib.call(FF_DEINITIALISE, 0u).UIntValue, FF_SUCCESS);
    }

    // Kept out of the loop, which dereferences the info record. Initialising succeeds here
    // although there is no record, so the one says nothing about the other.
    PluginLibrary nullInfo("NullInfo");
    EXPECT_EQ(nullInfo.call(FF_INITIALISE_V2, 0u).UIntValue, FF_SUCCESS);
    EXPECT_EQ(nullInfo.call(FF_GETINFO, 0u).PointerValue, nullptr);
}

// Library-level answers about the effect's parameters: one row per parameter.
TEST(FFGLTestPlugins, EffectParametersCoverEveryType)
{
    struct Row {
        FFUInt32 type;
        const char* name;
        float defaultValue;
        // Empty means that the plug-in has no range for this parameter and answers FF_GETRANGE
        // with FF_FAIL.
        std::optional<RangeStruct> range;
        bool visible = true;
    };
    // A row's position is its parameter index. The checks below and the instance tests use literal
    // indexes, such as 10 for "Amount", 11 for "Mode" and 26 for "Blend", so a row put in the
    // middle shifts them all.
    const std::vector<Row> rows = {
        { FF_TYPE_BOOLEAN, "Enabled", 1.0f, {} },
        { FF_TYPE_EVENT, "Flash", 0.0f, {} },
        { FF_TYPE_RED, "Red", 0.25f, {} },
        { FF_TYPE_GREEN, "Green", 0.5f, {} },
        { FF_TYPE_BLUE, "Blue", 0.75f, {} },
        { FF_TYPE_XPOS, "Center X", 0.5f, RangeStruct{ -1.0f, 2.0f } },
        { FF_TYPE_YPOS, "Center Y", 0.5f, {} },
        { 7, "Gap Seven", 0.0f, {} },
        { 8, "Gap Eight", 0.0f, {} },
        { 9, "Gap Nine", 0.0f, {} },
        { FF_TYPE_STANDARD, "Amount", 1.0f, RangeStruct{ 0.0f, 1.0f } },
        { FF_TYPE_OPTION, "Mode", 0.5f, {} },
        { FF_TYPE_BUFFER, "Spectrum", 0.0f, {} },
        { FF_TYPE_BUFFER, "Waveform", 0.0f, {} },
        { FF_TYPE_INTEGER, "Steps", 4.0f, RangeStruct{ 0.0f, 16.0f } },
        { FF_TYPE_FILE, "Image", 0.0f, {} },
        { FF_TYPE_TEXT, "Caption", 0.0f, {} },
        { FF_TYPE_HUE, "Tint", 0.1f, {} },
        { FF_TYPE_SATURATION, "Tint Saturation", 0.5f, RangeStruct{ 0.0f, 1.0f } },
        { FF_TYPE_BRIGHTNESS, "Tint Brightness", 0.8f, RangeStruct{ 0.0f, 1.0f } },
        { FF_TYPE_ALPHA, "Tint Alpha", 1.0f, {} },
        { FF_TYPE_HUE, "Lone Hue", 0.3f, {} },
        { FF_TYPE_ALPHA, "Lone Alpha", 0.6f, {} },
        { 57, "Odd Type", 0.0f, {} },
        { FF_TYPE_TEXT, "Label", 0.0f, {} },
        { FF_TYPE_BOOLEAN, "Hidden Toggle", 0.0f, {}, false },
        { FF_TYPE_OPTION, "Blend", 2.0f, {} },
    };
    for (const char* variant : { "Invert", "InvertBottomLeft" }) {
        SCOPED_TRACE(variant);
        // No FF_INITIALISE_V2 is sent in this test, so the answers about parameters must not
        // depend on it.
        PluginLibrary lib(variant);
        ASSERT_EQ(lib.count(FF_GETNUMPARAMETERS, 0), static_cast<int32_t>(rows.size()));
        for (FFUInt32 i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            SCOPED_TRACE(r.name);
            EXPECT_EQ(lib.call(FF_GETPARAMETERTYPE, i).UIntValue, r.type);
            EXPECT_EQ(lib.text(FF_GETPARAMETERNAME, i), r.name);
            // A text default is answered as a pointer to characters, not as a float. The two texts
            // are checked at the end of the loop; the file's default is not compared.
            if (r.type != FF_TYPE_TEXT && r.type != FF_TYPE_FILE) {
                EXPECT_EQ(zk::ffgl::toFloat(lib.call(FF_GETPARAMETERDEFAULT, i)), r.defaultValue);
            }
            // The index goes in and the range comes back in the same record, so it cannot be
            // const. The zeros are overwritten only on success.
            GetRangeStruct range{ i, { 0, 0 } };
            const FFUInt32 answer = lib.callWith(FF_GETRANGE, &range).UIntValue;
            EXPECT_EQ(answer, r.range ? FF_SUCCESS : FF_FAIL);
            if (r.range) {
                EXPECT_EQ(range.range.min, r.range->min);
                EXPECT_EQ(range.range.max, r.range->max);
            }
            EXPECT_EQ(lib.call(FF_GETPARAMETERVISIBILITY, i).UIntValue, r.visible ? FF_TRUE : FF_FALSE);
        }
        // The index 27 is one past the last parameter, "Blend" at 26, and must be refused.
        EXPECT_EQ(lib.call(FF_GETPARAMETERTYPE, static_cast<FFUInt32>(rows.size())).UIntValue, FF_FAIL);

        // "Mode": five elements, sections start at elements 0 and 3.
        ASSERT_EQ(lib.count(FF_GETNUMPARAMETERELEMENTS, 11), 5);
        const char* modeNames[] = { "First", "Second", "Third", "Fourth", "Fifth" };
        for (FFUInt32 e = 0; e < 5; ++e) {
            EXPECT_EQ(lib.elementText(FF_GETPARAMETERELEMENTNAME, 11, e), modeNames[e]);
            // The values are 0, 0.25, 0.5, 0.75 and 1, which floats hold exactly, so plain
            // equality works. The default of 0.5 therefore selects "Third".
            EXPECT_EQ(zk::ffgl::toFloat(lib.element(FF_GETPARAMETERELEMENTVALUE, 11, e)), 0.25f * static_cast<float>(e));
        }
        // The separators at 0 and 3 split the list into First to Third and Fourth to Fifth.
        ASSERT_EQ(lib.count(FF_GETNUMELEMENTSEPARATORS, 11), 2);
        EXPECT_EQ(lib.element(FF_GETSEPARATORELEMENTINDEX, 11, 0).UIntValue, 0u);
        EXPECT_EQ(lib.element(FF_GETSEPARATORELEMENTINDEX, 11, 1).UIntValue, 3u);
        // "Blend": no separators, a null element name and a failing element value.
        EXPECT_EQ(lib.count(FF_GETNUMELEMENTSEPARATORS, 26), 0);
        ASSERT_EQ(lib.count(FF_GETNUMPARAMETERELEMENTS, 26), 4);
        // A missing name does not shorten the list: element 1 has none, while element 3 still
        // answers with its own.
        EXPECT_EQ(lib.elementText(FF_GETPARAMETERELEMENTNAME, 26, 1), std::nullopt);
        EXPECT_EQ(lib.elementText(FF_GETPARAMETERELEMENTNAME, 26, 3), "Multiply");
        // Asked through isFail, because FF_FAIL read as a float is just a bit pattern and not a
        // recognisable value.
        EXPECT_TRUE(zk::ffgl::isFail(lib.element(FF_GETPARAMETERELEMENTVALUE, 26, 3)));
        // Buffers: a 64-element spectrum and a 32-element buffer of another usage.
        EXPECT_EQ(lib.call(FF_GETPARAMETERUSAGE, 12).UIntValue, FF_USAGE_FFT);
        EXPECT_EQ(lib.count(FF_GETNUMPARAMETERELEMENTS, 12), 64);
        EXPECT_EQ(lib.call(FF_GETPARAMETERUSAGE, 13).UIntValue, FF_USAGE_STANDARD);
        EXPECT_EQ(lib.count(FF_GETNUMPARAMETERELEMENTS, 13), 32);
        // File: four extensions, the third null.
        ASSERT_EQ(lib.count(FF_GETNUMFILEPARAMETEREXTENSIONS, 15), 4);
        EXPECT_EQ(lib.elementText(FF_GETFILEPARAMETEREXTENSION, 15, 0), "png");
        // The gap lies inside the list, so a reader must go by the count: stopping at the first
        // null would lose "tiff".
        EXPECT_EQ(lib.elementText(FF_GETFILEPARAMETEREXTENSION, 15, 2), std::nullopt);
        EXPECT_EQ(lib.elementText(FF_GETFILEPARAMETEREXTENSION, 15, 3), "tiff");
        // Texts: "Caption" has a default, "Label" none.
        EXPECT_EQ(lib.text(FF_GETPARAMETERDEFAULT, 16), "Hello");
        // text() folds a failure and a null pointer together, so this leaves open which of the two
        // "Label" gives.
        EXPECT_EQ(lib.text(FF_GETPARAMETERDEFAULT, 24), std::nullopt);
    }
}

TEST(FFGLTestPlugins, OddCountsAndNames)
{
    // Each listed count is negative. Taken as unsigned, -1 would be 4294967295 elements, so a host
    // has to convert the answer to signed before it allocates or loops.
    PluginLibrary bad("BadCounts");
    const struct {
        FFUInt32 code;
        FFUInt32 param;
        int32_t count;
    } counts[] = {
        { FF_GETNUMPARAMETERELEMENTS, 1, -1 }, { FF_GETNUMPARAMETERELEMENTS, 2, -5 },
        { FF_GETNUMELEMENTSEPARATORS, 2, -3 }, { FF_GETNUMELEMENTSEPARATORS, 3, -2 },
        { FF_GETNUMFILEPARAMETEREXTENSIONS, 4, -2 }, { FF_GETNUMPARAMETERELEMENTS, 5, -7 },
    };
    for (const auto& c : counts)
        EXPECT_EQ(bad.count(c.code, c.param), c.count) << c.code << " " << c.param;
    // The usage is that of a spectrum although the same parameter counts -7 elements, so usage
    // alone does not make a buffer usable.
    EXPECT_EQ(bad.call(FF_GETPARAMETERUSAGE, 5).UIntValue, FF_USAGE_FFT);

    PluginLibrary many("ManyParams");
    ASSERT_EQ(many.count(FF_GETNUMPARAMETERS, 0), 600);
    int nulls = 0, longNames = 0;
    // Runs over all 600 parameters, past the 512 that the host keeps.
    for (FFUInt32 i = 0; i < 600; ++i) {
        const std::optional<std::string> name = many.text(FF_GETPARAMETERNAME, i);
        if (!name)
            ++nulls;
        else if (name->size() > FF_PARAMETER_NAME_LENGTH)
            ++longNames;
        EXPECT_EQ(many.call(FF_GETPARAMETERTYPE, i).UIntValue, FF_TYPE_STANDARD);
    }
    EXPECT_EQ(many.text(FF_GETPARAMETERNAME, 0), "Parameter number 0 with a long name");
    EXPECT_EQ(many.text(FF_GETPARAMETERNAME, 3), std::nullopt);
    EXPECT_EQ(many.text(FF_GETPARAMETERNAME, 599), "P599");
    // This equals one null name in seven from index 3 on: 3, 10, 17 up to 598, which makes (598 -
    // 3) / 7 + 1 = 86.
    EXPECT_EQ(nulls, 86);
    EXPECT_GT(longNames, 100);
}

// For the tests that draw or need an instance. Tests of library-level answers use plain TEST and
// run without a GL context.
class FFGLTestPluginsGL : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without such a
        // context reports skipped tests instead of failures.
        if (!makeTestGLContextCurrent())
            GTEST_SKIP() << "no EGL surfaceless OpenGL 4.1 core context";
    }
};

// A picture whose every pixel differs: four quadrants of distinct colours with a gradient.
TestImage quadrantImage(int width, int height)
{
    TestImage image{ width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4) };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            // Row 0 counts as the bottom. For 13 x 7 the limits are 6 and 3, so columns 0 to 5 are
            // left and rows 3 to 6 are top; the unequal halves help to expose a flipped or shifted
            // picture.
            const bool top = y >= height / 2, left = x < width / 2;
            // The gradients must stay within a byte. At 13 x 7 the left red ends at 200 + 5 = 205,
            // the top green at 180 + 6 = 186 and alpha at 255 - 12 - 6 = 237. A much larger
            // picture would wrap in the casts.
            p[0] = static_cast<uint8_t>((left ? 200 : 20) + x);
            p[1] = static_cast<uint8_t>((top ? 180 : 40) + y);
            // Blue is high in two diagonally opposite quadrants, top left and bottom right, and
            // low in the other two.
            p[2] = static_cast<uint8_t>(left == top ? 230 : 10);
            p[3] = static_cast<uint8_t>(255 - x - y);
        }
    return image;
}

TEST_F(FFGLTestPluginsGL, InversionReadsBackAsComplement)
{
    struct Case {
        const char* variant;
        // Asking for top-left orientation must not change an effect's result: input and output
        // turn together, so both "Invert" rows expect each pixel at its own place.
        bool enableTopLeft;
        int hardwareWidth, hardwareHeight; // 0: the picture's size
        float amount;
    };
    const Case cases[] = {
        { "Invert", true, 0, 0, 1.0f },
        { "Invert", false, 0, 0, 1.0f },
        { "InvertBottomLeft", false, 0, 0, 1.0f },
        { "Invert", true, 16, 8, 1.0f },          // a padded allocation: only the picture is sampled
        { "InvertBottomLeft", false, 32, 32, 1.0f },
        { "Invert", true, 0, 0, 0.0f },           // no inversion at amount 0
        { "ManyParams", false, 0, 0, 1.0f },
    };
    const int width = 13, height = 7;
    const TestImage input = quadrantImage(width, height);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " padded " + std::to_string(c.hardwareWidth) + " amount " +
                     std::to_string(c.amount));
        // Created anew for each case and before the library's first call, so the single
        // FF_PROCESSOPENGL found below belongs to this case.
        FFGLCallLog log;
        PluginLibrary lib(c.variant);
        FFInstanceID id = lib.instantiate(width, height);
        ASSERT_NE(id, nullptr);
        if (c.enableTopLeft) {
            EXPECT_EQ(lib.call(FF_ENABLEPLUGINCAP, FF_CAP_TOPLEFTTEXTUREORIENTATION, id).UIntValue, FF_SUCCESS);
        }
        // 1.0 is the default of "Amount", parameter 10 of "Invert", so those rows test the default
        // itself. ManyParams has a different parameter at 10 and must keep 1.0 in its row.
        if (c.amount != 1.0f)
            lib.setFloat(id, 10, c.amount);
        const unsigned texture = createTestTexture(input, c.hardwareWidth, c.hardwareHeight);
        // A zero in the table falls back to the picture's size: max(0, 13) = 13, while the padded
        // 16 x 8 row gives 16 and 8. Without the true hardware size the plug-in would sample the
        // padding too.
        FFGLTextureStruct in{ width, height, static_cast<FFUInt32>(std::max(c.hardwareWidth, width)),
                              static_cast<FFUInt32>(std::max(c.hardwareHeight, height)), texture };
        TestTarget target = createTestTarget(width, height);
        EXPECT_EQ(lib.process(id, { &in }, target.framebuffer), FF_SUCCESS);
        const TestImage out = readTestTarget(target);
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const int v = input.at(x, y)[ch];
                    // Alpha passes through uninverted. The formula covers the amounts 0 and 1 used
                    // in the table; a value in between would need a blend.
                    const int expected = ch == 3 || c.amount == 0.0f ? v : 255 - v;
                    // The counter rises for each wrong byte, but only the first five are printed,
                    // since a fully wrong picture has up to 13 * 7 * 4 = 364 of them.
                    if (out.at(x, y)[ch] != expected && wrong++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << ": " << int(out.at(x, y)[ch])
                                      << " != " << expected;
                }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        const std::vector<FFGLCall> processed = log.calls(FF_PROCESSOPENGL);
        ASSERT_EQ(processed.size(), 1u);
        EXPECT_EQ(processed[0].integer("fbo"), static_cast<long long>(target.framebuffer));
        // For the 16 x 8 row and a texture named 5 this reads "5,13,7,16,8".
        EXPECT_EQ(processed[0].fields.at("in0"), std::to_string(texture) + ",13,7," + std::to_string(in.HardwareWidth) + "," +
                                                     std::to_string(in.HardwareHeight));
        EXPECT_EQ(lib.call(FF_DEINSTANTIATEGL, 0u, id).UIntValue, FF_SUCCESS);
        deleteTestTarget(target);
        glDeleteTextures(1, &texture);
    }
}

TEST_F(FFGLTestPluginsGL, EffectWithoutInputFails)
{
    PluginLibrary lib("Invert");
    FFInstanceID id = lib.instantiate(4, 4);
    ASSERT_NE(id, nullptr);
    TestTarget target = createTestTarget(4, 4);
    // The sizes are plausible and only the handle is 0, which names no texture, so the refusal
    // must come from the handle.
    FFGLTextureStruct none{ 4, 4, 4, 4, 0 };
    // Two forms of a missing input are refused alike: an empty list, and a record without a
    // texture.
    EXPECT_EQ(lib.process(id, {}, target.framebuffer), FF_FAIL);
    EXPECT_EQ(lib.process(id, { &none }, target.framebuffer), FF_FAIL);
    EXPECT_EQ(lib.call(FF_DEINSTANTIATEGL, 0u, id).UIntValue, FF_SUCCESS);
    deleteTestTarget(target);
}

TEST_F(FFGLTestPluginsGL, MixerBlendsItsInputs)
{
    const int width = 6, height = 4;
    TestImage a{ width, height, std::vector<uint8_t>(width * height * 4) }, b = a;
    // The 96 bytes run from 10 up to 105 in the first picture and from 250 down to 155 in the
    // second. Nothing wraps, and the two differ by at least 50 at each byte, so every mix can be
    // told from the others.
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        a.rgba[i] = static_cast<uint8_t>(10 + i);
        b.rgba[i] = static_cast<uint8_t>(250 - i);
    }
    struct Case {
        float opacity;
        float transition;
        float expectedMix; // share of input B
    };
    // With transition 0 the opacity is the share of B. With transition 1 the picture switches at
    // once instead: 0.4 still shows A and 0.6 already B.
    const Case cases[] = { { 0.0f, 0.0f, 0.0f }, { 1.0f, 0.0f, 1.0f }, { 0.5f, 0.0f, 0.5f },
                           { 0.4f, 1.0f, 0.0f }, { 0.6f, 1.0f, 1.0f } };
    PluginLibrary lib("Mixer");
    FFInstanceID id = lib.instantiate(width, height);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(lib.text(FF_GETPARAMETERNAME, 0), "Opacity");
    EXPECT_EQ(lib.text(FF_GETPARAMETERNAME, 1), "Transition");
    // Both are ranges, which the host's mixer drives from its own opacity and transition mode.
    EXPECT_EQ(lib.call(FF_GETPARAMETERTYPE, 0u).UIntValue, FF_TYPE_STANDARD);
    EXPECT_EQ(lib.call(FF_GETPARAMETERTYPE, 1u).UIntValue, FF_TYPE_STANDARD);
    const unsigned ta = createTestTexture(a), tb = createTestTexture(b);
    FFGLTextureStruct inA{ width, height, width, height, ta }, inB{ width, height, width, height, tb };
    TestTarget target = createTestTarget(width, height);
    for (const Case& c : cases) {
        SCOPED_TRACE("opacity " + std::to_string(c.opacity) + " transition " + std::to_string(c.transition));
        // The instance keeps its values between cases, so both parameters are set each time.
        lib.setFloat(id, 0, c.opacity);
        lib.setFloat(id, 1, c.transition);
        EXPECT_EQ(lib.process(id, { &inA, &inB }, target.framebuffer), FF_SUCCESS);
        const TestImage out = readTestTarget(target);
        for (size_t i = 0; i < out.rgba.size(); ++i) {
            const float expected = (1.0f - c.expectedMix) * a.rgba[i] + c.expectedMix * b.rgba[i];
            // At an even mix byte 0 is 0.5 * 10 + 0.5 * 250 = 130. The tolerance of 1 absorbs the
            // rounding to 8 bits, and the ASSERT stops at the first wrong byte.
            ASSERT_NEAR(out.rgba[i], expected, 1.0) << "byte " << i;
        }
    }
    EXPECT_EQ(lib.process(id, { &inA }, target.framebuffer), FF_FAIL); // a mixer needs both inputs
    EXPECT_EQ(lib.call(FF_DEINSTANTIATEGL, 0u, id).UIntValue, FF_SUCCESS);
    deleteTestTarget(target);
    glDeleteTextures(1, &ta);
    glDeleteTextures(1, &tb);
}

TEST_F(FFGLTestPluginsGL, GeneratorDrawsInTheOrientationItWasGiven)
{
    struct Case {
        const char* variant;
        bool askTopLeft;
        FFUInt32 enableAnswer;
        bool redInFirstRows; // GL row 0 first
    };
    const Case cases[] = {
        { "Generator", true, FF_SUCCESS, true },
        { "Generator", false, FF_SUCCESS, false }, // never enabled: draws bottom-up like any FFGL plug-in
        { "GeneratorBottomUp", true, FF_FAIL, false },
    };
    const int width = 8, height = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + (c.askTopLeft ? " asked" : " not asked"));
        PluginLibrary lib(c.variant);
        FFInstanceID id = lib.instantiate(width, height);
        ASSERT_NE(id, nullptr);
        if (c.askTopLeft) {
            // The capability belongs to the instance and is asked for before the first drawing.
            // GeneratorBottomUp refuses it and must go on drawing bottom-up.
            EXPECT_EQ(lib.call(FF_ENABLEPLUGINCAP, FF_CAP_TOPLEFTTEXTUREORIENTATION, id).UIntValue, c.enableAnswer);
        }
        TestTarget target = createTestTarget(width, height);
        EXPECT_EQ(lib.process(id, {}, target.framebuffer), FF_SUCCESS);
        const TestImage out = readTestTarget(target);
        const int firstRowsY = 0, lastRowsY = height - 1;
        // The names mean corners of the picture, not of the framebuffer. With red in the first
        // rows the picture's top edge is read from row 0, otherwise from row 5, so the same four
        // colours are expected either way.
        const uint8_t* topLeft = out.at(0, c.redInFirstRows ? firstRowsY : lastRowsY);
        const uint8_t* topRight = out.at(width - 1, c.redInFirstRows ? firstRowsY : lastRowsY);
        const uint8_t* bottomLeft = out.at(0, c.redInFirstRows ? lastRowsY : firstRowsY);
        const uint8_t* bottomRight = out.at(width - 1, c.redInFirstRows ? lastRowsY : firstRowsY);
        // Compared as int, because uint8_t values would be printed as characters in a failure
        // message.
        EXPECT_EQ(std::vector<int>(topLeft, topLeft + 4), (std::vector<int>{ 255, 0, 0, 255 }));
        EXPECT_EQ(std::vector<int>(topRight, topRight + 4), (std::vector<int>{ 0, 255, 0, 255 }));
        EXPECT_EQ(std::vector<int>(bottomLeft, bottomLeft + 4), (std::vector<int>{ 0, 0, 255, 255 }));
        EXPECT_EQ(std::vector<int>(bottomRight, bottomRight + 4), (std::vector<int>{ 255, 255, 255, 255 }));
        // A resize takes effect: a 4 x 3 viewport leaves the rest of the target untouched.
        const FFGLViewportStruct small{ 0, 0, 4, 3 };
        EXPECT_EQ(lib.callWith(FF_RESIZE, &small, id).UIntValue, FF_SUCCESS);
        // A new target is needed: the first one is already covered by the full-size drawing.
        TestTarget second = createTestTarget(width, height);
        EXPECT_EQ(lib.process(id, {}, second.framebuffer), FF_SUCCESS);
        const TestImage resized = readTestTarget(second);
        // Pixel (7, 5) lies outside the 4 x 3 viewport and must keep the colour a new target
        // starts with, while (0, 0) lies inside and must have lost it.
        EXPECT_EQ(std::vector<int>(resized.at(7, 5), resized.at(7, 5) + 4), (std::vector<int>{ 255, 0, 255, 255 }));
        EXPECT_NE(std::vector<int>(resized.at(0, 0), resized.at(0, 0) + 4), (std::vector<int>{ 255, 0, 255, 255 }));
        EXPECT_EQ(lib.call(FF_DEINSTANTIATEGL, 0u, id).UIntValue, FF_SUCCESS);
        deleteTestTarget(target);
        deleteTestTarget(second);
    }
}

TEST_F(FFGLTestPluginsGL, InstanceParametersDisplayAndEvents)
{
    // Opened before the first call, because the checks below rely on the very first and last
    // FF_SETPARAMETER.
    FFGLCallLog log;
    PluginLibrary lib("Invert");
    FFInstanceID id = lib.instantiate(8, 8);
    ASSERT_NE(id, nullptr);

    // Values set, read back and displayed (display texts may exceed 16 characters).
    const struct {
        FFUInt32 index;
        float value;
        const char* display;
    } floats[] = {
        { 10, 0.25f, "0.250" },    { 5, 1.5f, "1.500 of the frame width" }, { 14, 7.0f, "7" },
        { 11, 0.75f, "Fourth" },   { 26, 2.0f, "Screen" },                    { 1, 1.0f, "Fired" },
    };
    for (const auto& f : floats) {
        lib.setFloat(id, f.index, f.value);
        // These values are exact in binary, so they must come back unchanged.
        EXPECT_EQ(zk::ffgl::toFloat(lib.call(FF_GETPARAMETER, f.index, id)), f.value) << f.index;
        // An option shows the name of the element that has the value: in "Mode", 0.75 is 0.25 * 3
        // and gives "Fourth". The text for parameter 5 has 24 characters, so a display is not
        // bound to the 16 of a name.
        EXPECT_EQ(lib.text(FF_GETPARAMETERDISPLAY, f.index, id), f.display) << f.index;
    }
    EXPECT_EQ(lib.text(FF_GETPARAMETERDISPLAY, 7, id), std::nullopt); // a gap answers FF_FAIL
    EXPECT_EQ(lib.text(FF_GETPARAMETERDISPLAY, 12, id), std::nullopt); // a buffer answers null
    EXPECT_EQ(lib.text(FF_GETPARAMETERDISPLAY, 0, nullptr), std::nullopt); // needs an instance

    // Spaces separate the fields of a log line and a percent sign starts an escape, so this text
    // tests that the log escapes and restores both.
    const char* caption = "two words & 100%";
    SetParameterStruct text{ 16, fromPointer(caption) };
    EXPECT_EQ(lib.callWith(FF_SETPARAMETER, &text, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(lib.text(FF_GETPARAMETER, 16, id), caption);
    EXPECT_EQ(lib.text(FF_GETPARAMETERDISPLAY, 16, id), caption);
    const std::vector<FFGLCall> sets = log.calls(FF_SETPARAMETER);
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back().text("text"), caption);
    EXPECT_EQ(sets.front().real("value"), 0.25);

    // Spectrum elements.
    SetParameterElementValueStruct element{ 12, 63, 0.5f };
    EXPECT_EQ(lib.callWith(FF_SETPARAMETERELEMENTVALUE, &element, id).UIntValue, FF_SUCCESS);
    // With 64 elements, 63 is the last valid number and 64 the first to be refused.
    element.ElementNumber = 64;
    EXPECT_EQ(lib.callWith(FF_SETPARAMETERELEMENTVALUE, &element, id).UIntValue, FF_FAIL);

    // Switching the effect off shows "Hidden Toggle" and queues one visibility event for it.
    EXPECT_EQ(lib.call(FF_GETPARAMETERVISIBILITY, 25, id).UIntValue, FF_FALSE);
    // "Enabled" starts at 1.0, so this is a real change and the one that queues the event.
    lib.setFloat(id, 0, 0.0f);
    lib.setFloat(id, 0, 0.0f); // no change, no second event
    EXPECT_EQ(lib.call(FF_GETPARAMETERVISIBILITY, 25, id).UIntValue, FF_TRUE);
    std::vector<ParamEventStruct> events(128);
    // numEvents works both ways: the room in the array on entry, the number of events written on
    // return.
    GetParamEventsStruct none{ 0, events.data() };
    EXPECT_EQ(lib.callWith(FF_GETPARAMETEREVENTS, &none, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(none.numEvents, 0u); // no room: the event stays queued
    GetParamEventsStruct request{ 128, events.data() };
    EXPECT_EQ(lib.callWith(FF_GETPARAMETEREVENTS, &request, id).UIntValue, FF_SUCCESS);
    ASSERT_EQ(request.numEvents, 1u);
    EXPECT_EQ(events[0].ParameterNumber, 25u);
    EXPECT_EQ(events[0].eventFlags, FF_EVENT_FLAG_VISIBILITY);
    // Must be set again, since the last call left 1 in it. The answer of 0 shows that fetching an
    // event removes it from the queue.
    request.numEvents = 128;
    EXPECT_EQ(lib.callWith(FF_GETPARAMETEREVENTS, &request, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(request.numEvents, 0u);
    // The library's own answer (no instance) keeps the declared visibility.
    EXPECT_EQ(lib.call(FF_GETPARAMETERVISIBILITY, 25).UIntValue, FF_FALSE);

    // An id that is not one of the plug-in's instances is refused and logged as -1.
    int foreign = 0;
    EXPECT_EQ(lib.call(FF_GETPARAMETER, 10, &foreign).UIntValue, FF_FAIL);
    EXPECT_EQ(log.calls(FF_GETPARAMETER).back().instance, -1);
    EXPECT_EQ(lib.call(FF_DEINSTANTIATEGL, 0u, id).UIntValue, FF_SUCCESS);
    EXPECT_EQ(lib.call(FF_DEINSTANTIATEGL, 0u, id).UIntValue, FF_FAIL); // gone
}

// Two libraries write to one log, and the lines must stand in the order of the calls. A line names
// the plug-in by its display name, so the "Mixer" variant appears as "Crossfade".
TEST_F(FFGLTestPluginsGL, CallLogFollowsAnInstanceLife)
{
    FFGLCallLog log;
    // Opening a library is no call: the expected list starts with the mixer's FF_INITIALISE_V2.
    PluginLibrary invert("Invert");
    PluginLibrary mixer("Mixer");
    EXPECT_EQ(mixer.call(FF_INITIALISE_V2, 0u).UIntValue, FF_SUCCESS);
    FFInstanceID id = invert.instantiate(64, 32);
    ASSERT_NE(id, nullptr);
    SetHostInfoStruct host{ "Tarnel", "1.2 beta" };
    invert.callWith(FF_SETHOSTINFO, &host);
    invert.call(FF_SETSAMPLERATE, 44100u, id);
    invert.call(FF_CONNECT, 0u, id);
    // Both resizes must be logged; they are not merged into the last one.
    const FFGLViewportStruct first{ 0, 0, 100, 50 }, last{ 0, 0, 128, 72 };
    invert.callWith(FF_RESIZE, &first, id);
    invert.callWith(FF_RESIZE, &last, id);
    const double time = 1234.5;
    invert.callWith(FF_SETTIME, &time, id);
    SetBeatInfoStruct beat{ 120.0f, 0.25f };
    invert.callWith(FF_SETBEATINFO, &beat, id);
    invert.call(FF_DISCONNECT, 0u, id);
    invert.call(FF_DEINSTANTIATEGL, 0u, id);
    invert.call(FF_DEINITIALISE, 0u);
    mixer.call(FF_DEINITIALISE, 0u);

    const std::vector<FFGLCall> calls = log.calls();
    std::vector<std::pair<std::string, int>> seen;
    for (const FFGLCall& c : calls)
        seen.emplace_back(c.plugin, c.code);
    const std::vector<std::pair<std::string, int>> expected = {
        { "Crossfade", FF_INITIALISE_V2 }, { "Invert", FF_INITIALISE_V2 }, { "Invert", FF_INSTANTIATEGL },
        { "Invert", FF_SETHOSTINFO },      { "Invert", FF_SETSAMPLERATE }, { "Invert", FF_CONNECT },
        { "Invert", FF_RESIZE },           { "Invert", FF_RESIZE },        { "Invert", FF_SETTIME },
        { "Invert", FF_SETBEATINFO },      { "Invert", FF_DISCONNECT },    { "Invert", FF_DEINSTANTIATEGL },
        { "Invert", FF_DEINITIALISE },     { "Crossfade", FF_DEINITIALISE },
    };
    EXPECT_EQ(seen, expected);
    // The comparison above lets the test go on after a difference, so the size is asserted before
    // fixed indexes are used.
    ASSERT_EQ(calls.size(), expected.size());
    EXPECT_EQ(calls[2].integer("w"), 64);
    EXPECT_EQ(calls[2].integer("created"), 1);
    // Creating an instance is logged with number 0, since no instance id is passed yet; the first
    // instance then appears as 1.
    EXPECT_EQ(calls[2].instance, 0);
    EXPECT_EQ(calls[3].text("host"), "Tarnel");
    EXPECT_EQ(calls[3].text("version"), "1.2 beta");
    EXPECT_EQ(calls[4].integer("rate"), 44100);
    EXPECT_EQ(calls[5].instance, 1);
    EXPECT_EQ(calls[7].integer("w"), 128);
    EXPECT_EQ(calls[7].integer("h"), 72);
    EXPECT_EQ(calls[8].real("time"), 1234.5);
    EXPECT_EQ(calls[9].real("bpm"), 120.0);
    EXPECT_EQ(calls[9].real("phase"), 0.25);
    // Index 12 is Invert's FF_DEINITIALISE, which comes after its one instance was ended.
    EXPECT_EQ(calls[12].integer("live"), 0);
    // FF_INSTANTIATEGL answers with an address that differs from run to run, so the log holds
    // "ptr" instead; the other calls answer FF_SUCCESS, which is 0.
    for (const FFGLCall& c : calls)
        EXPECT_EQ(c.result, c.code == FF_INSTANTIATEGL ? "ptr" : "0") << c.code;

    // A fresh log starts empty; lines of unset logs are dropped.
    log.clear();
    EXPECT_TRUE(log.calls().empty());
}

TEST_F(FFGLTestPluginsGL, FailuresAreAnswered)
{
    FFGLCallLog log;
    {
        PluginLibrary lib("FailingInit");
        EXPECT_EQ(lib.call(FF_INITIALISE_V2, 0u).UIntValue, FF_FAIL);
        const FFGLViewportStruct vp{ 0, 0, 4, 4 };
        EXPECT_TRUE(zk::ffgl::isFail(lib.callWith(FF_INSTANTIATEGL, &vp))); // not initialised
        // Deinitialising succeeds even though initialising failed, so a host can send it on each
        // path that gives the library up.
        EXPECT_EQ(lib.call(FF_DEINITIALISE, 0u).UIntValue, FF_SUCCESS);
    }
    {
        PluginLibrary lib("Invert");
        // A code that the plug-in does not know is answered like any other failure.
        EXPECT_EQ(lib.call(99, 0u).UIntValue, FF_FAIL);
        EXPECT_EQ(lib.call(FF_PROCESSOPENGL, 0u).UIntValue, FF_FAIL); // no instance
        // A null record has to be refused before it is read.
        EXPECT_TRUE(zk::ffgl::isFail(lib.callWith(FF_INSTANTIATEGL, nullptr)));
        EXPECT_EQ(lib.callWith(FF_GETTHUMBNAIL, nullptr).UIntValue, FF_FAIL);
    }
    {
        PluginLibrary lib("Throwing");
        FFInstanceID id = lib.instantiate(4, 4);
        ASSERT_NE(id, nullptr);
        TestTarget target = createTestTarget(4, 4);
        // The harness lets the exception through plugMain, so its type can be checked; the host's
        // own tests expect it to come back as false instead. No input is needed to provoke it.
        EXPECT_THROW(lib.process(id, {}, target.framebuffer), std::runtime_error);
        EXPECT_THROW(lib.call(FF_DEINSTANTIATEGL, 0u, id), std::runtime_error);
        deleteTestTarget(target);
        const std::vector<FFGLCall> process = log.calls(FF_PROCESSOPENGL);
        ASSERT_FALSE(process.empty());
        // A call that throws must still leave its line in the log, with this word in place of an
        // answer.
        EXPECT_EQ(process.back().result, "threw");
    }
}

TEST(FFGLTestPlugins, Thumbnails)
{
    struct Case {
        const char* variant;
        FFUInt32 answer;
        FFUInt32 width, height;
    };
    const Case cases[] = {
        { "Thumbnail", FF_SUCCESS, 8, 4 },
        { "HugeThumbnail", FF_SUCCESS, 65536, 65536 }, // 65536 x 65536 x 4 wraps to 0 in 32 bits
        { "Invert", FF_FAIL, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        PluginLibrary lib(c.variant);
        // Without a pixel buffer the plug-in only reports its size. On failure it must leave the
        // record alone, so Invert's zeros are the starting values.
        GetThumbnailStruct size{ 0, 0, nullptr };
        EXPECT_EQ(lib.callWith(FF_GETTHUMBNAIL, &size).UIntValue, c.answer);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    PluginLibrary lib("Thumbnail");
    // 8 x 4 pixels of 4 bytes make 128, and four bytes of 0xEE behind them show whether the
    // plug-in writes too far.
    std::vector<uint8_t> pixels(8 * 4 * 4 + 4, 0xEE);
    GetThumbnailStruct fill{ 8, 4, pixels.data() };
    EXPECT_EQ(lib.callWith(FF_GETTHUMBNAIL, &fill).UIntValue, FF_SUCCESS);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t* p = &pixels[(static_cast<size_t>(y) * 8 + x) * 4];
            // The largest values are 7 * 32 = 224 and 3 * 64 = 192, so none wraps in a byte.
            EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{ x * 32, y * 64, 128, 255 })) << x << "," << y;
        }
    EXPECT_EQ(pixels[8 * 4 * 4], 0xEE); // nothing written past the announced size
}

TEST(FFGLTestPlugins, CallLogLinesParse)
{
    // %20 stands for a space and %25 for a percent sign. The prefix "text:" marks a real string
    // and is not part of the value returned.
    const FFGLCall c = parseFFGLCall("plugin=Invert%20Two code=8 inst=3 param=16 text=text:a%20b%25 result=0");
    EXPECT_EQ(c.plugin, "Invert Two");
    EXPECT_EQ(c.code, 8);
    EXPECT_EQ(c.instance, 3);
    EXPECT_EQ(c.integer("param"), 16);
    EXPECT_EQ(c.text("text"), "a b%");
    EXPECT_EQ(c.result, "0");
    // A bare null without that prefix means the plug-in was given no string, which must not be
    // read as the word itself.
    EXPECT_EQ(parseFFGLCall("plugin=X code=4 text=null result=fail").text("text"), std::nullopt);
    // A line without fields gives code -1, which no logged call can have, since function codes are
    // unsigned.
    EXPECT_EQ(parseFFGLCall("garbage").code, -1);
    EXPECT_EQ(parseFFGLCall("").code, -1);
}

} // namespace
