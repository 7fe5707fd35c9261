#pragma once

// The FFGL 2.0 plug-in interface, as the host and the plug-ins built in this tree use it.
//
// A plug-in is a shared library with one C entry point, `plugMain`, which takes a 32-bit function
// code, a pointer-sized input value and the pointer-sized instance id (0 for calls about the
// library as a whole) and returns a pointer-sized result. Numbers travel in the low 32 bits,
// floats as their 32-bit pattern in the low 32 bits, texts and records as pointers. FF_SUCCESS is
// 0 and FF_FAIL the 32-bit value 0xFFFFFFFF; booleans and "supported" answers are 1 and 0.
// Texts a plug-in returns stay owned by the plug-in and valid until its next call.
//
// Only what the host calls is declared here; the numbering follows the published standard.

#include <cstdint>
#include <cstring>

extern "C" {

typedef uint32_t FFUInt32;
typedef void* FFInstanceID;

// One pointer-sized argument or result.
typedef union FFMixed {
    FFUInt32 UIntValue;
    void* PointerValue;
} FFMixed;

static_assert(sizeof(FFMixed) == sizeof(void*), "plugMain passes pointer-sized values");

typedef FFMixed (*FF_Main_FuncPtr)(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID);

// ---- results --------------------------------------------------------------------------------
enum : FFUInt32 {
    FF_SUCCESS = 0,
    FF_FAIL = 0xFFFFFFFFu,
    FF_FALSE = 0,
    FF_TRUE = 1,
    FF_UNSUPPORTED = 0,
    FF_SUPPORTED = 1,
};

// ---- function codes ----------------------------------------------------------------------------
enum : FFUInt32 {
    FF_GETINFO = 0,                        // -> PluginInfoStruct*
    FF_DEINITIALISE = 2,                   // library teardown
    FF_GETNUMPARAMETERS = 4,               // -> count
    FF_GETPARAMETERNAME = 5,               // param index -> char* (16 characters, not always terminated)
    FF_GETPARAMETERDEFAULT = 6,            // param index -> float bits, or char* for text and file
    FF_GETPARAMETERDISPLAY = 7,            // param index, instance -> char*
    FF_SETPARAMETER = 8,                   // SetParameterStruct*, instance
    FF_GETPARAMETER = 9,                   // param index, instance -> float bits, or char*
    FF_GETPLUGINCAPS = 10,                 // capability -> FF_SUPPORTED / FF_UNSUPPORTED, or a number
    FF_GETEXTENDEDINFO = 13,               // -> PluginExtendedInfoStruct*
    FF_GETPARAMETERTYPE = 15,              // param index -> FF_TYPE_*
    FF_PROCESSOPENGL = 17,                 // ProcessOpenGLStruct*, instance
    FF_INSTANTIATEGL = 18,                 // FFGLViewportStruct* -> instance id (0 or FF_FAIL: failure)
    FF_DEINSTANTIATEGL = 19,               // instance
    FF_SETTIME = 20,                       // double* (host time), instance
    FF_CONNECT = 21,                       // instance
    FF_DISCONNECT = 22,                    // instance
    FF_RESIZE = 23,                        // FFGLViewportStruct*, instance
    FF_GETNUMPARAMETERELEMENTS = 31,       // param index -> element count (options, buffers)
    FF_GETPARAMETERUSAGE = 32,             // param index -> FF_USAGE_*
    FF_INITIALISE_V2 = 34,                 // library set-up, version 2 -> FF_SUCCESS
    FF_GETPARAMETERELEMENTNAME = 35,       // ParameterElementStruct* -> char*
    FF_GETPARAMETERELEMENTVALUE = 36,      // ParameterElementStruct* -> float bits
    FF_SETPARAMETERELEMENTVALUE = 37,      // SetParameterElementValueStruct*, instance
    FF_SETBEATINFO = 38,                   // SetBeatInfoStruct*, instance
    FF_SETHOSTINFO = 39,                   // SetHostInfoStruct*
    FF_SETSAMPLERATE = 40,                 // rate in Hz, instance
    FF_GETRANGE = 41,                      // GetRangeStruct* (in: parameter number; out: range)
    FF_GETTHUMBNAIL = 42,                  // GetThumbnailStruct* (null pixels: size only)
    FF_GETNUMFILEPARAMETEREXTENSIONS = 43, // param index -> count
    FF_GETFILEPARAMETEREXTENSION = 44,     // ParameterElementStruct* -> char*
    FF_GETPARAMETERVISIBILITY = 45,        // param index, instance -> FF_TRUE visible
    FF_GETPARAMETEREVENTS = 46,            // GetParamEventsStruct*, instance
    FF_GETNUMELEMENTSEPARATORS = 47,       // param index -> separator count
    FF_GETSEPARATORELEMENTINDEX = 48,      // ParameterElementStruct* (element = separator k) -> element index
    FF_ENABLEPLUGINCAP = 49,               // capability, instance: the host uses what the plug-in offered
};

// ---- capabilities (FF_GETPLUGINCAPS, FF_ENABLEPLUGINCAP) ---------------------------------------
enum : FFUInt32 {
    FF_CAP_MINIMUMINPUTFRAMES = 10,
    FF_CAP_MAXIMUMINPUTFRAMES = 11,
    // Textures with their first row at the top of the picture. Without it inputs and output have
    // the bottom row first, as OpenGL draws.
    FF_CAP_TOPLEFTTEXTUREORIENTATION = 16,
};

// ---- plug-in types (PluginInfoStruct::PluginType) ------------------------------------------
enum : FFUInt32 {
    FF_EFFECT = 0,
    FF_SOURCE = 1,
    FF_MIXER = 2,
};

// ---- parameter types (FF_GETPARAMETERTYPE); 7, 8 and 9 are not used by the host ------------
enum : FFUInt32 {
    FF_TYPE_BOOLEAN = 0,
    FF_TYPE_EVENT = 1,
    FF_TYPE_RED = 2,
    FF_TYPE_GREEN = 3,
    FF_TYPE_BLUE = 4,
    FF_TYPE_XPOS = 5,
    FF_TYPE_YPOS = 6,
    FF_TYPE_STANDARD = 10,
    FF_TYPE_OPTION = 11,
    FF_TYPE_BUFFER = 12,
    FF_TYPE_INTEGER = 13,
    FF_TYPE_FILE = 14,
    FF_TYPE_TEXT = 100,
    FF_TYPE_HUE = 200,
    FF_TYPE_SATURATION = 201,
    FF_TYPE_BRIGHTNESS = 202,
    FF_TYPE_ALPHA = 203,
};

// ---- parameter usage (FF_GETPARAMETERUSAGE) --------------------------------------------------
enum : FFUInt32 {
    FF_USAGE_STANDARD = 0,
    FF_USAGE_FFT = 1, // a buffer of audio spectrum values
};

// ---- parameter event flags (ParamEventStruct::eventFlags) ------------------------------------
enum : uint64_t {
    FF_EVENT_FLAG_VISIBILITY = 1, // the parameter's visibility changed; ask FF_GETPARAMETERVISIBILITY
};

enum { FF_PLUGIN_NAME_LENGTH = 16, FF_PARAMETER_NAME_LENGTH = 16, FF_PARAMETER_DISPLAY_LENGTH = 16 };

// ---- records ---------------------------------------------------------------------------------

// FF_GETINFO. The name and the id are not zero-terminated when they fill their arrays.
typedef struct PluginInfoStruct {
    FFUInt32 APIMajorVersion;
    FFUInt32 APIMinorVersion;
    char PluginUniqueID[4];
    char PluginName[FF_PLUGIN_NAME_LENGTH];
    FFUInt32 PluginType; // FF_EFFECT, FF_SOURCE, FF_MIXER
} PluginInfoStruct;

// FF_GETEXTENDEDINFO. Either text may be null.
typedef struct PluginExtendedInfoStruct {
    FFUInt32 PluginMajorVersion;
    FFUInt32 PluginMinorVersion;
    const char* Description;
    const char* About;
    FFUInt32 FreeFrameExtendedDataSize;
    void* FreeFrameExtendedDataBlock;
} PluginExtendedInfoStruct;

// FF_INSTANTIATEGL and FF_RESIZE: the area the plug-in draws into.
typedef struct FFGLViewportStruct {
    FFUInt32 x;
    FFUInt32 y;
    FFUInt32 width;
    FFUInt32 height;
} FFGLViewportStruct;

// One input texture: the picture is Width x Height texels of a HardwareWidth x HardwareHeight
// allocation; Handle is the GL texture name (0: no texture).
typedef struct FFGLTextureStruct {
    FFUInt32 Width;
    FFUInt32 Height;
    FFUInt32 HardwareWidth;
    FFUInt32 HardwareHeight;
    FFUInt32 Handle;
} FFGLTextureStruct;

// FF_PROCESSOPENGL. The plug-in draws into HostFBO (bound when it is called) and leaves it bound.
typedef struct ProcessOpenGLStruct {
    FFUInt32 numInputTextures;
    FFGLTextureStruct** inputTextures;
    FFUInt32 HostFBO;
} ProcessOpenGLStruct;

// FF_SETPARAMETER: a float in NewParameterValue.UIntValue, or a text pointer for text and file
// parameters.
typedef struct SetParameterStruct {
    FFUInt32 ParameterNumber;
    FFMixed NewParameterValue;
} SetParameterStruct;

// FF_GETPARAMETERELEMENTNAME, FF_GETPARAMETERELEMENTVALUE, FF_GETFILEPARAMETEREXTENSION and
// FF_GETSEPARATORELEMENTINDEX.
typedef struct ParameterElementStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
} ParameterElementStruct;

// FF_SETPARAMETERELEMENTVALUE: one element of a buffer parameter.
typedef struct SetParameterElementValueStruct {
    FFUInt32 ParameterNumber;
    FFUInt32 ElementNumber;
    float NewParameterValue;
} SetParameterElementValueStruct;

typedef struct RangeStruct {
    float min;
    float max;
} RangeStruct;

// FF_GETRANGE.
typedef struct GetRangeStruct {
    FFUInt32 parameterNumber;
    RangeStruct range;
} GetRangeStruct;

// FF_SETBEATINFO.
typedef struct SetBeatInfoStruct {
    float bpm;
    float barPhase; // 0..1 within the bar
} SetBeatInfoStruct;

// FF_SETHOSTINFO.
typedef struct SetHostInfoStruct {
    const char* name;
    const char* version;
} SetHostInfoStruct;

// FF_GETTHUMBNAIL: called with null pixels the plug-in writes its size; called again with
// width x height x 4 bytes it writes RGBA rows.
typedef struct GetThumbnailStruct {
    FFUInt32 width;
    FFUInt32 height;
    void* rgbaPixelBuffer;
} GetThumbnailStruct;

// FF_GETPARAMETEREVENTS: the host passes its capacity in numEvents; the plug-in writes at most
// that many events and the number written.
typedef struct ParamEventStruct {
    FFUInt32 ParameterNumber;
    uint64_t eventFlags;
} ParamEventStruct;

typedef struct GetParamEventsStruct {
    FFUInt32 numEvents;
    ParamEventStruct* events;
} GetParamEventsStruct;

} // extern "C"

// Packing and unpacking of the pointer-sized values, shared by host and plug-ins.
namespace zk::ffgl {

inline FFMixed fromUInt(FFUInt32 value)
{
    FFMixed m;
    m.PointerValue = nullptr; // clears the upper half
    m.UIntValue = value;
    return m;
}

inline FFMixed fromFloat(float value)
{
    FFUInt32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return fromUInt(bits);
}

inline FFMixed fromPointer(const void* pointer)
{
    FFMixed m;
    m.PointerValue = const_cast<void*>(pointer);
    return m;
}

inline bool isFail(FFMixed m) { return m.UIntValue == FF_FAIL; }

inline float toFloat(FFMixed m)
{
    float value;
    std::memcpy(&value, &m.UIntValue, sizeof value);
    return value;
}

// Counts are signed on the wire: FF_FAIL and other negative answers mean none.
inline int32_t toCount(FFMixed m) { return static_cast<int32_t>(m.UIntValue); }

} // namespace zk::ffgl
