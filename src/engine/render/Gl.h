#pragma once
// The one place the renderer includes OpenGL. Only OpenGL ES 3.0 calls and `#version 300 es`
// shaders are used, so the same code runs on a phone; libepoxy resolves the entry points for
// whatever context is current (EGL offscreen, an SDL window).
#include <epoxy/gl.h>

#include <string>
#include <string_view>

namespace Engine::Render
{

// Throws InvalidOperationException naming `where` when GL reports an error.
void CheckGl(std::string_view where);

class ShaderProgram
{
public:
    ShaderProgram() = default;
    // Compiles and links; a compile or link error throws with the driver's log.
    ShaderProgram(std::string_view name, const std::string& vertexSource, const std::string& fragmentSource);
    ~ShaderProgram();
    ShaderProgram(ShaderProgram&& other) noexcept;
    ShaderProgram& operator=(ShaderProgram&& other) noexcept;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    GLuint Id() const { return _id; }
    GLint Uniform(const char* name) const { return glGetUniformLocation(_id, name); }
    void Use() const { glUseProgram(_id); }

private:
    GLuint _id = 0;
};

} // namespace Engine::Render
