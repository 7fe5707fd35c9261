#pragma once

#include "gfx/ZKGLCalls.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zk {

// Turns one GLSL text into a compiled GL shader and links shaders into a program. Before compiling
// it rewrites the text: GLSL 1.20 sources are raised to 4.10 core, the defines are inserted after
// the first line, and every `#include name` line naming a shader library (a registered one first,
// then the eight built-in ones) is replaced by the library's text. Before linking it binds the
// attribute locations (the six vertex attributes at their fixed indices by default) and declares
// the transform-feedback varyings. Every shader program owns one, so all tables are per program.
// No locking; compile and link need a GL context current on the calling thread.
class ShaderCompiler
{
public:
    // (GL name, 0 on failure; message, empty on success).
    using CompileResult = std::pair<uint32_t, std::string>;
    using LinkResult = std::pair<uint32_t, std::string>;

    // The built-in libraries' names.
    static const char* const builtInLibraryNames[8];

    explicit ShaderCompiler(const GLCalls& gl = GLCalls::direct());

    void clearDefines();
    void setDefine(const std::string& name, const std::string& value);

    // Removes the six default bindings too.
    void clearAttribLocations();
    void setAttribLocation(const std::string& name, uint32_t index);

    void clearFeedbackVaryings();
    // Keeps the varyings stably sorted by order: equal orders stay in the order they were added.
    void enableVaryingFeedback(const std::string& name, uint64_t order);

    void clearLibraries();
    // False (ERROR line) when a library of that name is registered already.
    bool addLibrary(const std::string& name, const std::string& source);
    bool removeLibrary(const std::string& name);
    // Registered libraries in ascending name order.
    void forEachLibrary(const std::function<void(const std::string& name, const std::string& source)>& callback) const;
    // The registered library's text, or empty (registered libraries only).
    std::string findLibrary(const std::string& name);
    // A registered library of that name, else the built-in one; false for any other name.
    bool findLibrary(const std::string& name, std::string& source) const;

    CompileResult compile(uint32_t shaderType, const std::string& source);
    // Attaches the shaders in order; neither detaches nor deletes them.
    LinkResult link(const std::vector<uint32_t>& shaders);

    // The text that compile hands to GL, or false with compile's message when an include cannot
    // be resolved. Makes no GL call.
    bool rewriteSource(uint32_t shaderType, const std::string& source, std::string& text, std::string& message) const;

    const std::map<std::string, std::string>& getDefines() const { return defines; }
    const std::map<std::string, uint32_t>& getAttribLocations() const { return attribLocations; }
    const std::vector<std::pair<std::string, uint64_t>>& getFeedbackVaryings() const { return feedbackVaryings; }
    const std::map<std::string, std::string>& getLibraries() const { return libraries; }
    // Copies the four tables of another compiler (not its GL call table).
    void copyTablesFrom(const ShaderCompiler& other);

private:
    const GLCalls* gl;
    std::map<std::string, std::string> defines;
    std::map<std::string, uint32_t> attribLocations;
    std::vector<std::pair<std::string, uint64_t>> feedbackVaryings;
    std::map<std::string, std::string> libraries;
};

} // namespace zk
