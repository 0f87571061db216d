#pragma once
// A video file to play. For now a path; the content system will hand clips out by reference.
#include <memory>
#include <string>

namespace Engine::Media
{

class VideoClip
{
public:
    explicit VideoClip(std::string path);
    static std::shared_ptr<VideoClip> FromFile(std::string path)
    {
        return std::make_shared<VideoClip>(std::move(path));
    }

    const std::string& Path() const { return _path; }
    // The file name without folder and extension.
    const std::string& Name() const { return _name; }

private:
    std::string _path;
    std::string _name;
};

} // namespace Engine::Media
