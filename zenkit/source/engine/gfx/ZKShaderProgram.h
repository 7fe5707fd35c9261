#pragma once

#include "core/files/ZKFile.h"
#include "gfx/ZKGfxObject.h"
#include "gfx/ZKGLCalls.h"
#include "gfx/ZKShaderCompiler.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zk {

// One linked GLSL program: vertex and fragment stages and an optional geometry stage (or a vertex
// stage alone for transform feedback), the texts they were built from, and a table of uniform
// locations filled once per link. Texts go through the program's own ShaderCompiler (GLSL 1.20
// upgrade, defines, library includes). The program does not bind itself: the uniform setters act
// on whichever program is bound (the renderer's beginShader) and return false, without a GL call,
// for a uniform the program lacks. GL work on the thread whose context is current; not locked.
// Movable, not copyable; release (also run by the destructor) deletes the GL objects.
class ShaderProgram : public GfxObject
{
public:
    // The folder the file preprocessor falls back to; "/data/shaders" at start-up.
    static std::string defaultPath;

    explicit ShaderProgram(bool cacheUniformLocations = true, const GLCalls& gl = GLCalls::direct());
    ~ShaderProgram() override;
    ShaderProgram(ShaderProgram&& other) noexcept;
    // Releases this program first, then takes over the other's GL objects, texts, uniform table,
    // flags and compiler tables; the other is left owning no GL object.
    ShaderProgram& operator=(ShaderProgram&& other) noexcept;

    // Deletes the stages and the program and empties the uniform table.
    void release() override;
    void enableAssertions(bool enable) { assertionsEnabled = enable; }
    bool isValid() const { return program != 0; }

    // Loading a program that holds GL objects releases them first. All return true when a usable
    // program was linked; compile errors are logged and kept in getLog().
    bool loadString(const std::string& vertexSource, const std::string& fragmentSource);
    // The geometry stage is compiled only when its text is not empty.
    bool loadString(const std::string& vertexSource, const std::string& geometrySource,
                    const std::string& fragmentSource);
    // A vertex-only program for transform feedback; set the varyings on getCompiler() first.
    bool loadTFString(const std::string& vertexSource);
    // Both files through the file preprocessor, then loadString.
    bool load(const File& vertexFile, const File& fragmentFile);
    bool link();

    std::vector<uint32_t> getShaderIDs() const;
    std::string getVertexShaderString() const { return vertexSource; }
    std::string getGeometryShaderString() const { return geometrySource; }
    std::string getFragmentShaderString() const { return fragmentSource; }
    uint32_t getProgram() const { return program; }
    const std::string& getLog() const { return log; }
    ShaderCompiler& getCompiler() { return compiler; }
    const ShaderCompiler& getCompiler() const { return compiler; }
    const std::map<std::string, int>& getUniformLocations() const { return uniformLocations; }

    // The cached location (an array under its plain name), or -1; without caching GL is asked.
    int getUniformLocation(const std::string& name) const;

    bool setInt(const std::string& name, int value);
    bool setSampler(const std::string& name, int textureUnit);
    bool setIntArray(const std::string& name, const int* values, int count);
    bool setVec2i(const std::string& name, const int* values);
    bool setVec2i(const std::string& name, int x, int y);
    bool setVec3i(const std::string& name, const int* values);
    bool setVec3i(const std::string& name, int x, int y, int z);
    bool setVec4i(const std::string& name, const int* values);
    bool setVec4i(const std::string& name, int x, int y, int z, int w);
    bool setVec2iArray(const std::string& name, const int* values, int count);
    bool setVec3iArray(const std::string& name, const int* values, int count);
    bool setVec4iArray(const std::string& name, const int* values, int count);
    bool setFloat(const std::string& name, float value);
    bool setFloatArray(const std::string& name, const float* values, int count);
    bool setVec2(const std::string& name, const float* values);
    bool setVec2(const std::string& name, float x, float y);
    bool setVec3(const std::string& name, const float* values);
    bool setVec3(const std::string& name, float x, float y, float z);
    bool setVec4(const std::string& name, const float* values);
    bool setVec4(const std::string& name, float x, float y, float z, float w);
    bool setVec2Array(const std::string& name, const float* values, int count);
    bool setVec3Array(const std::string& name, const float* values, int count);
    bool setVec4Array(const std::string& name, const float* values, int count);
    // 16 floats, column-major.
    bool setMatrix4x4(const std::string& name, const float* values);
    bool setMatrix4x4Array(const std::string& name, const float* values, int count);

    // False for GL's invalid index.
    bool setUniformBlock(uint32_t blockIndex, uint32_t bindingPoint);
    bool setUniformBlock(const std::string& blockName, uint32_t bindingPoint);
    void setProgramParameter(int value, uint32_t parameterName);

    // The file preprocessor: the file's text with every `#include "path"` line replaced by the
    // named file's preprocessed text. A file that cannot be read is tried again in defaultPath; a
    // file that includes itself, directly or through others, fails. Errors are logged; the output
    // then holds what had been assembled.
    static bool createShaderString(std::string& output, const File& file);
    // Writes a C header with the preprocessed files as string constants named after the files
    // (plus "Vert" and "Frag" with stage suffixes).
    static bool createHeader(const char* headerPath, const char* vertexPath = nullptr,
                             const char* fragmentPath = nullptr, bool stageSuffixes = false);

private:
    bool compileStage(uint32_t type, const std::string& source, uint32_t& shader, const char* stageName);
    void deleteStage(uint32_t& shader);
    void fillUniformTable();
    // The location for a setter: -1 means no GL call.
    int locate(const std::string& name) const { return getUniformLocation(name); }

    std::string log;
    bool assertionsEnabled = true;
    bool cacheUniformLocations;
    std::map<std::string, int> uniformLocations;
    uint32_t vertexShader = 0;
    uint32_t geometryShader = 0;
    uint32_t fragmentShader = 0;
    std::string vertexSource;
    std::string geometrySource;
    std::string fragmentSource;
    uint32_t program = 0;
    const GLCalls* gl;
    ShaderCompiler compiler;
};

} // namespace zk
