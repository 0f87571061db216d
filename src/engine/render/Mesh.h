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
    // The built-in mesh of that name, or null: "Sphere", "Quad", "Cube", and "VideoSphere", a
    // sphere of 16 x 8 that the video is drawn on. The video shader finds each fragment's
    // place in the picture from its direction, so that mesh has only to surround the eye;
    // every triangle more is work for the vertex stage and the binning of both eyes (the 64 x
    // 32 sphere cost a software GL a tenth of a headset frame).
    static std::shared_ptr<const Mesh> Builtin(std::string_view name);
};

} // namespace Engine::Render
