/*
 * Turns GL's silent error reporting into exceptions and wraps a linked program in an object that
 * owns it. The ShaderProgram constructor compiles both stages, links them and frees the stages
 * again, and on a failure deletes what it made before it throws. Every call needs a current GL
 * context, the destructor's included.
 */
#include "engine/render/Gl.h"

#include "engine/core/Errors.h"

#include <utility>
#include <vector>

namespace Engine::Render
{

void CheckGl(std::string_view where)
{
    // GL records errors until asked, so the one read here may come from any call since the last
    // check, not just the latest.
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        throw Core::InvalidOperationException("GL error " + std::to_string(error) + " in " +
                                              std::string(where));
}

namespace
{
GLuint Compile(std::string_view name, GLenum type, const std::string& source)
{
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        GLint length = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // At least one zeroed byte, so log.data() is a terminated string even when the driver has
        // no log.
        std::vector<char> log(static_cast<std::size_t>(length > 1 ? length : 1));
        glGetShaderInfoLog(shader, length, nullptr, log.data());
        glDeleteShader(shader);
        throw Core::InvalidOperationException("Shader " + std::string(name) +
                                              " does not compile: " + log.data());
    }
    return shader;
}
} // namespace

ShaderProgram::ShaderProgram(std::string_view name, const std::string& vertexSource,
                             const std::string& fragmentSource)
{
    GLuint vs = Compile(name, GL_VERTEX_SHADER, vertexSource);
    GLuint fs = 0;
    try
    {
        fs = Compile(name, GL_FRAGMENT_SHADER, fragmentSource);
    }
    catch (...)
    {
        glDeleteShader(vs);
        throw;
    }
    _id = glCreateProgram();
    glAttachShader(_id, vs);
    glAttachShader(_id, fs);
    glLinkProgram(_id);
    // An attached shader is only marked here; GL frees it together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(_id, GL_LINK_STATUS, &ok);
    if (!ok)
    {
        GLint length = 0;
        glGetProgramiv(_id, GL_INFO_LOG_LENGTH, &length);
        std::vector<char> log(static_cast<std::size_t>(length > 1 ? length : 1));
        glGetProgramInfoLog(_id, length, nullptr, log.data());
        // The destructor does not run when a constructor throws, so the program is deleted here.
        glDeleteProgram(_id);
        _id = 0;
        throw Core::InvalidOperationException("Shader " + std::string(name) +
                                              " does not link: " + log.data());
    }
}

ShaderProgram::~ShaderProgram()
{
    if (_id)
        glDeleteProgram(_id);
}

ShaderProgram::ShaderProgram(ShaderProgram&& other) noexcept
    : _id(std::exchange(other._id, 0)), _uniforms(std::move(other._uniforms))
{
    // The source is left with id 0 and no cached locations, so its destructor deletes nothing.
    other._uniforms.clear();
}

GLint ShaderProgram::Uniform(const char* name) const
{
    for (const auto& [known, location] : _uniforms)
        if (known == name)
            return location;
    // A result of -1 is cached too: glUniform calls ignore that location, so callers may set a
    // uniform the program lacks.
    const GLint location = _id ? glGetUniformLocation(_id, name) : -1;
    _uniforms.emplace_back(name, location);
    return location;
}

ShaderProgram& ShaderProgram::operator=(ShaderProgram&& other) noexcept
{
    if (this != &other)
    {
        if (_id)
            glDeleteProgram(_id);
        _id = std::exchange(other._id, 0);
        _uniforms = std::move(other._uniforms);
        other._uniforms.clear();
    }
    return *this;
}

} // namespace Engine::Render
