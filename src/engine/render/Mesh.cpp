/*
 * Builds the sphere, quad and cube as vertex lists with triangle indices, and hands out shared
 * copies by name. Positions and Uvs are filled in step, so one index serves both. Builtin is the
 * lookup over the generators, and its meshes are const because every caller shares them.
 */
#include "engine/render/Mesh.h"

#include "engine/render/Equirect.h"

#include <cmath>

namespace Engine::Render
{

// Both counts must be at least 1, since they are divisors. The inclusive loops make (segments + 1)
// * (rings + 1) vertices: 16 by 8 gives 17 * 9 = 153. The extra column repeats the direction of
// yaw -180 at yaw 180, so the seam can carry separate texture coordinates.
std::shared_ptr<const Mesh> Mesh::Sphere(int segments, int rings)
{
    auto mesh = std::make_shared<Mesh>();
    for (int r = 0; r <= rings; ++r)
    {
        float pitch = -90.0f + 180.0f * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s <= segments; ++s)
        {
            float yaw = -180.0f + 360.0f * static_cast<float>(s) / static_cast<float>(segments);
            mesh->Positions.push_back(DirectionFromYawPitch(yaw, pitch));
            mesh->Uvs.push_back(EquirectUv(yaw, pitch));
        }
    }
    const auto stride = static_cast<std::uint32_t>(segments + 1);
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
        {
            // With 16 segments the stride is 17, so r = 1, s = 2 gives a = 19 and b = 36, and the
            // triangles 19, 36, 20 and 20, 36, 37.
            std::uint32_t a = static_cast<std::uint32_t>(r) * stride + static_cast<std::uint32_t>(s);
            std::uint32_t b = a + stride;
            mesh->Indices.insert(mesh->Indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    return mesh;
}

std::shared_ptr<const Mesh> Mesh::Quad()
{
    auto mesh = std::make_shared<Mesh>();
    mesh->Positions = {{-0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {-0.5f, -0.5f, 0.0f}};
    mesh->Uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    mesh->Indices = {0, 1, 2, 0, 2, 3};
    return mesh;
}

std::shared_ptr<const Mesh> Mesh::Cube()
{
    auto mesh = std::make_shared<Mesh>();
    const glm::vec3 normals[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const glm::vec3& n : normals)
    {
        // The helper axis must not be parallel to the normal, or the cross product is zero and the
        // face collapses. As u cross v equals n, the corners below run counter-clockwise seen from
        // outside.
        glm::vec3 u = std::abs(n.y) > 0.5f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
        glm::vec3 v = glm::cross(n, u);
        // Taken before the insert, so it points at this face's own four corners; faces share none,
        // giving 24 vertices in all.
        auto base = static_cast<std::uint32_t>(mesh->Positions.size());
        glm::vec3 c = n * 0.5f;
        mesh->Positions.insert(mesh->Positions.end(), {c - u * 0.5f - v * 0.5f, c + u * 0.5f - v * 0.5f,
                                                       c + u * 0.5f + v * 0.5f, c - u * 0.5f + v * 0.5f});
        mesh->Uvs.insert(mesh->Uvs.end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
        mesh->Indices.insert(mesh->Indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return mesh;
}

std::shared_ptr<const Mesh> Mesh::Builtin(std::string_view name)
{
    // All four are built once, on the first call for any name. Later calls return the same
    // objects, so a cache keyed by mesh object keeps matching.
    static const auto sphere = Sphere();
    static const auto videoSphere = Sphere(16, 8);
    static const auto quad = Quad();
    static const auto cube = Cube();
    if (name == "Sphere")
        return sphere;
    if (name == "VideoSphere")
        return videoSphere;
    if (name == "Quad")
        return quad;
    if (name == "Cube")
        return cube;
    return nullptr;
}

} // namespace Engine::Render
