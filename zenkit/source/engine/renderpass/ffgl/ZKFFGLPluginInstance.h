#pragma once

// The host side of one FFGL plug-in: its library's entry point, its identity and capabilities, a
// wrapper for every call the system makes, and its parameters turned into the system's own
// typed parameters in a "Params" container (kept for the object's life, so passes that added
// them keep valid parameters after an unload).
//
// Threads: the GL calls (instantiate, connect, resize, process, disconnect, de-instantiate) run
// where the renderer's context is current; loading and unloading on one thread at a time per
// instance (the library table itself is locked, see ZKOSXPluginInstance.h); parameter changes
// reach valueChanged on the thread that makes them. The plug-in's entry and its instance id are
// atomics, since a parameter change may read them while the render thread makes the GL instance.

#include "params/parameters/ZKParamBase.h"
#include "params/parameters/ZKValueRange.h"
#include "renderpass/ffgl/ZKFFGLApi.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class File;
class ParamContainer;
class Renderer;
class TempoInfo;
class Texture;

class FFGLPluginInstance : public ParamListener
{
public:
    static constexpr int32_t maxParameters = 512;
    static constexpr size_t maxNameLength = 16;
    // Capacity of the event list handed to the plug-in per call.
    static constexpr uint32_t maxEvents = 128;

    // One buffer parameter fed with audio spectrum data.
    struct FFTLink
    {
        enum class Source : int32_t
        {
            Composition = 0,
            External = 1,
        };

        // Composition → "/audioengine/compositionfft_ffgl", External → "/audioengine/externalfft_ffgl".
        FFTLink();

        std::map<Source, std::string> sources;
        int32_t parameterIndex = 0;
        int32_t elementCount = 0;
        int32_t selectedSource = 0;
    };

    // A parameter's plug-in index (a colour maps to its hue's index).
    using ParamMap = std::map<ParamBase*, int32_t>;

    FFGLPluginInstance();
    // Reports an instance destroyed with its entry or GL instance still set; frees everything.
    ~FFGLPluginInstance() override;

    FFGLPluginInstance(const FFGLPluginInstance&) = delete;
    FFGLPluginInstance& operator=(const FFGLPluginInstance&) = delete;

    // A new instance of the platform class, not loaded.
    static std::unique_ptr<FFGLPluginInstance> createInstance();
    // A new instance loaded from the file's full path, or null (the instance destroyed) when
    // loading fails.
    static std::unique_ptr<FFGLPluginInstance> load(const File& file);

    // ParamListener: pushes the change to the plug-in.
    void valueChanged(ParamBase& param, ChangeInfo info) override;

    // Opens the library, reads the identity and builds the parameters. False on failure, with
    // the instance left unloaded.
    virtual bool load(const char* path) = 0;
    // False, changing nothing, while a GL instance exists.
    virtual bool unload() = 0;

    // Identity, read when the library is initialised.
    const std::string& getPluginFilePath() const { return pluginFilePath; }
    const std::string& getDisplayName() const { return displayName; }
    const std::string& getShortName() const { return shortName; }
    const std::string& getUniqueId() const { return uniqueId; }
    const std::string& getDescription() const { return description; }
    const std::string& getAbout() const { return about; }
    int32_t getMaxInputCount() const { return maxInputs; }
    int32_t getMinInputCount() const { return minInputs; }
    uint32_t getPluginType() const { return pluginType; }

    bool isLoaded() const { return plugMain.load(std::memory_order_acquire) != nullptr; }
    bool hasGLInstance() const { return instanceId.load(std::memory_order_acquire) != nullptr; }

    // GL instance life (see the class comment for the thread).
    bool instantiateGL(Renderer& renderer, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    bool deInstantiateGL(Renderer& renderer);
    bool connectGL(Renderer& renderer);
    bool disconnectGL(Renderer& renderer);
    bool resizeGL(Renderer& renderer, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    bool processOpenGL(Renderer& renderer);
    // Width and height 0 take the texture's logical size. Ignored for an index beyond the inputs.
    void setInput(int32_t index, const Texture& texture, uint32_t width, uint32_t height);
    const std::vector<FFGLTextureStruct>& getInputs() const { return inputs; }

    void setTime(double time);
    // The tempo's beats per minute and the bar phase, (beat position / 4) modulo 1.
    void setBeatInfo(const TempoInfo& tempo);
    void setHostInfo(const std::string& name, const std::string& version);
    void setSampleRate(uint32_t rate);
    bool supportsTopLeftTextureOrientation();
    void enableTopLeftTextures();

    // Thumbnails: the plug-in's size, refused (no thumbnail) when a side is 0 or above the
    // maximum texture size.
    bool hasThumbnail();
    bool getThumbnailSize(uint32_t& width, uint32_t& height);
    // width x height x 4 bytes of RGBA rows, or empty.
    std::vector<uint8_t> getRGBAThumbnail();

    // Parameters.
    int32_t getNumParameters() const { return numParameters; }
    std::string getParameterName(int32_t index) const;
    void setParameterName(int32_t index, const char* text);
    std::string getParameterDisplayValue(int32_t index);
    float getFloatParameter(int32_t index);
    float getDefaultFloatParameter(int32_t index);
    const char* getTextParameter(int32_t index);
    const char* getDefaultTextParameter(int32_t index);
    void setFloatParameter(int32_t index, float value);
    void setTextParameter(int32_t index, const char* text);
    ValueRange<float> getParameterRange(int32_t index);
    void processEvents();
    void updateParamVisibility(int32_t index);
    void sendFFT(const FFTLink& link);

    const std::shared_ptr<ParamContainer>& getParams() const { return params; }
    const ParamMap& getParameterMap() const { return parameterMap; }
    const std::vector<FFTLink>& getFFTLinks() const { return fftLinks; }

    // Builds the system parameters from the plug-in's declarations and asks their visibility.
    // Called by the library initialisation; public for harnesses that drive a plug-in entry of
    // their own.
    void buildParameters();

protected:
    // Sets the entry point (null clears it).
    void setPlugMain(FF_Main_FuncPtr function) { plugMain.store(function, std::memory_order_release); }
    FF_Main_FuncPtr getPlugMain() const { return plugMain.load(std::memory_order_acquire); }
    void setPluginFilePath(const std::string& path) { pluginFilePath = path; }

    bool initPluginLibrary();
    // Stops (false) while a GL instance exists; otherwise FF_DEINITIALISE, and the parameters,
    // names and inputs are cleared.
    bool deinitPluginLibrary();

    // One call of the entry with the instance id; FF_FAIL without an entry.
    FFMixed call(FFUInt32 code, FFMixed input);
    FFMixed callLibrary(FFUInt32 code, FFMixed input);

private:
    class GLStateScope;

    FFUInt32 getParameterType(int32_t index);
    bool validIndex(int32_t index) const { return index >= 0 && index < numParameters; }
    void mapParam(const std::shared_ptr<ParamBase>& param, int32_t index);
    // One parameter at index i; returns how many plug-in indices it used.
    int32_t buildParameter(int32_t i);
    void buildOption(int32_t i, const std::string& name);
    void buildBuffer(int32_t i, const std::string& name);
    void buildFile(int32_t i, const std::string& name);
    // A GL call guarded against exceptions, inside the state scope.
    FFMixed callGL(Renderer& renderer, FFUInt32 code, FFMixed input, bool& threw);
    void clearParameters();

    ParamMap parameterMap;
    std::string pluginFilePath;
    std::string displayName;
    std::string shortName;
    std::string uniqueId;
    std::string description;
    std::string about;
    int32_t maxInputs = 0;
    int32_t minInputs = 0;
    uint32_t pluginType = 0;
    std::vector<FFGLTextureStruct> inputs;
    std::atomic<FF_Main_FuncPtr> plugMain{ nullptr };
    std::atomic<FFInstanceID> instanceId{ nullptr };
    int32_t numParameters = 0;
    std::array<std::string, maxParameters> parameterNames;
    std::array<bool, maxParameters> parameterNamed{};
    std::shared_ptr<ParamContainer> params;
    std::vector<FFTLink> fftLinks;
};

} // namespace zk
