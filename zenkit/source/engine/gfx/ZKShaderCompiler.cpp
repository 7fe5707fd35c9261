/*
 * Turns GLSL text into shader objects and shader objects into a program, with the GL calls going
 * through a table given at construction. compile first runs the text through rewriteSource, which
 * works on strings alone, and reaches GL only if that succeeds. Defines and libraries are read at
 * compile time, attribute locations and feedback varyings at link time, so each must be set before
 * the step that reads it. Failure is reported as a zero name, and a GL object that failed to
 * compile or link is deleted here.
 */
#include "gfx/ZKShaderCompiler.h"

#include "core/ZKLogger.h"
#include "core/text/ZKStringUtils.h"
#include "gfx/effectlibrary/ZKShaderLibraries.h"

#include <algorithm>

namespace zk {

const char* const ShaderCompiler::builtInLibraryNames[8] = { "sdf",   "noise", "color",    "math",
                                                             "light", "utils", "blending", "mixers" };

namespace {

const char* builtInLibrary(const std::string& name)
{
    // Entry i is the text for entry i of builtInLibraryNames, so both arrays must keep the same
    // order and length.
    const char* const texts[8] = { sdfLibrary,   noiseLibrary,       colorLibrary,    mathLibrary,
                                   lightLibrary, ShaderLibraryUtils, blendingLibrary, mixerLibrary };
    for (size_t i = 0; i < 8; ++i)
        if (name == ShaderCompiler::builtInLibraryNames[i])
            return texts[i];
    return nullptr;
}

// Inserts the text just after the first line end (at the very start when there is none).
void insertAfterFirstLine(std::string& text, const std::string& insertion)
{
    const size_t lineEnd = text.find('\n');
    // Going below the first line keeps a #version directive there ahead of the inserted text, as
    // GLSL demands. Each inserted line also moves the rest down by one, so line numbers in a
    // driver log run ahead of the source.
    text.insert(lineEnd == std::string::npos ? 0 : lineEnd + 1, insertion);
}

std::string trimmed(const std::string& text)
{
    const char* space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    // For "  sdf\r" first is 2 and the last kept character is at 4, so three characters remain.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A stretch of the working text that came from one library; regions nest.
struct ExpandedRegion
{
    // Offsets into the working text, end exclusive; they must be moved whenever an expansion
    // changes the text's length.
    size_t begin;
    size_t end;
    std::string name;
};

} // namespace

ShaderCompiler::ShaderCompiler(const GLCalls& calls) : gl(&calls)
{
    attribLocations = { { "vPosition", 0 }, { "vNormal", 1 }, { "vUV1", 2 },
                        { "vUV2", 3 },      { "vColor", 4 },  { "vTangent", 5 } };
}

void ShaderCompiler::clearDefines()
{
    defines.clear();
}

void ShaderCompiler::setDefine(const std::string& name, const std::string& value)
{
    defines[name] = value;
}

void ShaderCompiler::clearAttribLocations()
{
    attribLocations.clear();
}

void ShaderCompiler::setAttribLocation(const std::string& name, uint32_t index)
{
    attribLocations[name] = index;
}

void ShaderCompiler::clearFeedbackVaryings()
{
    feedbackVaryings.clear();
}

void ShaderCompiler::enableVaryingFeedback(const std::string& name, uint64_t order)
{
    feedbackVaryings.emplace_back(name, order);
    // link passes the names to GL in this sequence, which fixes the layout of the captured data.
    // Adding a with order 2, b with 1 and c with 2 gives b, a, c.
    std::stable_sort(feedbackVaryings.begin(), feedbackVaryings.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
}

void ShaderCompiler::clearLibraries()
{
    libraries.clear();
}

bool ShaderCompiler::addLibrary(const std::string& name, const std::string& source)
{
    // Just the registered names are checked. A built-in name is accepted, and its registered text
    // then takes precedence in rewriteSource.
    if (libraries.count(name) != 0)
    {
        logPrint(ERROR, "%s: Failed adding library because a library with this name already exists.", "addLibrary");
        return false;
    }
    libraries[name] = source;
    return true;
}

bool ShaderCompiler::removeLibrary(const std::string& name)
{
    return libraries.erase(name) != 0;
}

void ShaderCompiler::forEachLibrary(
    const std::function<void(const std::string& name, const std::string& source)>& callback) const
{
    for (const auto& [name, source] : libraries)
        callback(name, source);
}

std::string ShaderCompiler::findLibrary(const std::string& name)
{
    // An empty answer can also mean a library registered with empty text; the overload with a bool
    // result tells the two apart.
    const auto found = libraries.find(name);
    return found == libraries.end() ? std::string() : found->second;
}

bool ShaderCompiler::findLibrary(const std::string& name, std::string& source) const
{
    const auto found = libraries.find(name);
    if (found != libraries.end())
    {
        source = found->second;
        return true;
    }
    if (const char* text = builtInLibrary(name))
    {
        source = text;
        return true;
    }
    return false;
}

void ShaderCompiler::copyTablesFrom(const ShaderCompiler& other)
{
    if (&other == this)
        return;
    // The tables are replaced, not merged, so default attribute locations go too when the other
    // compiler lacks them.
    defines = other.defines;
    attribLocations = other.attribLocations;
    feedbackVaryings = other.feedbackVaryings;
    libraries = other.libraries;
}

// The steps depend on their order. The version test looks at character 0, so it precedes the
// insertions, and includes come last, so library texts and define values do not pass through the
// 1.20 replacements and must already suit the final version. On false, text is left partly
// rewritten.
bool ShaderCompiler::rewriteSource(uint32_t type, const std::string& source, std::string& text,
                                   std::string& message) const
{
    text = source;
    message.clear();
    const bool secondOutput =
        text.find("gl_FragData[1]") != std::string::npos || text.find("gl_FragData[ 1 ]") != std::string::npos;

    // GLSL 1.20 becomes 4.10 core.
    if (text.compare(0, 12, "#version 120") == 0)
    {
        stringReplace(text, "#version 120", "#version 410");
        if (type == GL_VERTEX_SHADER || type == GL_FRAGMENT_SHADER)
        {
            // The opening parenthesis belongs to the pattern: without it, texture2D would also
            // match the start of texture2DArray and texture2DRect.
            stringReplace(text, "texture2D(", "texture(");
            stringReplace(text, "texture2DArray(", "texture(");
            stringReplace(text, "texture2DRect(", "texture(");
        }
        if (type == GL_FRAGMENT_SHADER)
        {
            // A varying is read by the fragment stage and written by the vertex stage, hence "in"
            // here and "out" in the other branch.
            stringReplace(text, "varying", "in");
            insertAfterFirstLine(text, "out vec4 fragColor0;\n");
            stringReplace(text, "gl_FragColor", "fragColor0");
            stringReplace(text, "gl_FragData[0]", "fragColor0");
            stringReplace(text, "gl_FragData[ 0 ]", "fragColor0");
            if (secondOutput)
            {
                insertAfterFirstLine(text, "out vec4 fragColor1;\n");
                stringReplace(text, "gl_FragData[1]", "fragColor1");
                stringReplace(text, "gl_FragData[ 1 ]", "fragColor1");
            }
        }
        else if (type == GL_VERTEX_SHADER)
        {
            stringReplace(text, "attribute", "in");
            stringReplace(text, "varying", "out");
        }
    }

    // Each define lands right after the first line, so they end up in descending name order.
    for (const auto& [name, value] : defines)
        insertAfterFirstLine(text, "#define " + name + " " + value + "\n");

    // Includes. The search goes on one character after each hit, so a library's own includes are
    // expanded too; a library found inside its own expansion would grow the text without end.
    std::vector<ExpandedRegion> expanded;
    size_t searchFrom = 0;
    for (size_t hit; (hit = text.find("#include ", searchFrom)) != std::string::npos; searchFrom = hit + 1)
    {
        const size_t lineEnd = text.find('\n', hit);
        const std::string directive = text.substr(hit, lineEnd == std::string::npos ? std::string::npos : lineEnd - hit);
        // Offset 8 is the blank after "#include". From `#include "sdf"` this leaves `"sdf"`, and
        // dropping the quotes gives sdf. Whatever else stands on the line becomes part of the
        // name, so a trailing comment makes the library unknown.
        std::string name = trimmed(directive.substr(8));
        name.erase(std::remove(name.begin(), name.end(), '"'), name.end());

        std::string library;
        if (!findLibrary(name, library))
        {
            message = "Unknown library \"" + name + "\" included, cannot compile.";
            return false;
        }
        for (const ExpandedRegion& region : expanded)
        {
            // Only a hit inside a region of the same name is a cycle, also when other libraries
            // lie between. Using one library in two separate places is allowed.
            if (region.name == name && region.begin <= hit && hit < region.end)
            {
                message = "Library \"" + name + "\" includes itself, cannot compile.";
                return false;
            }
        }

        // Replace every occurrence of the directive, moving the regions it shifts or grows.
        std::string replaced;
        std::vector<size_t> occurrences;
        size_t copied = 0;
        for (size_t at; (at = text.find(directive, copied)) != std::string::npos; copied = at + directive.size())
        {
            occurrences.push_back(at);
            replaced.append(text, copied, at - copied);
            replaced += library;
        }
        replaced.append(text, copied, std::string::npos);
        const auto moved = [&](size_t position) {
            size_t before = 0;
            while (before < occurrences.size() && occurrences[before] < position)
                ++before;
            // Maps an offset in the old text to the new one. With a 12-character directive at 20
            // and 50 and a 100-character library, 50 has one occurrence before it and becomes 50 +
            // 100 - 12 = 138, while 20 stays. The strict comparison keeps a region's begin in
            // place when a directive starts right there.
            return position + before * library.size() - before * directive.size();
        };
        // Existing regions are moved before new ones are added, because the new ones are already
        // stored in new offsets.
        for (ExpandedRegion& region : expanded)
        {
            region.begin = moved(region.begin);
            region.end = moved(region.end);
        }
        for (size_t at : occurrences)
        {
            const size_t begin = moved(at);
            expanded.push_back({ begin, begin + library.size(), name });
        }
        text.swap(replaced);
    }
    return true;
}

ShaderCompiler::CompileResult ShaderCompiler::compile(uint32_t type, const std::string& source)
{
    std::string text, message;
    if (!rewriteSource(type, source, text, message))
        return { 0, message };

    const GLuint shader = gl->createShader(type);
    if (shader == 0)
        return { 0, "glCreateShader Failed" };
    const GLchar* strings[1] = { text.c_str() };
    // Null lengths make GL read up to the terminating zero.
    gl->shaderSource(shader, 1, strings, nullptr);
    gl->compileShader(shader);
    GLint status = GL_FALSE;
    gl->getShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_TRUE)
        return { shader, std::string() };

    GLint length = 0;
    gl->getShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 0)
    {
        // The extra zeroed element keeps the log terminated whatever the driver writes.
        std::vector<GLchar> log(size_t(length) + 1, 0);
        gl->getShaderInfoLog(shader, length, nullptr, log.data());
        message = log.data();
    }
    else
    {
        message = "No Driver ShaderError log available.";
    }
    gl->deleteShader(shader);
    return { 0, message };
}

ShaderCompiler::LinkResult ShaderCompiler::link(const std::vector<uint32_t>& shaders)
{
    const GLuint program = gl->createProgram();
    if (program == 0)
        return { 0, std::string() };
    for (uint32_t shader : shaders)
        gl->attachShader(program, shader);
    // Attribute locations and feedback varyings take effect at the next link, so both are set
    // before linkProgram.
    for (const auto& [name, index] : attribLocations)
        gl->bindAttribLocation(program, index, name.c_str());
    if (!feedbackVaryings.empty())
    {
        std::vector<const GLchar*> names;
        names.reserve(feedbackVaryings.size());
        for (const auto& varying : feedbackVaryings)
            names.push_back(varying.first.c_str());
        gl->transformFeedbackVaryings(program, static_cast<GLsizei>(names.size()), names.data(),
                                      GL_INTERLEAVED_ATTRIBS);
    }
    gl->linkProgram(program);
    GLint status = GL_FALSE;
    gl->getProgramiv(program, GL_LINK_STATUS, &status);
    if (status == GL_TRUE)
        return { program, std::string() };

    // Longer logs are cut by GL.
    GLchar log[2048] = {};
    gl->getProgramInfoLog(program, sizeof(log), nullptr, log);
    const std::string message = log;
    debugPrint(message);
    gl->deleteProgram(program);
    return { 0, message };
}

} // namespace zk
