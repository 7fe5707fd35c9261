/*
 * Owns the GL objects of one shader program together with the source texts they came from. Loading
 * from strings releases the previous objects, compiles stage by stage, then links; log keeps the
 * message of the latest compile or link and is empty after success. The uniform setters resolve a
 * name to a location and upload through glUniform calls, which write to the program in use, so
 * this program must be bound first. The remaining functions build shader text from files with
 * nested includes and can write it out as C string constants in a header.
 */
#include "gfx/ZKShaderProgram.h"

#include "core/ZKLogger.h"
#include "core/text/ZKStringUtils.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

namespace zk {

// Second place to look: preprocessFile searches here by file name when the given path yields no
// text.
std::string ShaderProgram::defaultPath = "/data/shaders";

ShaderProgram::ShaderProgram(bool cache, const GLCalls& calls)
    : cacheUniformLocations(cache), gl(&calls), compiler(calls)
{
}

ShaderProgram::~ShaderProgram()
{
    // Deleting GL objects needs their context, or one sharing with it, current on the destroying
    // thread.
    ShaderProgram::release();
}

// The GL names are exchanged for 0, so that the destructor of other does not delete objects that
// now belong here.
ShaderProgram::ShaderProgram(ShaderProgram&& other) noexcept
    : log(std::move(other.log)),
      assertionsEnabled(other.assertionsEnabled),
      cacheUniformLocations(other.cacheUniformLocations),
      uniformLocations(std::move(other.uniformLocations)),
      vertexShader(std::exchange(other.vertexShader, 0)),
      geometryShader(std::exchange(other.geometryShader, 0)),
      fragmentShader(std::exchange(other.fragmentShader, 0)),
      vertexSource(std::move(other.vertexSource)),
      geometrySource(std::move(other.geometrySource)),
      fragmentSource(std::move(other.fragmentSource)),
      program(std::exchange(other.program, 0)),
      gl(other.gl),
      compiler(*other.gl)
{
    // The compiler was built anew on the same GL call table, so its tables have to be brought
    // over. They are copied: other keeps its defines, libraries and locations.
    compiler.copyTablesFrom(other.compiler);
    // The initialiser list does not pass other to the base class, so the base state is carried
    // over by hand.
    enableDebugging(other.isDebuggingEnabled());
    setManagedState(other.isManaged());
}

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept
{
    // Releasing first would destroy what a self-assignment is meant to keep.
    if (&other == this)
        return *this;
    // Has to come before gl is replaced, since the old objects must be deleted through the call
    // table that made them.
    release();
    log = std::move(other.log);
    assertionsEnabled = other.assertionsEnabled;
    cacheUniformLocations = other.cacheUniformLocations;
    uniformLocations = std::move(other.uniformLocations);
    vertexShader = std::exchange(other.vertexShader, 0);
    geometryShader = std::exchange(other.geometryShader, 0);
    fragmentShader = std::exchange(other.fragmentShader, 0);
    vertexSource = std::move(other.vertexSource);
    geometrySource = std::move(other.geometrySource);
    fragmentSource = std::move(other.fragmentSource);
    program = std::exchange(other.program, 0);
    gl = other.gl;
    compiler.copyTablesFrom(other.compiler);
    enableDebugging(other.isDebuggingEnabled());
    setManagedState(other.isManaged());
    return *this;
}

// Can be called repeatedly, because each name is zeroed once deleted. Shaders still attached to
// the program are merely marked by GL and disappear when the program is deleted. The source texts
// and the log survive.
void ShaderProgram::release()
{
    deleteStage(vertexShader);
    deleteStage(geometryShader);
    deleteStage(fragmentShader);
    if (program != 0)
    {
        gl->deleteProgram(program);
        program = 0;
    }
    uniformLocations.clear();
    GfxObject::release();
}

void ShaderProgram::deleteStage(uint32_t& shader)
{
    if (shader != 0)
    {
        gl->deleteShader(shader);
        shader = 0;
    }
}

// Writes shader only on success, so a failed stage leaves the member at the 0 that release gave
// it.
bool ShaderProgram::compileStage(uint32_t type, const std::string& source, uint32_t& shader, const char* stageName)
{
    ShaderCompiler::CompileResult result = compiler.compile(type, source);
    log = std::move(result.second);
    if (result.first == 0)
    {
        logPrint(ERROR, "Failed compiling %s shader. Log: \n%s", stageName, log.c_str());
        return false;
    }
    shader = result.first;
    return true;
}

bool ShaderProgram::loadString(const std::string& vertexText, const std::string& fragmentText)
{
    // A second load would otherwise lose the GL objects of the first.
    release();
    geometrySource.clear();
    if (!compileStage(GL_VERTEX_SHADER, vertexText, vertexShader, "vertex"))
        return false;
    vertexSource = vertexText;
    if (!compileStage(GL_FRAGMENT_SHADER, fragmentText, fragmentShader, "fragment"))
    {
        // release has already cleared everything else, so the vertex shader is the one object left
        // to drop.
        deleteStage(vertexShader);
        return false;
    }
    fragmentSource = fragmentText;
    // When linking fails, the compiled shaders and their sources stay in place while program
    // remains 0.
    return link();
}

bool ShaderProgram::loadString(const std::string& vertexText, const std::string& geometryText,
                               const std::string& fragmentText)
{
    release();
    geometrySource.clear();
    if (!compileStage(GL_VERTEX_SHADER, vertexText, vertexShader, "vertex"))
        return false;
    vertexSource = vertexText;
    // An empty geometry text means no such stage; the result is then the same as from the two-text
    // overload.
    if (!geometryText.empty())
    {
        if (!compileStage(GL_GEOMETRY_SHADER, geometryText, geometryShader, "geometry"))
        {
            release();
            return false;
        }
        geometrySource = geometryText;
    }
    if (!compileStage(GL_FRAGMENT_SHADER, fragmentText, fragmentShader, "fragment"))
    {
        release();
        return false;
    }
    fragmentSource = fragmentText;
    return link();
}

// Builds a program from a vertex stage alone, for transform feedback. The varyings to capture must
// be registered with the compiler beforehand, because link reads them. Unlike compileStage, a
// compile failure is printed only with assertions enabled, though log holds the message either
// way.
bool ShaderProgram::loadTFString(const std::string& vertexText)
{
    release();
    geometrySource.clear();
    ShaderCompiler::CompileResult result = compiler.compile(GL_VERTEX_SHADER, vertexText);
    log = std::move(result.second);
    if (result.first == 0)
    {
        if (assertionsEnabled)
            Logger::Instance().Print(DEBUG, log);
        return false;
    }
    vertexShader = result.first;
    vertexSource = vertexText;
    fragmentSource.clear();
    fragmentShader = 0;
    return link();
}

bool ShaderProgram::load(const File& vertexFile, const File& fragmentFile)
{
    std::string vertexText, fragmentText;
    // Both texts are read before anything is released: an unreadable file leaves the current
    // program working, whereas a later compile error does not.
    if (!createShaderString(vertexText, vertexFile) || !createShaderString(fragmentText, fragmentFile))
        return false;
    return loadString(vertexText, fragmentText);
}

bool ShaderProgram::link()
{
    // Locations hold only for the program they were queried from, so none may outlive a new link.
    uniformLocations.clear();
    ShaderCompiler::LinkResult result = compiler.link(getShaderIDs());
    log = std::move(result.second);
    if (result.first == 0)
        return false;
    // Linking again makes a new program: the one it replaces is deleted, not lost.
    if (program != 0 && program != result.first)
        gl->deleteProgram(program);
    // Must be set before fillUniformTable, which queries this member.
    program = result.first;
    if (cacheUniformLocations)
        fillUniformTable();
    log.clear();
    return true;
}

void ShaderProgram::fillUniformTable()
{
    GLint count = 0, longest = 0;
    gl->getProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    gl->getProgramiv(program, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    // The length GL reports includes the terminator. For 12 the buffer has 13 elements and GL is
    // told 12, so the last one stays zero; max covers a program without uniforms, where the length
    // is 0.
    std::vector<GLchar> name(size_t(std::max(longest, 1)) + 1, 0);
    for (GLint i = 0; i < count; ++i)
    {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        std::fill(name.begin(), name.end(), 0);
        gl->getActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size() - 1), &length, &size,
                             &type, name.data());
        const GLint location = gl->getUniformLocation(program, name.data());
        // Uniforms inside uniform blocks are active but have no location; they are left out of the
        // table.
        if (location == -1)
            continue;
        // Arrays come as "name[0]"; callers use the plain name.
        std::string key = name.data();
        // "weights[0]" is stored as "weights". A name without a bracket makes find return npos,
        // and substr then keeps it whole.
        key = key.substr(0, key.find('['));
        uniformLocations[key] = location;
    }
}

// Gives the existing stages in pipeline order; a 0 member means the stage is absent and must not
// reach attachShader.
std::vector<uint32_t> ShaderProgram::getShaderIDs() const
{
    std::vector<uint32_t> ids;
    for (uint32_t shader : { vertexShader, geometryShader, fragmentShader })
        if (shader != 0)
            ids.push_back(shader);
    return ids;
}

int ShaderProgram::getUniformLocation(const std::string& name) const
{
    // With the cache on, GL is not asked at all. Since keys carry no index, "weights[2]" gives -1
    // here, while the uncached path can resolve it.
    if (cacheUniformLocations)
    {
        const auto found = uniformLocations.find(name);
        return found == uniformLocations.end() ? -1 : found->second;
    }
    if (program == 0)
        return -1;
    return gl->getUniformLocation(program, name.c_str());
}

bool ShaderProgram::setInt(const std::string& name, int value)
{
    // A location of -1 means there is nothing to set: the method returns false without a GL call.
    // The other setters that take a uniform name follow the same rule.
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform1i(l, value);
    return true;
}

bool ShaderProgram::setSampler(const std::string& name, int textureUnit)
{
    // A sampler is set as an integer holding the unit's index, so 0 stands for GL_TEXTURE0, not
    // the enum value itself.
    return setInt(name, textureUnit);
}

bool ShaderProgram::setIntArray(const std::string& name, const int* values, int count)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform1iv(l, count, values);
    return true;
}

bool ShaderProgram::setVec2i(const std::string& name, const int* v)
{
    // The pointer overloads read a fixed number of components without a null check, here two.
    return setVec2i(name, v[0], v[1]);
}

bool ShaderProgram::setVec2i(const std::string& name, int x, int y)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform2i(l, x, y);
    return true;
}

bool ShaderProgram::setVec3i(const std::string& name, const int* v)
{
    return setVec3i(name, v[0], v[1], v[2]);
}

bool ShaderProgram::setVec3i(const std::string& name, int x, int y, int z)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform3i(l, x, y, z);
    return true;
}

bool ShaderProgram::setVec4i(const std::string& name, const int* v)
{
    return setVec4i(name, v[0], v[1], v[2], v[3]);
}

bool ShaderProgram::setVec4i(const std::string& name, int x, int y, int z, int w)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform4i(l, x, y, z, w);
    return true;
}

bool ShaderProgram::setVec2iArray(const std::string& name, const int* values, int count)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    // count is in vectors, not ints: a count of 3 reads 6 values here, 9 in setVec3iArray and 12
    // in setVec4iArray.
    gl->uniform2iv(l, count, values);
    return true;
}

bool ShaderProgram::setVec3iArray(const std::string& name, const int* values, int count)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform3iv(l, count, values);
    return true;
}

bool ShaderProgram::setVec4iArray(const std::string& name, const int* values, int count)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform4iv(l, count, values);
    return true;
}

bool ShaderProgram::setFloat(const std::string& name, float value)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform1f(l, value);
    return true;
}

bool ShaderProgram::setFloatArray(const std::string& name, const float* values, int count)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform1fv(l, count, values);
    return true;
}

bool ShaderProgram::setVec2(const std::string& name, const float* v)
{
    return setVec2(name, v[0], v[1]);
}

bool ShaderProgram::setVec2(const std::string& name, float x, float y)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform2f(l, x, y);
    return true;
}

bool ShaderProgram::setVec3(const std::string& name, const float* v)
{
    return setVec3(name, v[0], v[1], v[2]);
}

bool ShaderProgram::setVec3(const std::string& name, float x, float y, float z)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform3f(l, x, y, z);
    return true;
}

bool ShaderProgram::setVec4(const std::string& name, const float* v)
{
    return setVec4(name, v[0], v[1], v[2], v[3]);
}

bool ShaderProgram::setVec4(const std::string& name, float x, float y, float z, float w)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform4f(l, x, y, z, w);
    return true;
}

bool ShaderProgram::setVec2Array(const std::string& name, const float* values, int count)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    // As with the integer arrays, count is in vectors, so 3 reads 6 floats.
    gl->uniform2fv(l, count, values);
    return true;
}

bool ShaderProgram::setVec3Array(const std::string& name, const float* values, int count)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform3fv(l, count, values);
    return true;
}

bool ShaderProgram::setVec4Array(const std::string& name, const float* values, int count)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    gl->uniform4fv(l, count, values);
    return true;
}

bool ShaderProgram::setMatrix4x4(const std::string& name, const float* values)
{
    return setMatrix4x4Array(name, values, 1);
}

bool ShaderProgram::setMatrix4x4Array(const std::string& name, const float* values, int count)
{
    const int l = locate(name);
    if (l == -1)
        return false;
    // GL_FALSE means no transposing: each matrix is 16 floats in column-major order, with a
    // translation in elements 12 to 14. A count of 2 reads 32 floats.
    gl->uniformMatrix4fv(l, count, GL_FALSE, values);
    return true;
}

bool ShaderProgram::setUniformBlock(uint32_t blockIndex, uint32_t bindingPoint)
{
    // glGetUniformBlockIndex answers an unknown block name with this value, so the overload taking
    // a name can pass its result straight on.
    if (blockIndex == GL_INVALID_INDEX)
        return false;
    // The binding is stored in the program object named here, so the program need not be in use. A
    // newly loaded program starts without it, and it must be set again.
    gl->uniformBlockBinding(program, blockIndex, bindingPoint);
    return true;
}

bool ShaderProgram::setUniformBlock(const std::string& blockName, uint32_t bindingPoint)
{
    return setUniformBlock(gl->getUniformBlockIndex(program, blockName.c_str()), bindingPoint);
}

void ShaderProgram::setProgramParameter(int value, uint32_t parameterName)
{
    // The argument order is turned round: GL takes the parameter name before the value.
    gl->programParameteri(program, parameterName, value);
}

namespace {

const char* const preprocessor = "createShaderString";

// One name per file however it is reached ("a.glsl", "./a.glsl", a link to it).
std::string fileIdentity(const std::string& path)
{
    std::error_code error;
    // The error_code overload reports failure without throwing; the path as given then serves as
    // the identity.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

// Declared ahead because this and expandIncludes call each other. openFiles holds the chain of
// files being expanded at the moment, outermost first.
bool preprocessFile(std::string& output, const File& file, std::vector<std::string>& openFiles);

// Steps through the text's `#include "path"` lines; see createShaderString.
bool expandIncludes(std::string& output, const std::string& text, std::vector<std::string>& openFiles)
{
    output.clear();
    // copyFrom marks the first character not yet written out and searchFrom where to look next.
    // They part only when a commented-out include is stepped over.
    size_t copyFrom = 0;
    size_t searchFrom = 0;
    for (;;)
    {
        const size_t hash = text.find("#include", searchFrom);
        if (hash == std::string::npos)
        {
            output.append(text, copyFrom, std::string::npos);
            return true;
        }
        // At offset 0, hash - 1 would wrap to npos and rfind would search the whole text, so that
        // case is handled apart.
        const size_t lineBreak = hash == 0 ? std::string::npos : text.rfind('\n', hash - 1);
        const size_t lineStart = lineBreak == std::string::npos ? 0 : lineBreak + 1;
        // Any slash between the line's start and the directive counts as a comment; when find
        // returns npos the comparison fails and the include is expanded.
        if (text.find('/', lineStart) < hash)
        {
            // Commented out: kept as it is, copied with the text around it.
            logPrint(INFO, "%s: Found comment.", preprocessor);
            searchFrom = hash + 8;
            continue;
        }
        output.append(text, copyFrom, hash - copyFrom);

        const size_t open = text.find('"', hash);
        if (open == std::string::npos)
        {
            logPrint(ERROR, "%s: Preprocessor error expected \" after #include 'n.", preprocessor);
            return false;
        }
        const size_t close = text.find('"', open + 1);
        if (close == std::string::npos)
        {
            logPrint(ERROR, "%s: Preprocessor error expected \".", preprocessor);
            return false;
        }
        // An include needs a line break after it, so a file whose last line is an include without
        // one is refused.
        const size_t lineEnd = text.find('\n', close + 1);
        if (lineEnd == std::string::npos)
        {
            logPrint(ERROR, "%s: Preprocessor error expected new line.", preprocessor);
            return false;
        }

        std::string included;
        if (!preprocessFile(included, File(text.substr(open + 1, close - open - 1)), openFiles))
            return false;
        // For `x`, then `#include "b.glsl" // note`, then `y`, the output is x and its line break,
        // the text of b.glsl, then a line break and y; the note is dropped.
        output += included;
        // The line end itself comes with the next piece; anything after the closing quote goes.
        copyFrom = searchFrom = lineEnd;
    }
}

bool preprocessFile(std::string& output, const File& file, std::vector<std::string>& openFiles)
{
    File source = file;
    std::string text = source.toString();
    // Empty text is taken as a failed read, so a file that exists but is empty also goes to the
    // fallback and then to the error.
    if (text.empty())
    {
        source = File(ShaderProgram::defaultPath + "/" + file.getFileName());
        text = source.toString();
        if (text.empty())
        {
            logPrint(ERROR, "%s: Could not open file %s.", preprocessor, source.getFullPath().c_str());
            return false;
        }
    }
    // A file inside its own expansion would recurse without end.
    const std::string identity = fileIdentity(source.getFullPath());
    // Only files still open count: a including b, which includes a, is refused, but a may include
    // b twice and gets its text twice.
    if (std::find(openFiles.begin(), openFiles.end(), identity) != openFiles.end())
    {
        logPrint(ERROR, "%s: File %s includes itself.", preprocessor, source.getFullPath().c_str());
        return false;
    }
    openFiles.push_back(identity);
    const bool expanded = expandIncludes(output, text, openFiles);
    // Popped on failure as well, so the chain matches the nesting again before returning.
    openFiles.pop_back();
    return expanded;
}

// The line as the body of a C string literal.
std::string escapedForC(const std::string& line)
{
    std::string escaped;
    escaped.reserve(line.size());
    for (char c : line)
    {
        // The line a\b"c becomes a\\b\"c, which a C compiler reads back as the original.
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool writeHeaderConstant(FILE* header, const char* path, const char* suffix, bool pragma)
{
    std::string text;
    if (!ShaderProgram::createShaderString(text, File(path)))
        return false;
    // createShaderString may have found its text under defaultPath; this insists that the given
    // path itself can be opened.
    if (!std::ifstream(path).is_open())
        return false;
    std::string body;
    if (pragma)
        body += "#pragma once\n\n\n";
    // The file's name becomes a C identifier, so it must be a valid one. Without suffixes,
    // blur.vert and blur.frag would both define blur.
    body += "const char * " + File(path).getFilenameWithoutExtension() + suffix + " = \n";
    std::string line;
    for (int offset = 0; (offset = readLine(line, text, offset)) != -1;)
        body += "\"" + escapedForC(line) + "\\n\"\n";
    // Adjacent literals join into one string. This last one ends the statement and keeps the
    // initialiser valid even when the text has no lines.
    body += "\"//end\";\n\n\n";
    return std::fputs(body.c_str(), header) >= 0;
}

} // namespace

bool ShaderProgram::createShaderString(std::string& output, const File& file)
{
    // Starts an empty chain for each top-level file. On false, output may hold part of the text.
    std::vector<std::string> openFiles;
    return preprocessFile(output, file, openFiles);
}

bool ShaderProgram::createHeader(const char* headerPath, const char* vertexPath, const char* fragmentPath,
                                 bool stageSuffixes)
{
    // Opening truncates an existing header at once, so its old content is gone even if a shader
    // then cannot be read.
    FILE* header = std::fopen(headerPath, "w+");
    if (!header)
        return false;
    bool written = true;
    if (vertexPath)
        written = writeHeaderConstant(header, vertexPath, stageSuffixes ? "Vert" : "", true);
    if (written && fragmentPath)
        written = writeHeaderConstant(header, fragmentPath, stageSuffixes ? "Frag" : "", false);
    // fclose stands first so that the file is closed even after a failed write; its result also
    // reveals errors in flushing the last data.
    return std::fclose(header) == 0 && written;
}

} // namespace zk
