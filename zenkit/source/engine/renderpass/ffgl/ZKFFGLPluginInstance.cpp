/*
 * Runs one FFGL plug-in through its plugMain entry point, either as library calls with a null
 * instance id or as instance calls with the id that instantiateGL stored. Initialising the library
 * reads names, input limits and parameter types and builds host parameters, which parameterMap
 * links to the plug-in's indices. Changed values then reach the plug-in through valueChanged,
 * while visibility flows back through processEvents. The order is library initialisation, GL
 * instantiation, frames, GL release, library teardown. The GL life-cycle and drawing calls run
 * inside GLStateScope, which puts the host's GL state back.
 */
#include "renderpass/ffgl/ZKFFGLPluginInstance.h"

#include "animation/time/ZKTempoInfo.h"
#include "core/files/ZKFile.h"
#include "core/ZKLogger.h"
#include "core/ZKZenkit.h"
#include "gfx/ZKGfxInfo.h"
#include "gfx/ZKOpenGL.h"
#include "gfx/renderer/ZKRenderContext.h"
#include "gfx/renderer/ZKRenderState.h"
#include "gfx/renderer/ZKRenderer.h"
#include "gfx/texture/ZKTexture.h"
#include "math/ZKColor.h"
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
#include "params/style/ZKStyleManager.h"
#include "renderpass/ffgl/platform/ZKOSXPluginInstance.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zk {

using ffgl::fromFloat;
using ffgl::fromPointer;
using ffgl::fromUInt;
using ffgl::isFail;
using ffgl::toCount;
using ffgl::toFloat;

namespace {

// A text the plug-in hands over in a fixed field: at most `limit` characters, never read past
// them when no terminator comes.
std::string boundedText(const void* text, size_t limit)
{
    const char* p = static_cast<const char*>(text);
    // A null pointer gives an empty text, so callers that want another fallback test the pointer
    // first.
    return p ? std::string(p, strnlen(p, limit)) : std::string();
}

// These two types pass a text pointer where the others pass float bits, so the getters and setters
// check the type before they read or send a value.
bool isTextType(FFUInt32 type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }

ParamView displayValueView() { return ParamView().with<style::display_value_description>(true); }

} // namespace

// Saves the GL state for a plug-in call and restores it afterwards. Our state cache has no
// checker of its own, so after the plug-in returns GL is put back to what the host assumes of its
// context and the cache told so: the popped state is then really applied, whatever the plug-in
// left bound or enabled.
//
// What the host's drawing, uploads and read-backs assume between their own calls:
// - its frame buffer (the renderer's current one) bound for drawing and reading, with the viewport
//   it had set;
// - no program, texture unit 0 active, its default vertex array, no array buffer;
// - depth test on with an always-passing function and depth writes on; blending off with
//   (ONE, ZERO) and ADD; all colour channels written; filled polygons; no culling, CCW front;
// - scissor and stencil tests off;
// - pixel store at GL's defaults for packing and unpacking: alignment 4, no row length, no skipped
//   pixels, rows or images, no image height, no byte swapping;
// - no pixel pack or unpack buffer bound: CPU pointers are read and written as pointers.
class FFGLPluginInstance::GLStateScope
{
public:
    // The current frame buffer and viewport are read before anything is changed, since the
    // destructor sets exactly these again.
    explicit GLStateScope(Renderer& renderer) : renderer(renderer), hostFramebuffer(renderer.getCurrentFBOID())
    {
        glGetIntegerv(GL_VIEWPORT, hostViewport);
        renderer.getRenderContext().unbindAll();
        renderer.pushRenderState(RenderState::getContextDefault());
        // Set directly on GL: depth testing off and GL_LESS are GL's initial values, which a
        // plug-in may expect, whereas the host runs with the test on and GL_ALWAYS.
        glDisable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(0);
    }

    // The order matters. Raw calls first put GL into the state the host assumes, then the cache is
    // told so, and only then is the saved render state popped. Popping first would let the cache
    // skip settings it believes are still in place.
    ~GLStateScope()
    {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glUseProgram(0);
        glActiveTexture(GL_TEXTURE0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        glBlendFunc(GL_ONE, GL_ZERO);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_STENCIL_TEST);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        resetPixelStore();
        // GL_FRAMEBUFFER sets the draw and the read binding at once, so a plug-in that changed
        // only one of them is covered too.
        glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
        glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
        RenderContext& cache = renderer.getRenderContext();
        cache.assumeDefaultContextState();
        cache.validateCurrentState();
        renderer.popRenderState();
        renderer.bindDefaultVAO();
    }

    GLStateScope(const GLStateScope&) = delete;
    GLStateScope& operator=(const GLStateScope&) = delete;

private:
    // With a leftover row length of 100, for instance, an upload 64 texels wide would step 100
    // texels from row to row and read the wrong memory.
    static void resetPixelStore()
    {
        struct Setting {
            GLenum name;
            GLint value;
        };
        static constexpr Setting defaults[] = {
            { GL_UNPACK_ALIGNMENT, 4 },    { GL_UNPACK_ROW_LENGTH, 0 },  { GL_UNPACK_SKIP_PIXELS, 0 },
            { GL_UNPACK_SKIP_ROWS, 0 },    { GL_UNPACK_IMAGE_HEIGHT, 0 }, { GL_UNPACK_SKIP_IMAGES, 0 },
            { GL_UNPACK_SWAP_BYTES, 0 },   { GL_UNPACK_LSB_FIRST, 0 },   { GL_PACK_ALIGNMENT, 4 },
            { GL_PACK_ROW_LENGTH, 0 },     { GL_PACK_SKIP_PIXELS, 0 },   { GL_PACK_SKIP_ROWS, 0 },
            { GL_PACK_IMAGE_HEIGHT, 0 },   { GL_PACK_SKIP_IMAGES, 0 },   { GL_PACK_SWAP_BYTES, 0 },
            { GL_PACK_LSB_FIRST, 0 },
        };
        for (const Setting& setting : defaults)
            glPixelStorei(setting.name, setting.value);
    }

    Renderer& renderer;
    const GLuint hostFramebuffer;
    GLint hostViewport[4] = {};
};

// Each source is a path under which the spectrum is looked up among the linkable parameters;
// sendFFT picks one by the link's selectedSource.
FFGLPluginInstance::FFTLink::FFTLink()
{
    sources[Source::Composition] = "/audioengine/compositionfft_ffgl";
    sources[Source::External] = "/audioengine/externalfft_ffgl";
}

FFGLPluginInstance::FFGLPluginInstance() : shortName("EXT"), params(std::make_shared<ParamContainer>("Params", true)) {}

FFGLPluginInstance::~FFGLPluginInstance()
{
    // Only reported here: releasing the GL instance needs a renderer, which a destructor does not
    // have.
    if (getPlugMain() || hasGLInstance())
        debugPrint(std::string("FFGLPluginInstance deleted without calling Unload()"));
    // The container outlives us in the passes that added its parameters: they must not call a
    // destroyed listener.
    params->forEachParam([this](ParamBase& param) { param.removeListener(*this); });
}

std::unique_ptr<FFGLPluginInstance> FFGLPluginInstance::createInstance()
{
    return std::make_unique<OSXPluginInstance>();
}

// Null when the library cannot be loaded; the instance made for the attempt is destroyed on that
// path.
std::unique_ptr<FFGLPluginInstance> FFGLPluginInstance::load(const File& file)
{
    std::unique_ptr<FFGLPluginInstance> instance = createInstance();
    if (!instance->load(file.getFullPath().c_str()))
        return nullptr;
    return instance;
}

// ---- calls ---------------------------------------------------------------------------------------

FFMixed FFGLPluginInstance::call(FFUInt32 code, FFMixed input)
{
    // A missing entry point answers FF_FAIL, so callers handle it like a refusal by the plug-in.
    // The acquire load below pairs with the release store in instantiateGL.
    const FF_Main_FuncPtr main = getPlugMain();
    if (!main)
        return fromUInt(FF_FAIL);
    return main(code, input, instanceId.load(std::memory_order_acquire));
}

// For questions about the library as a whole, among them those asked while parameters are built
// and no GL instance exists yet. The id passed is null even when an instance lives.
FFMixed FFGLPluginInstance::callLibrary(FFUInt32 code, FFMixed input)
{
    const FF_Main_FuncPtr main = getPlugMain();
    if (!main)
        return fromUInt(FF_FAIL);
    return main(code, input, nullptr);
}

// The scope is declared outside the try block, so GL is restored after an exception too. A throw
// yields FF_FAIL with `threw` set, which lets callers tell it from a plain refusal.
FFMixed FFGLPluginInstance::callGL(Renderer& renderer, FFUInt32 code, FFMixed input, bool& threw)
{
    GLStateScope state(renderer);
    threw = false;
    try {
        return call(code, input);
    } catch (...) {
        threw = true;
        return fromUInt(FF_FAIL);
    }
}

// ---- library initialisation --------------------------------------------------------------------

bool FFGLPluginInstance::initPluginLibrary()
{
    static const char* const function = "initPluginLibrary";
    if (!getPlugMain()) {
        logPrint(ERROR, "%s: %s", function, "plugin main function missing, cannot init.");
        return false;
    }
    try {
        if (callLibrary(FF_INITIALISE_V2, fromUInt(0)).UIntValue != FF_SUCCESS) {
            logPrint(ERROR, "%s: %s", function, "plugin main function was unsuccessfull, init failed.");
            return false;
        }
    } catch (...) {
        logPrint(ERROR, "%s: %s", function, "exception while initializing plugin, init failed.");
        return false;
    }

    // Counts are signed, so FF_FAIL reads as -1 and clamps to 0, meaning a plug-in without
    // parameters. The upper bound is the one setParameterName enforces.
    numParameters = std::clamp(toCount(callLibrary(FF_GETNUMPARAMETERS, fromUInt(0))), 0, maxParameters);
    for (int32_t i = 0; i < numParameters; ++i) {
        // A missing name becomes "Untitled" instead of failing the initialisation. The temporary
        // string behind c_str() lives until the call returns, and setParameterName copies it.
        const FFMixed name = callLibrary(FF_GETPARAMETERNAME, fromUInt(static_cast<FFUInt32>(i)));
        setParameterName(i, name.PointerValue && !isFail(name) ? boundedText(name.PointerValue, maxNameLength).c_str()
                                                               : "Untitled");
    }

    // A null record is a refusal, not a record to read.
    const auto* info = static_cast<const PluginInfoStruct*>(callLibrary(FF_GETINFO, fromUInt(0)).PointerValue);
    // FF_FAIL travels in the low 32 bits, so besides null the refusal value has to be ruled out
    // before the record is read.
    if (!info || isFail(fromPointer(info))) {
        logPrint(ERROR, "%s: %s", function, "plugin gave no info record, init failed.");
        return false;
    }
    pluginType = info->PluginType;
    const std::string name = boundedText(info->PluginName, FF_PLUGIN_NAME_LENGTH);
    // Only the major number counts: a plug-in that reports 1.5 is turned down here, before display
    // name, input limits or parameters are set.
    if (info->APIMajorVersion < 2u) {
        Logger::Instance().Print(WARNING, function, ": Skipping loading of plugin '", name,
                                 "', minimum supported ffgl version is 2.0");
        return false;
    }
    displayName = name;
    shortName = "EXT";

    const FFMixed extended = callLibrary(FF_GETEXTENDEDINFO, fromUInt(0));
    // The extended record is optional. Without it, or with null texts in it, `description` and
    // `about` keep what they held.
    if (const auto* ext = static_cast<const PluginExtendedInfoStruct*>(extended.PointerValue); ext && !isFail(extended)) {
        if (ext->Description)
            description = ext->Description;
        if (ext->About)
            about = ext->About;
    }
    uniqueId = boundedText(info->PluginUniqueID, 4);

    // A refused limit reads as -1 and becomes 0. The maximum fixes the number of input slots,
    // which start zeroed, so a slot has Handle 0 until setInput fills it.
    minInputs = std::max(toCount(callLibrary(FF_GETPLUGINCAPS, fromUInt(FF_CAP_MINIMUMINPUTFRAMES))), 0);
    maxInputs = std::max(toCount(callLibrary(FF_GETPLUGINCAPS, fromUInt(FF_CAP_MAXIMUMINPUTFRAMES))), 0);
    inputs.assign(static_cast<size_t>(maxInputs), FFGLTextureStruct{});

    // Comes last because it walks the parameter count and reads the names gathered above.
    buildParameters();
    return true;
}

// The GL instance has to go first, since releasing it needs the entry point that is dropped here;
// with an instance alive this refuses and changes nothing. A failed FF_DEINITIALISE is only
// logged. The entry point is cleared all the same, after which call and callLibrary answer
// FF_FAIL.
bool FFGLPluginInstance::deinitPluginLibrary()
{
    if (hasGLInstance()) {
        debugPrint(std::string("Failed to call DeInstantiateGL() before calling DeinitPluginLibrary()"));
        return false;
    }
    if (getPlugMain()) {
        if (callLibrary(FF_DEINITIALISE, fromUInt(0)).UIntValue != FF_SUCCESS)
            debugPrint(std::string("FreeFrame DeInit failed"));
        setPlugMain(nullptr);
    }
    clearParameters();
    return true;
}

// Listeners come off before the map is cleared, because its keys are the raw pointers used to
// reach them. With the map empty, valueChanged finds no index and ignores the parameter.
void FFGLPluginInstance::clearParameters()
{
    for (const auto& [param, index] : parameterMap)
        param->removeListener(*this);
    params->forEachParam([this](ParamBase& param) { param.removeListener(*this); });
    parameterMap.clear();
    for (std::string& name : parameterNames)
        name.clear();
    parameterNamed.fill(false);
    numParameters = 0;
    inputs.clear();
    fftLinks.clear();
}

// ---- GL instance ----------------------------------------------------------------------------------

bool FFGLPluginInstance::instantiateGL(Renderer& renderer, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    if (!getPlugMain())
        return false;
    // Calling again with a live instance succeeds and leaves it as it is; the new area is not
    // sent, which is the job of resizeGL.
    if (hasGLInstance())
        return true;
    const FFGLViewportStruct viewport{ x, y, width, height };
    bool threw = false;
    const FFMixed result = callGL(renderer, FF_INSTANTIATEGL, fromPointer(&viewport), threw);
    // Both a null id and FF_FAIL mean failure, and no id is stored then.
    if (threw || !result.PointerValue || isFail(result))
        return false;
    // Stored before the values are pushed, since the setters do nothing without an instance.
    // Sending each parameter through valueChanged also fills the value descriptions and the FFT
    // source choices.
    instanceId.store(result.PointerValue, std::memory_order_release);
    // The plug-in starts with the system's current values.
    params->forEachSharedParam([this](const std::shared_ptr<ParamBase>& param) { valueChanged(*param, ChangeInfo()); });
    return true;
}

// True also when there is nothing to release. Once the call has been made the id is dropped
// whatever the outcome, even after an exception, so a false result reports a failure but leaves
// nothing to retry.
bool FFGLPluginInstance::deInstantiateGL(Renderer& renderer)
{
    if (!hasGLInstance())
        return true;
    // Without an entry point nobody can be told, so the id is simply forgotten.
    if (!getPlugMain()) {
        instanceId.store(nullptr, std::memory_order_release);
        return true;
    }
    bool threw = false;
    const FFMixed result = callGL(renderer, FF_DEINSTANTIATEGL, fromUInt(0), threw);
    if (threw)
        debugPrint(std::string("FreeFrame Exception on DEINSTANTIATE"));
    instanceId.store(nullptr, std::memory_order_release);
    return !threw && !isFail(result);
}

bool FFGLPluginInstance::connectGL(Renderer& renderer)
{
    if (!getPlugMain())
        return false;
    bool threw = false;
    // callGL is evaluated first, so `threw` already holds its answer when it is tested.
    return !isFail(callGL(renderer, FF_CONNECT, fromUInt(0), threw)) && !threw;
}

bool FFGLPluginInstance::disconnectGL(Renderer& renderer)
{
    if (!getPlugMain())
        return false;
    bool threw = false;
    return !isFail(callGL(renderer, FF_DISCONNECT, fromUInt(0), threw)) && !threw;
}

bool FFGLPluginInstance::resizeGL(Renderer& renderer, uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    if (!getPlugMain())
        return false;
    // The record lives on this stack frame, so the plug-in can use the pointer only during the
    // call.
    const FFGLViewportStruct viewport{ x, y, width, height };
    bool threw = false;
    return !isFail(callGL(renderer, FF_RESIZE, fromPointer(&viewport), threw)) && !threw;
}

// Draws one frame into the current frame buffer. Spectrum values go first so that the plug-in has
// them for this frame, then pending events are read, then it draws. False without an instance, on
// a refusal and when the drawing call throws.
bool FFGLPluginInstance::processOpenGL(Renderer& renderer)
{
    if (!getPlugMain() || !hasGLInstance()) {
        debugPrint(std::string("Invalid CallProcessOpenGL call"));
        return false;
    }
    for (const FFTLink& link : fftLinks)
        sendFFT(link);

    // Opened before processEvents, so the plug-in calls made there run inside the scope as well.
    // It closes when the method returns, after the catch block.
    GLStateScope state(renderer);
    processEvents();
    std::vector<FFGLTextureStruct*> list;
    list.reserve(inputs.size());
    FFUInt32 withTexture = 0;
    // The list points straight into `inputs`, so that vector must keep its size until the drawing
    // call returns.
    for (FFGLTextureStruct& input : inputs) {
        list.push_back(&input);
        if (input.Handle != 0)
            ++withTexture;
    }
    ProcessOpenGLStruct process{};
    process.numInputTextures = withTexture;
    // A plug-in whose maximum is 0 has no slots, and gets a null array.
    process.inputTextures = list.empty() ? nullptr : list.data();
    process.HostFBO = renderer.getCurrentFBOID();
    try {
        return !isFail(call(FF_PROCESSOPENGL, fromPointer(&process)));
    } catch (...) {
        debugPrint(std::string("Error on call to FreeFrame::ProcessFrame"));
        return false;
    }
}

void FFGLPluginInstance::setInput(int32_t index, const Texture& texture, uint32_t width, uint32_t height)
{
    // An index beyond the slots the plug-in asked for is ignored, so a caller may offer more
    // textures than it takes.
    if (index < 0 || static_cast<size_t>(index) >= inputs.size())
        return;
    FFGLTextureStruct& input = inputs[static_cast<size_t>(index)];
    // A size of 0 means the texture's own. A caller that uses only 640 x 360 of a larger texture
    // passes those numbers, while the hardware size stays that of the allocation, so the plug-in
    // can scale its texture coordinates.
    input.Width = width ? width : static_cast<FFUInt32>(texture.getWidth());
    input.Height = height ? height : static_cast<FFUInt32>(texture.getHeight());
    input.HardwareWidth = static_cast<FFUInt32>(texture.getHardwareWidth());
    input.HardwareHeight = static_cast<FFUInt32>(texture.getHardwareHeight());
    input.Handle = texture.getGLName();
}

void FFGLPluginInstance::setTime(double time)
{
    if (!hasGLInstance()) {
        debugPrint(std::string("Invalid SetTime call"));
        return;
    }
    call(FF_SETTIME, fromPointer(&time));
}

void FFGLPluginInstance::setBeatInfo(const TempoInfo& tempo)
{
    // Four beats make a bar. Beat position 6 is bar 1.5, so the phase is 0.5. Floor instead of
    // truncation keeps the phase from going negative before the start: position -1 gives -0.25 -
    // (-1) = 0.75.
    const double bar = static_cast<double>(tempo.beatPosition / 4.0L);
    SetBeatInfoStruct beat{};
    beat.bpm = static_cast<float>(tempo.tempo);
    beat.barPhase = static_cast<float>(bar - std::floor(bar));
    call(FF_SETBEATINFO, fromPointer(&beat));
}

void FFGLPluginInstance::setHostInfo(const std::string& name, const std::string& version)
{
    const SetHostInfoStruct host{ name.c_str(), version.c_str() };
    callLibrary(FF_SETHOSTINFO, fromPointer(&host));
}

void FFGLPluginInstance::setSampleRate(uint32_t rate) { call(FF_SETSAMPLERATE, fromUInt(rate)); }

// The question goes to the library and can be asked before an instance exists, while
// enableTopLeftTextures below speaks to the instance.
bool FFGLPluginInstance::supportsTopLeftTextureOrientation()
{
    return getPlugMain() && callLibrary(FF_GETPLUGINCAPS, fromUInt(FF_CAP_TOPLEFTTEXTUREORIENTATION)).UIntValue == FF_SUPPORTED;
}

void FFGLPluginInstance::enableTopLeftTextures() { call(FF_ENABLEPLUGINCAP, fromUInt(FF_CAP_TOPLEFTTEXTUREORIENTATION)); }

// ---- thumbnails ------------------------------------------------------------------------------------

bool FFGLPluginInstance::getThumbnailSize(uint32_t& width, uint32_t& height)
{
    // Zeroed first, so a caller that gets false also gets 0 x 0.
    width = height = 0;
    if (!getPlugMain())
        return false;
    GetThumbnailStruct thumbnail{};
    if (callLibrary(FF_GETTHUMBNAIL, fromPointer(&thumbnail)).UIntValue != FF_SUCCESS)
        return false;
    // The plug-in names the size: sides a texture could not have are refused, not allocated.
    const uint64_t limit = static_cast<uint64_t>(std::max(GfxInfo::ZK_MAX_TEXTURE_SIZE, 0));
    // With a limit of 0 every thumbnail is refused, as no side can pass both tests.
    if (thumbnail.width == 0 || thumbnail.height == 0 || thumbnail.width > limit || thumbnail.height > limit)
        return false;
    width = thumbnail.width;
    height = thumbnail.height;
    return true;
}

bool FFGLPluginInstance::hasThumbnail()
{
    uint32_t width = 0, height = 0;
    return getThumbnailSize(width, height);
}

std::vector<uint8_t> FFGLPluginInstance::getRGBAThumbnail()
{
    uint32_t width = 0, height = 0;
    if (!getThumbnailSize(width, height))
        return {};
    // Multiplied in 64 bits: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits and leave
    // the plug-in writing past an empty buffer.
    std::vector<uint8_t> pixels(static_cast<uint64_t>(width) * height * 4u);
    GetThumbnailStruct thumbnail{};
    thumbnail.width = width;
    thumbnail.height = height;
    thumbnail.rgbaPixelBuffer = pixels.data();
    // The buffer fits the size named in the first call, so an answer that now names another size
    // is discarded.
    if (callLibrary(FF_GETTHUMBNAIL, fromPointer(&thumbnail)).UIntValue != FF_SUCCESS || thumbnail.width != width ||
        thumbnail.height != height)
        return {};
    return pixels;
}

// ---- parameters --------------------------------------------------------------------------------

std::string FFGLPluginInstance::getParameterName(int32_t index) const
{
    if (!validIndex(index) || !parameterNamed[static_cast<size_t>(index)])
        return {};
    return parameterNames[static_cast<size_t>(index)];
}

// The text is copied, so a temporary may be passed. Null marks the slot as unnamed, which is
// recorded apart from an empty name, though getParameterName returns an empty string for both.
void FFGLPluginInstance::setParameterName(int32_t index, const char* text)
{
    if (index < 0 || index >= maxParameters)
        return;
    parameterNames[static_cast<size_t>(index)] = text ? text : "";
    parameterNamed[static_cast<size_t>(index)] = text != nullptr;
}

// A refusal comes back as FF_FAIL, which matches no known type: buildParameter leaves a gap for
// it, and isTextType does not take it for text.
FFUInt32 FFGLPluginInstance::getParameterType(int32_t index)
{
    return callLibrary(FF_GETPARAMETERTYPE, fromUInt(static_cast<FFUInt32>(index))).UIntValue;
}

// Needs a GL instance, because the plug-in formats the value that instance holds; the result is
// empty otherwise and when the plug-in refuses.
std::string FFGLPluginInstance::getParameterDisplayValue(int32_t index)
{
    if (!validIndex(index) || !hasGLInstance())
        return {};
    const FFMixed text = call(FF_GETPARAMETERDISPLAY, fromUInt(static_cast<FFUInt32>(index)));
    if (!text.PointerValue || isFail(text))
        return {};
    return boundedText(text.PointerValue, FF_PARAMETER_DISPLAY_LENGTH);
}

// Zero stands for every failure and also for text parameters, whose answer is a pointer and would
// make no sense as float bits.
float FFGLPluginInstance::getFloatParameter(int32_t index)
{
    if (!validIndex(index))
        return 0.0f;
    if (!hasGLInstance()) {
        debugPrint(std::string("Invalid GetFloatParameter call"));
        return 0.0f;
    }
    if (isTextType(getParameterType(index)))
        return 0.0f;
    const FFMixed value = call(FF_GETPARAMETER, fromUInt(static_cast<FFUInt32>(index)));
    // FF_FAIL read as float bits is a NaN, so no usable number is mistaken for a refusal.
    return isFail(value) ? 0.0f : toFloat(value);
}

// Defaults are asked of the library, so this works while the parameters are being built and no GL
// instance exists.
float FFGLPluginInstance::getDefaultFloatParameter(int32_t index)
{
    if (!validIndex(index) || isTextType(getParameterType(index)))
        return 0.0f;
    const FFMixed value = callLibrary(FF_GETPARAMETERDEFAULT, fromUInt(static_cast<FFUInt32>(index)));
    return isFail(value) ? 0.0f : toFloat(value);
}

// The text belongs to the plug-in, so use or copy it before calling the plug-in again. Null means
// a bad index, no instance, a parameter that is not text, or a refusal.
const char* FFGLPluginInstance::getTextParameter(int32_t index)
{
    if (!validIndex(index))
        return nullptr;
    if (!hasGLInstance()) {
        debugPrint(std::string("Invalid GetTextParameter call"));
        return nullptr;
    }
    if (!isTextType(getParameterType(index)))
        return nullptr;
    const FFMixed text = call(FF_GETPARAMETER, fromUInt(static_cast<FFUInt32>(index)));
    return isFail(text) ? nullptr : static_cast<const char*>(text.PointerValue);
}

const char* FFGLPluginInstance::getDefaultTextParameter(int32_t index)
{
    if (!validIndex(index) || !isTextType(getParameterType(index)))
        return nullptr;
    const FFMixed text = callLibrary(FF_GETPARAMETERDEFAULT, fromUInt(static_cast<FFUInt32>(index)));
    return isFail(text) ? nullptr : static_cast<const char*>(text.PointerValue);
}

// Without an instance the value is dropped here without a message; instantiateGL makes up for that
// by sending the current values once the instance exists.
void FFGLPluginInstance::setFloatParameter(int32_t index, float value)
{
    if (!validIndex(index) || !hasGLInstance() || !getPlugMain() || isTextType(getParameterType(index)))
        return;
    SetParameterStruct set{};
    set.ParameterNumber = static_cast<FFUInt32>(index);
    set.NewParameterValue = fromFloat(value);
    call(FF_SETPARAMETER, fromPointer(&set));
}

// The plug-in gets the caller's own pointer. valueChanged passes texts that may end with the
// statement, so nothing may rely on the pointer after the call.
void FFGLPluginInstance::setTextParameter(int32_t index, const char* text)
{
    if (!validIndex(index) || !hasGLInstance() || !getPlugMain() || !isTextType(getParameterType(index)))
        return;
    SetParameterStruct set{};
    set.ParameterNumber = static_cast<FFUInt32>(index);
    set.NewParameterValue = fromPointer(text);
    call(FF_SETPARAMETER, fromPointer(&set));
}

// A refusal falls back to 0..1, so a range parameter can be built for a plug-in that does not
// answer this question.
ValueRange<float> FFGLPluginInstance::getParameterRange(int32_t index)
{
    GetRangeStruct range{};
    range.parameterNumber = static_cast<FFUInt32>(index);
    if (isFail(callLibrary(FF_GETRANGE, fromPointer(&range))))
        return ValueRange<float>(0.0f, 1.0f);
    return ValueRange<float>(range.range.min, range.range.max);
}

// ---- building the system parameters ----------------------------------------------------------------

void FFGLPluginInstance::mapParam(const std::shared_ptr<ParamBase>& param, int32_t index)
{
    // The address serves as the key, so valueChanged finds the index from the bare reference it is
    // given. The listener attached here has to come off again in clearParameters or the
    // destructor.
    param->addListener(*this, false);
    parameterMap[param.get()] = index;
}

void FFGLPluginInstance::buildParameters()
{
    // buildParameter tells how many indices it used: 4 for a complete hue group, otherwise 1.
    // After a group at index 2 the next one built is index 6.
    for (int32_t i = 0; i < numParameters;)
        i += buildParameter(i);
    // Copied first: a visibility answer may not change the map, but the walk stays safe if it does.
    std::vector<int32_t> indices;
    for (const auto& [param, index] : parameterMap)
        indices.push_back(index);
    for (int32_t index : indices)
        updateParamVisibility(index);
}

int32_t FFGLPluginInstance::buildParameter(int32_t i)
{
    const FFUInt32 type = getParameterType(i);
    const std::string name = getParameterName(i);
    ParamContainer& container = *params;
    // For parameters shown with the plug-in's own display text, which valueChanged stores as the
    // value description.
    auto ranged = [&](const std::shared_ptr<ParamBase>& param) {
        container.setViewForParam(param, displayValueView(), false);
        mapParam(param, i);
    };
    // A lambda, so the range question goes out only in the cases that use it.
    auto range = [&] {
        const ValueRange<float> r = getParameterRange(i);
        return ValueRange<double>(r.min, r.max);
    };

    switch (type) {
    // Any default above 0 counts as on.
    case FF_TYPE_BOOLEAN: ranged(container.addParamBool(name, getDefaultFloatParameter(i) > 0.0f, true)); break;
    case FF_TYPE_EVENT: ranged(container.addParamEvent(name, true)); break;
    case FF_TYPE_RED:
    case FF_TYPE_GREEN:
    case FF_TYPE_BLUE:
        // The three type codes are consecutive, so their distance from red is the channel: red 2 -
        // 2 = 0, green 1, blue 2. Further down, alpha is channel 3 and hue channel 4.
        mapParam(container.addParamColorChannel(name, static_cast<int>(type - FF_TYPE_RED), getDefaultFloatParameter(i), true), i);
        break;
    case FF_TYPE_XPOS:
    case FF_TYPE_YPOS:
    case FF_TYPE_STANDARD:
    case FF_TYPE_SATURATION:
    case FF_TYPE_BRIGHTNESS: ranged(container.addParamRange(name, getDefaultFloatParameter(i), range(), true)); break;
    case FF_TYPE_INTEGER: {
        auto param = container.addParamRange(name, getDefaultFloatParameter(i), range(), true);
        // Whole numbers only: no decimals and steps of 1. The value still travels to the plug-in
        // as float bits, like that of any other range.
        const ParamView view = ParamView(style::getClass(style::SPINNER))
                                   .with<style::display_units>(style::DisplayUnits(0))
                                   .with<style::num_decimals>(0)
                                   .with<style::value_increment>(1.0);
        container.setViewForParam(param, view, false);
        mapParam(param, i);
        break;
    }
    case FF_TYPE_OPTION: buildOption(i, name); break;
    case FF_TYPE_BUFFER: buildBuffer(i, name); break;
    case FF_TYPE_FILE: buildFile(i, name); break;
    case FF_TYPE_TEXT: {
        const char* text = getDefaultTextParameter(i);
        // The plug-in's text is used before the next call into the plug-in, which may end its
        // life.
        mapParam(container.addParamString(name, text ? text : "Insert text", true), i);
        break;
    }
    case FF_TYPE_HUE: {
        // Hue, saturation, brightness and alpha in a row become one colour. The bound is tested
        // first: with 5 parameters a hue at index 1 can start a group (1 + 3 < 5), one at index 2
        // cannot and becomes a single channel.
        const bool group = i + 3 < numParameters && getParameterType(i + 1) == FF_TYPE_SATURATION &&
                           getParameterType(i + 2) == FF_TYPE_BRIGHTNESS && getParameterType(i + 3) == FF_TYPE_ALPHA;
        if (!group) {
            mapParam(container.addParamColorChannel(name, 4, getDefaultFloatParameter(i), true), i);
            break;
        }
        Color color = Color::getHSV(getDefaultFloatParameter(i), getDefaultFloatParameter(i + 1),
                                    getDefaultFloatParameter(i + 2));
        color.a = getDefaultFloatParameter(i + 3);
        // Only the hue's index is mapped; valueChanged reaches the other three as index + 1 to
        // index + 3.
        mapParam(container.addParamColor(name, color, true), i);
        return 4;
    }
    case FF_TYPE_ALPHA: mapParam(container.addParamColorChannel(name, 3, getDefaultFloatParameter(i), true), i); break;
    default: break; // 7, 8, 9 and unknown types: a gap, so the indices stay the plug-in's
    }
    return 1;
}

void FFGLPluginInstance::buildOption(int32_t i, const std::string& name)
{
    // The parameter holds the value of an element, not its position, so valueChanged can send it
    // on as it is.
    const float defaultValue = getDefaultFloatParameter(i);
    auto choice = params->addParam(std::make_shared<ParamChoice<float>>(name, defaultValue, defaultValue), true);
    mapParam(choice, i);

    // Element e became choice added[e], or none (-1).
    const int32_t elements = std::max(toCount(callLibrary(FF_GETNUMPARAMETERELEMENTS, fromUInt(static_cast<FFUInt32>(i)))), 0);
    // With three elements of which the second is refused, this becomes 0, -1, 1.
    std::vector<int64_t> added(static_cast<size_t>(elements), -1);
    for (int32_t e = 0; e < elements; ++e) {
        ParameterElementStruct element{ static_cast<FFUInt32>(i), static_cast<FFUInt32>(e) };
        const FFMixed elementName = callLibrary(FF_GETPARAMETERELEMENTNAME, fromPointer(&element));
        const FFMixed value = callLibrary(FF_GETPARAMETERELEMENTVALUE, fromPointer(&element));
        if (isFail(value) || !elementName.PointerValue || isFail(elementName))
            continue;
        added[static_cast<size_t>(e)] = static_cast<int64_t>(choice->getNumChoices());
        choice->addChoice(static_cast<const char*>(elementName.PointerValue), toFloat(value));
    }

    // Without separators the choice keeps the view it has; a refused count reads as -1 and ends
    // here too.
    const int32_t separators = toCount(callLibrary(FF_GETNUMELEMENTSEPARATORS, fromUInt(static_cast<FFUInt32>(i))));
    if (separators <= 0)
        return;
    std::vector<int32_t> starts;
    for (int32_t k = 0; k < separators; ++k) {
        ParameterElementStruct separator{ static_cast<FFUInt32>(i), static_cast<FFUInt32>(k) };
        const int32_t at = toCount(callLibrary(FF_GETSEPARATORELEMENTINDEX, fromPointer(&separator)));
        // The starts need no order and may repeat, since the loop below only asks whether an
        // element is among them.
        if (at >= 0)
            starts.push_back(at);
    }
    // Sections hold choice indices: an element the plug-in refused opens its section all the
    // same but is not listed.
    std::vector<std::vector<uint32_t>> sections(1);
    // With `added` as 0, -1, 1 and a separator at element 1, the sections are {0} and {1}: element
    // 0 goes into the first, element 1 opens the second without being listed, and element 2 is
    // listed there as choice 1.
    for (int32_t e = 0; e < elements; ++e) {
        if (std::find(starts.begin(), starts.end(), e) != starts.end())
            sections.emplace_back();
        if (added[static_cast<size_t>(e)] >= 0)
            sections.back().push_back(static_cast<uint32_t>(added[static_cast<size_t>(e)]));
    }
    ParamView view(style::ControlType(2));
    view.setChoiceSeparatedSections(std::move(sections));
    params->setViewForParam(std::static_pointer_cast<ParamBase>(choice), view, false);
}

void FFGLPluginInstance::buildBuffer(int32_t i, const std::string& name)
{
    // A buffer that is not an audio spectrum gets no host parameter, and its index stays a gap.
    if (callLibrary(FF_GETPARAMETERUSAGE, fromUInt(static_cast<FFUInt32>(i))).UIntValue != FF_USAGE_FFT)
        return;
    FFTLink link;
    link.parameterIndex = i;
    link.elementCount = std::max(toCount(callLibrary(FF_GETNUMPARAMETERELEMENTS, fromUInt(static_cast<FFUInt32>(i)))), 0);
    // The link keeps the index and element count that sendFFT needs for each frame. The choice
    // built next only selects the link's source, and its number is later cast to FFTLink::Source.
    fftLinks.push_back(link);
    auto source = params->addParamChoice(name, 1, {}, true);
    source->addChoice("External", 1);
    source->addChoice("Internal", 0);
    params->setViewForParam(std::static_pointer_cast<ParamBase>(source), ParamView(style::ControlType(2)), false);
    mapParam(source, i);
}

void FFGLPluginInstance::buildFile(int32_t i, const std::string& name)
{
    auto file = params->addParam(std::make_shared<ParamFileWithExtension>(name, File()), true);
    const int32_t extensions = toCount(callLibrary(FF_GETNUMFILEPARAMETEREXTENSIONS, fromUInt(static_cast<FFUInt32>(i))));
    // A refused count reads as -1, so the loop is skipped and no extension is enabled.
    for (int32_t k = 0; k < extensions; ++k) {
        ParameterElementStruct element{ static_cast<FFUInt32>(i), static_cast<FFUInt32>(k) };
        const FFMixed extension = callLibrary(FF_GETFILEPARAMETEREXTENSION, fromPointer(&element));
        if (!isFail(extension))
            file->enableExtensionSupport(static_cast<const char*>(extension.PointerValue));
    }
    mapParam(file, i);
}

// ---- pushing changes -------------------------------------------------------------------------------

void FFGLPluginInstance::valueChanged(ParamBase& param, ChangeInfo info)
{
    const auto found = parameterMap.find(&param);
    if (found == parameterMap.end())
        return;
    const int32_t index = found->second;

    // The first matching kind wins. The setters ask the plug-in for its type again, so a text
    // never goes to a float parameter or the reverse.
    if (auto* flag = dynamic_cast<Param<bool>*>(&param)) {
        setFloatParameter(index, flag->getValue() ? 1.0f : 0.0f);
    } else if (auto* number = dynamic_cast<ParamRange*>(&param)) {
        setFloatParameter(index, static_cast<float>(number->getValue()));
    } else if (auto* text = dynamic_cast<Param<std::string>*>(&param)) {
        setTextParameter(index, text->getValue().c_str());
    } else if (auto* file = dynamic_cast<ParamFileWithExtension*>(&param)) {
        setTextParameter(index, file->getValue().getFullPath().c_str());
    } else if (auto* color = dynamic_cast<ParamColor*>(&param)) {
        // Channel numbers in the order of the plug-in's four indices. For a colour at index 5, hue
        // goes to 5, saturation to 6, brightness to 7 and alpha to 8.
        const int channels[4] = { 4, 5, 6, 3 }; // hue, saturation, brightness, alpha
        for (int k = 0; k < 4; ++k)
            if (auto channel = color->getChannel(channels[k]))
                setFloatParameter(index + k, static_cast<float>(channel->getValue()));
    } else if (auto* source = dynamic_cast<ParamChoice<int>*>(&param)) {
        // The source choice is the host's own, so no value goes to the plug-in; sendFFT follows it
        // from the next frame on.
        for (FFTLink& link : fftLinks)
            if (link.parameterIndex == index)
                link.selectedSource = source->getValue();
    } else if (auto* option = dynamic_cast<ParamChoice<float>*>(&param)) {
        setFloatParameter(index, option->getValue());
    }

    // Asked only after the value was sent, so that the text describes the new value. The change
    // may also have shown or hidden other parameters, so events are fetched at once.
    param.setValueDescription(getParameterDisplayValue(index));
    processEvents();
}

// Runs before each frame and after each value change. Events without the visibility flag are
// passed over.
void FFGLPluginInstance::processEvents()
{
    // Events belong to a GL instance; without one there is nobody to ask.
    if (!hasGLInstance())
        return;
    std::array<ParamEventStruct, maxEvents> events{};
    GetParamEventsStruct request{};
    request.numEvents = maxEvents;
    request.events = events.data();
    if (isFail(call(FF_GETPARAMETEREVENTS, fromPointer(&request))))
        return;
    // The plug-in overwrites numEvents with its own count; the minimum keeps the loop inside the
    // array if that count is larger.
    const uint32_t count = std::min(request.numEvents, maxEvents);
    for (uint32_t k = 0; k < count; ++k)
        if (events[k].eventFlags & FF_EVENT_FLAG_VISIBILITY)
            updateParamVisibility(static_cast<int32_t>(events[k].ParameterNumber));
}

// Carries the plug-in's answer into the parameter's view. It runs at the end of library
// initialisation, before there is an instance id, and later for each visibility event. A refusal
// leaves the view as it is.
void FFGLPluginInstance::updateParamVisibility(int32_t index)
{
    if (!validIndex(index) || !getPlugMain())
        return;
    const FFMixed visible = call(FF_GETPARAMETERVISIBILITY, fromUInt(static_cast<FFUInt32>(index)));
    if (isFail(visible))
        return;
    // The map is keyed by parameter, so an index has to be searched for. Indices without an entry
    // end here, such as gaps and the last three of a hue group.
    const auto found = std::find_if(parameterMap.begin(), parameterMap.end(),
                                    [index](const auto& entry) { return entry.second == index; });
    if (found == parameterMap.end())
        return;
    // Turns the raw key into the shared pointer that the view functions take.
    const std::shared_ptr<ParamBase> param = params->getParam(*found->first);
    if (!param)
        return;
    const ParamView* current = params->getViewForParam(param);
    // Starting from the current view keeps its other settings, such as the sections of an option
    // or the spinner of an integer.
    const ParamView base = current ? *current : ParamView();
    const auto visibility = style::Visibility(visible.UIntValue == FF_TRUE ? 0 : 1);
    params->setViewForParam(param, base.with<style::visibility>(visibility), true);
}

// Resamples the selected spectrum to the plug-in's element count and sends it one element at a
// time. When the root object, the path or the spectrum is missing, nothing is sent.
void FFGLPluginInstance::sendFFT(const FFTLink& link)
{
    const auto path = link.sources.find(static_cast<FFTLink::Source>(link.selectedSource));
    Zenkit* root = Zenkit::getInstanceWithoutCreating();
    ParamCollection* collection = root ? root->getParamCollection() : nullptr;
    if (path == link.sources.end() || !collection)
        return;
    const auto spectrum = std::dynamic_pointer_cast<ParamVector<float>>(collection->getLinkableParams().get(path->second));
    if (!spectrum)
        return;
    // A copy, so length and values stay the same through the whole loop.
    const std::vector<float> v = spectrum->values;
    const size_t n = v.size();
    const int32_t m = link.elementCount;
    if (m <= 0 || n == 0)
        return;
    // Spectrum values per plug-in element: above 1 several values are averaged into one element,
    // otherwise elements are interpolated between neighbours.
    const float step = static_cast<float>(n) / static_cast<float>(m);
    // Float rounding can push j * step + k to n: every index is clamped to the last value.
    const auto at = [&](double x) { return v[std::min(static_cast<size_t>(x), n - 1)]; };
    for (int32_t j = 0; j < m; ++j) {
        float value = 0.0f;
        if (step > 1.0f) {
            // An average of the values summed: for a step that is no whole number the sum has
            // ceil(step) terms, and dividing it by the step would inflate it (nearly double it
            // for a step just above 1).
            float sum = 0.0f;
            // For n = 3 and m = 2 the step is 1.5 and `terms` reaches 2: element 0 averages values
            // 0 and 1, element 1 starts at 1.5 and averages values 1 and 2.
            int32_t terms = 0;
            for (; static_cast<float>(terms) < step; ++terms)
                sum += at(std::trunc(static_cast<float>(j) * step + static_cast<float>(terms)));
            value = sum / static_cast<float>(terms);
        } else {
            // For n = 2 and m = 4 the step is 0.5. Element 1 lies at 0.5 and mixes both values
            // equally; element 3 lies at 1.5, whose ceiling 2 is clamped to 1, so it gets the last
            // value. With a step of exactly 1, f is 0 and the values pass unchanged.
            const float x = static_cast<float>(j) * step;
            const float f = x - std::trunc(x);
            value = (1.0f - f) * at(std::trunc(x)) + f * at(std::ceil(x));
        }
        SetParameterElementValueStruct element{};
        element.ParameterNumber = static_cast<FFUInt32>(link.parameterIndex);
        element.ElementNumber = static_cast<FFUInt32>(j);
        element.NewParameterValue = value;
        // The first refusal ends the loop, and the remaining elements are not sent for this frame.
        if (call(FF_SETPARAMETERELEMENTVALUE, fromPointer(&element)).UIntValue != FF_SUCCESS)
            return;
    }
}

} // namespace zk
