#pragma once
// The one place the renderer includes OpenGL. Only OpenGL ES 3.0 calls and `#version 300 es`
// shaders are used, so the same code runs on a phone; libepoxy resolves the entry points for
// whatever context is current (EGL offscreen, an SDL window).
#include <epoxy/gl.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // The uniform's location, asked of the driver once per name: a frame sets a few dozen
    // uniforms, and the driver's lookup is a string search each time. The locations belong to
    // the linked program, so they move with it and a program moved in brings its own.
    GLint Uniform(const char* name) const;
    void Use() const { glUseProgram(_id); }

private:
    GLuint _id = 0;
    mutable std::vector<std::pair<std::string, GLint>> _uniforms;
};

} // namespace Engine::Render
