#pragma once
// PNG files of frames (libpng). Rows are top row first, RGBA8.
#include "engine/render/Renderer.h"

#include <filesystem>
#include <optional>

namespace Engine::Render
{

// Writes atomically (a temporary file renamed into place); false when it cannot.
bool WritePng(const std::filesystem::path& path, const Image& image);
// For tests and tools; nullopt when the file is missing or not a PNG.
std::optional<Image> ReadPng(const std::filesystem::path& path);

} // namespace Engine::Render
