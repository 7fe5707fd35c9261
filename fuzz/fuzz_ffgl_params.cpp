// Drives the FFGL host's parameter building, value pushes, events and visibility against an
// in-process plug-in entry whose every answer comes from the input: counts of parameters,
// elements, separators and extensions (negative ones too), parameter types, names and display
// texts of 16 bytes without terminator, ranges, element values, visibility answers and event
// lists longer than the host's capacity; identity records (or none), thumbnail sizes and spectrum
// buffers of any length. Each parameter keeps the type it was first given, as a plug-in does; the
// texts it hands out stay valid until the input ends. A headless GL context (EGL surfaceless)
// carries the GL instance calls.
#include "core/tasks/ZKTask.h"
#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/renderer/ZKRenderer.h"
#include "params/parameters/ZKLinkableParams.h"
#include "params/parameters/ZKParamChoice.h"
#include "params/parameters/ZKParamCollection.h"
#include "params/parameters/ZKParamColor.h"
#include "params/parameters/ZKParamContainer.h"
#include "params/parameters/ZKParamFileWithExtension.h"
#include "params/parameters/ZKParamRange.h"
#include "params/parameters/ZKParamVector.h"
#include "params/parameters/ZKParameter.h"
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using zk::ffgl::fromFloat;
using zk::ffgl::fromPointer;
using zk::ffgl::fromUInt;

// The plug-in's answers, drawn from the input as the calls arrive.
struct Script {
    // Points at the provider local to LLVMFuzzerTestOneInput, so every plug-in call has to happen
    // before that function returns.
    FuzzedDataProvider* in = nullptr;
    // A deque, because emplace_back leaves existing elements where they are. In a vector, growth
    // would move the characters the host already holds pointers to.
    std::deque<std::array<char, 16>> fixedTexts; // names and display texts: no terminator
    std::deque<std::string> texts;               // element names, extensions, defaults
    std::map<uint32_t, uint32_t> types;          // the type each parameter was first given
    PluginInfoStruct info{};
    PluginExtendedInfoStruct extended{};
    int instance = 0;
};

// Global because the entry point is a plain function with no argument that could carry this state.
Script script;

FFMixed fail() { return fromUInt(FF_FAIL); }

// Zero bytes and bytes the input can no longer supply become 'x', so no terminator occurs anywhere
// in the 16. With only 41 00 42 left, the text is "AxB" followed by thirteen x.
const char* fixedText()
{
    std::array<char, 16> text{};
    const std::vector<uint8_t> bytes = script.in->ConsumeBytes<uint8_t>(16);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = i < bytes.size() && bytes[i] ? static_cast<char>(bytes[i]) : 'x';
    return script.fixedTexts.emplace_back(text).data();
}

// Up to 24 characters, terminated by c_str(). The drawn string may hold zero bytes itself, and a
// reader of the pointer then sees a shorter text.
const char* text() { return script.texts.emplace_back(script.in->ConsumeRandomLengthString(24)).c_str(); }

// A text answer: usually a text, sometimes null or FF_FAIL.
FFMixed textAnswer(bool fixed)
{
    // Six of the eight values give a text. A used-up input yields the lower bound 0, hence null,
    // which is why the rare answers here and below mostly sit at 0.
    switch (script.in->ConsumeIntegralInRange<int>(0, 7)) {
    case 0: return fromPointer(nullptr);
    case 1: return fail();
    default: return fromPointer(fixed ? fixedText() : text());
    }
}

// Drawn as a signed byte and widened with its sign before the cast: -1 reaches the host as
// 0xFFFFFFFF. A used-up input gives the minimum, -128.
FFMixed count() { return fromUInt(static_cast<FFUInt32>(static_cast<int32_t>(script.in->ConsumeIntegral<int8_t>()))); }

// Whichever call first mentions a parameter fixes its type, be it a question for the type, for the
// default or a value push. Later lookups use no input.
uint32_t typeOf(uint32_t index)
{
    static const uint32_t known[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 100, 200, 201, 202, 203 };
    auto found = script.types.find(index);
    if (found != script.types.end())
        return found->second;
    const uint8_t pick = script.in->ConsumeIntegral<uint8_t>();
    // 240 is twelve times the twenty listed types, so each is equally likely: a pick of 37 gives
    // index 17, type 201. Picks from 240 up draw any 32-bit type instead.
    const uint32_t type = pick < 240 ? known[pick % std::size(known)] : script.in->ConsumeIntegral<uint32_t>();
    return script.types[index] = type;
}

// The types whose values travel as pointers to text; defaults and value pushes of the others are
// treated as plain numbers.
bool isText(uint32_t type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }

// Which member of the input is meaningful depends on the code: a parameter index in UIntValue or a
// struct behind PointerValue. Answers are drawn in call order, so a change in the order of the
// host's calls changes what a given input means.
FFMixed fuzzedEntry(FFUInt32 code, FFMixed input, FFInstanceID)
{
    FuzzedDataProvider& in = *script.in;
    switch (code) {
    case FF_INITIALISE_V2: return fromUInt(in.ConsumeIntegralInRange<int>(0, 15) == 0 ? FF_FAIL : FF_SUCCESS);
    case FF_DEINITIALISE:
    case FF_DEINSTANTIATEGL:
    case FF_CONNECT:
    case FF_DISCONNECT:
    case FF_RESIZE:
    case FF_SETTIME:
    case FF_SETBEATINFO:
    case FF_SETHOSTINFO:
    case FF_SETSAMPLERATE:
    case FF_ENABLEPLUGINCAP: return fromUInt(FF_SUCCESS);
    case FF_GETINFO: {
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            return fromPointer(nullptr);
        // Seven times in eight the version is 2, so that most inputs get past a version check;
        // otherwise it is any number.
        script.info.APIMajorVersion = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? in.ConsumeIntegral<uint32_t>() : 2;
        // Takes 16 bytes of input although the identifier keeps the first 4.
        std::memcpy(script.info.PluginUniqueID, fixedText(), 4);
        std::memcpy(script.info.PluginName, fixedText(), 16);
        script.info.PluginType = in.ConsumeIntegral<uint32_t>();
        return fromPointer(&script.info);
    }
    case FF_GETEXTENDEDINFO:
        if (in.ConsumeBool())
            return in.ConsumeBool() ? fromPointer(nullptr) : fail();
        // The record can be present with either text null, a different case from the missing
        // record above.
        script.extended.Description = in.ConsumeBool() ? text() : nullptr;
        script.extended.About = in.ConsumeBool() ? text() : nullptr;
        return fromPointer(&script.extended);
    // Sixteen bits with sign, so from -32768 to 32767, handed over as unsigned; a used-up input
    // claims -32768.
    case FF_GETNUMPARAMETERS: return fromUInt(static_cast<FFUInt32>(static_cast<int32_t>(in.ConsumeIntegral<int16_t>())));
    case FF_GETPARAMETERNAME: return textAnswer(true);
    case FF_GETPARAMETERTYPE: return fromUInt(typeOf(input.UIntValue));
    case FF_GETPARAMETERDEFAULT:
        if (isText(typeOf(input.UIntValue)))
            return textAnswer(false);
        // Any 32 bits, including patterns that are NaN or infinity when read as a float.
        return in.ConsumeIntegralInRange<int>(0, 15) == 0 ? fail() : fromUInt(in.ConsumeIntegral<uint32_t>());
    case FF_GETPARAMETERDISPLAY: return textAnswer(true);
    case FF_GETPLUGINCAPS: return fromUInt(in.ConsumeIntegralInRange<int>(0, 3) == 0 ? FF_FAIL : in.ConsumeIntegralInRange<uint32_t>(0, 4));
    case FF_GETRANGE: {
        auto* range = static_cast<GetRangeStruct*>(input.PointerValue);
        if (in.ConsumeBool())
            return fail();
        // The two ends are drawn independently: both are finite, but the minimum may lie above the
        // maximum.
        range->range.min = in.ConsumeFloatingPoint<float>();
        range->range.max = in.ConsumeFloatingPoint<float>();
        return fromUInt(FF_SUCCESS);
    }
    case FF_GETNUMPARAMETERELEMENTS:
    case FF_GETNUMELEMENTSEPARATORS:
    case FF_GETNUMFILEPARAMETEREXTENSIONS: return count();
    case FF_GETSEPARATORELEMENTINDEX: return count();
    case FF_GETPARAMETERUSAGE: return fromUInt(in.ConsumeIntegralInRange<uint32_t>(0, 2));
    case FF_GETPARAMETERELEMENTNAME:
    case FF_GETFILEPARAMETEREXTENSION: return textAnswer(false);
    case FF_GETPARAMETERELEMENTVALUE: return in.ConsumeIntegralInRange<int>(0, 7) == 0 ? fail() : fromFloat(in.ConsumeFloatingPoint<float>());
    case FF_GETPARAMETERVISIBILITY: return in.ConsumeIntegralInRange<int>(0, 7) == 0 ? fail() : fromUInt(in.ConsumeIntegralInRange<uint32_t>(0, 2));
    case FF_GETPARAMETEREVENTS: {
        auto* events = static_cast<GetParamEventsStruct*>(input.PointerValue);
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            return fail();
        // A plug-in may claim more events than the room it was given; it writes only that room.
        const uint32_t claimed = in.ConsumeIntegralInRange<uint32_t>(0, 300);
        // On entry numEvents is the room the host gives, and it bounds the writes. With room for
        // 10 and 300 claimed, ten events are written and 300 reported.
        for (uint32_t k = 0; k < claimed && k < events->numEvents; ++k) {
            // Half of the numbers stay within 0 to 40, where they are likelier to match a
            // parameter; the rest may be any 32-bit number.
            events->events[k].ParameterNumber =
                in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 40) : in.ConsumeIntegral<uint32_t>();
            events->events[k].eventFlags = in.ConsumeIntegral<uint64_t>();
        }
        // Has to follow the loop, whose condition still reads the host's room from this field.
        events->numEvents = claimed;
        return fromUInt(FF_SUCCESS);
    }
    // Only the address matters: it is a handle that is not null.
    case FF_INSTANTIATEGL: return in.ConsumeIntegralInRange<int>(0, 15) == 0 ? fail() : fromPointer(&script.instance);
    case FF_PROCESSOPENGL: {
        const auto* process = static_cast<const ProcessOpenGLStruct*>(input.PointerValue);
        // Every record the host lists is readable.
        uint32_t handles = 0;
        // Runs at most once and not at all without a texture list. The handle it reads goes into
        // the answer, so a first texture with a nonzero handle makes the call fail.
        for (size_t i = 0; i < 1 && process->inputTextures; ++i)
            handles += process->inputTextures[i]->Handle;
        return fromUInt(handles == 0 ? FF_SUCCESS : FF_FAIL);
    }
    case FF_SETPARAMETER: {
        const auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
        // Texts the host sends are terminated.
        if (isText(typeOf(set->ParameterNumber)) && set->NewParameterValue.PointerValue)
            (void)std::strlen(static_cast<const char*>(set->NewParameterValue.PointerValue));
        return in.ConsumeIntegralInRange<int>(0, 15) == 0 ? fail() : fromUInt(FF_SUCCESS);
    }
    case FF_SETPARAMETERELEMENTVALUE: return fromUInt(in.ConsumeIntegralInRange<int>(0, 31) == 0 ? FF_FAIL : FF_SUCCESS);
    case FF_GETTHUMBNAIL: {
        auto* thumbnail = static_cast<GetThumbnailStruct*>(input.PointerValue);
        if (in.ConsumeIntegralInRange<int>(0, 3) == 0)
            return fail();
        // Both sizes are drawn before the buffer is looked at, so the asking call and the filling
        // call use input in the same way.
        const uint32_t width = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 64) : in.ConsumeIntegral<uint32_t>();
        const uint32_t height = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 64) : in.ConsumeIntegral<uint32_t>();
        // Without a buffer the call announces a size; with one it fills width times height times 4
        // bytes, using the sizes in the host's struct. The product is widened first: 65536 by
        // 65536 is 17179869184 bytes, where 32 bits would wrap to 0.
        if (thumbnail->rgbaPixelBuffer) {
            // A plug-in writes the size it announced before: the host must have made room.
            std::memset(thumbnail->rgbaPixelBuffer, 0x5A, size_t(thumbnail->width) * thumbnail->height * 4);
            return fromUInt(FF_SUCCESS);
        }
        thumbnail->width = width;
        thumbnail->height = height;
        return fromUInt(FF_SUCCESS);
    }
    default: return fail();
    }
}

// Replaces loading a library with installing fuzzedEntry; the path given to load is ignored.
class FuzzedInstance : public zk::FFGLPluginInstance
{
public:
    // Unloads while this class still exists. After a failed load this is the second
    // deinitPluginLibrary call, so that method has to accept being repeated.
    ~FuzzedInstance() override { unload(); }
    bool load(const char*) override
    {
        // The entry has to be in place before initialisation, which asks it for its answers.
        setPlugMain(&fuzzedEntry);
        if (initPluginLibrary())
            return true;
        deinitPluginLibrary();
        return false;
    }
    bool unload() override { return deinitPluginLibrary(); }
};

// Built once and shared by all inputs, so whatever an input changes here has to be undone at its
// end.
struct Host {
    zk::Zenkit* root = nullptr;
    zk::Renderer* renderer = nullptr;
    std::shared_ptr<zk::ParamVector<float>> spectrum;
    // Optional because the selector needs the primary context, which is fetched only after setup
    // and init have succeeded.
    std::optional<zk::ScopedContextSelector> selector;
};

Host* host = nullptr;

// A new value for a system parameter of the plug-in.
void change(zk::ParamBase& param, FuzzedDataProvider& in)
{
    const zk::ValueChangeInfo info;
    // The first cast that fits decides, and a parameter of no listed type stays as it is. Values
    // are not fitted to the parameter: a range gets any finite double, and the choices get values
    // or indices that may not exist.
    if (auto* flag = dynamic_cast<zk::Param<bool>*>(&param))
        flag->setValue(in.ConsumeBool(), info);
    else if (auto* number = dynamic_cast<zk::ParamRange*>(&param))
        number->setValue(in.ConsumeFloatingPoint<double>(), info);
    else if (auto* words = dynamic_cast<zk::Param<std::string>*>(&param))
        words->setValue(in.ConsumeRandomLengthString(32), info);
    else if (auto* file = dynamic_cast<zk::ParamFileWithExtension*>(&param))
        file->setValue(zk::File(in.ConsumeRandomLengthString(32)), info);
    else if (auto* color = dynamic_cast<zk::ParamColor*>(&param))
        color->setValue(zk::Color(in.ConsumeProbability<float>(), in.ConsumeProbability<float>(),
                                  in.ConsumeProbability<float>(), in.ConsumeProbability<float>()),
                        info);
    else if (auto* source = dynamic_cast<zk::ParamChoice<int>*>(&param))
        source->setValue(in.ConsumeIntegralInRange<int>(-1, 2), info);
    else if (auto* option = dynamic_cast<zk::ParamChoice<float>*>(&param))
        option->setValueByIndex(in.ConsumeIntegralInRange<size_t>(0, 8), info);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    host = new Host;
    host->root = zk::Zenkit::create(0);
    // Leaves the renderer null, which makes every later input return at once.
    if (!host->root->setup() || !host->root->init(nullptr))
        return 0;
    host->selector.emplace(*host->root->getContextManager()->getPrimaryContext());
    host->renderer = host->root->getContextManager()->getPrimaryContext()->getRenderer();
    host->spectrum = std::make_shared<zk::ParamVector<float>>("spectrum");
    zk::LinkableParams& links = host->root->getParamCollection()->getLinkableParams();
    // One vector under both paths, so a single write to it feeds whichever spectrum the plug-in is
    // linked to.
    links.add(host->spectrum, "/audioengine/compositionfft_ffgl");
    links.add(host->spectrum, "/audioengine/externalfft_ffgl");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!host || !host->renderer)
        return 0;
    FuzzedDataProvider in(data, size);
    // Drops the previous input's texts and types. It comes before setting the provider, which it
    // would otherwise reset to null.
    script = Script{};
    script.in = &in;
    {
        // The inner block destroys the instance while the provider and the texts still exist,
        // since unloading may call the entry again.
        FuzzedInstance instance;
        if (instance.load("")) {
            zk::Renderer& renderer = *host->renderer;
            // The result only decides whether deInstantiateGL is due; the steps below run either
            // way.
            const bool gl = instance.instantiateGL(renderer, 0, 0, 16, 16);
            // A copy of the shared pointers, which keeps the parameters alive and the index range
            // fixed while the steps run.
            const std::vector<std::shared_ptr<zk::ParamBase>> params = instance.getParams()->getParams();
            // Ends because choosing a step takes at least one byte; the plug-in's answers during
            // the step draw on the same bytes.
            while (in.remaining_bytes() > 0) {
                switch (in.ConsumeIntegralInRange<int>(0, 7)) {
                case 0:
                case 1:
                    // The check also protects the range: with no parameters, size() - 1 would wrap
                    // to the largest size_t.
                    if (!params.empty())
                        change(*params[in.ConsumeIntegralInRange<size_t>(0, params.size() - 1)], in);
                    break;
                case 2: instance.processEvents(); break;
                // Reaches below zero and, for most plug-ins, past the last parameter, so the
                // host's own index check is exercised.
                case 3: instance.updateParamVisibility(in.ConsumeIntegralInRange<int32_t>(-2, 520)); break;
                case 4: {
                    // The length changes between sends, zero included, so nothing may rely on the
                    // size seen before.
                    host->spectrum->values.assign(in.ConsumeIntegralInRange<size_t>(0, 5000), 0.5f);
                    for (const auto& link : instance.getFFTLinks())
                        instance.sendFFT(link);
                    break;
                }
                case 5: instance.getRGBAThumbnail(); break;
                case 6: {
                    const int32_t index = in.ConsumeIntegralInRange<int32_t>(-2, 520);
                    instance.getParameterDisplayValue(index);
                    instance.getDefaultFloatParameter(index);
                    instance.getParameterName(index);
                    break;
                }
                case 7: instance.processOpenGL(renderer); break;
                }
            }
            if (gl)
                instance.deInstantiateGL(renderer);
        }
    }
    // The vector outlives the input; emptied here, it keeps one input's spectrum from affecting
    // the next.
    host->spectrum->values.clear();
    return 0;
}
