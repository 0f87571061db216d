#pragma once
// Meshes as CPU data: positions, texture coordinates and triangle indices. The renderer
// uploads each once, keyed by the mesh object.
#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace Engine::Render
{

struct Mesh
{
    std::vector<glm::vec3> Positions;
    std::vector<glm::vec2> Uvs;
    std::vector<std::uint32_t> Indices;

    // A UV sphere of radius 1; uv follow the equirectangular mapping (see Equirect.h).
    static std::shared_ptr<const Mesh> Sphere(int segments = 64, int rings = 32);
    // 1 x 1 in the XY plane centred on the origin; uv (0,0) at the top-left corner.
    static std::shared_ptr<const Mesh> Quad();
    static std::shared_ptr<const Mesh> Cube();
    // The built-in mesh of that name, or null.
    static std::shared_ptr<const Mesh> Builtin(std::string_view name);
};

} // namespace Engine::Render
