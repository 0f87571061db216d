/*
 * Builds a scene that exercises video, UI, gaze and particles without any story content.
 * BuildTestScene asks EnsureTestClip for a clip, which MakeFrame draws and ffmpeg encodes once per
 * size, length and rate, and gives it to a VideoPlayer. When there is no clip, TestClipPlayer puts
 * the same drawn frames into the same sphere material, so the picture looks alike on both paths.
 * TestPanel then runs each frame on handles to the finished UI parts and turns game time and gaze
 * into fills, colours, log lines and clicks.
 */
#include "app/player/TestScene.h"

#include "engine/core/Log.h"
#include "engine/input/InputState.h"
#include "engine/media/VideoClip.h"
#include "engine/media/VideoPlayer.h"
#include "engine/render/Components.h"
#include "engine/render/UiOverlay.h"
#include "engine/render/View.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

// Passed to posix_spawnp so that the encoder inherits this process's environment.
extern char** environ;

namespace App
{

using namespace Engine;
namespace fs = std::filesystem;

namespace
{

// One colour in 8-bit limited-range form: for inputs from 0 to 1, luma runs from 16 to 235 and
// chroma from 16 to 240 around a neutral 128.
struct Yuv
{
    std::uint8_t Y, U, V;
};

Yuv FromRgb(float r, float g, float b)
{
    // These are the BT.709 weights, and the divisors below are 2 * (1 - 0.0722) and 2 * (1 -
    // 0.2126), which bring each colour difference to -0.5..0.5. White gives 235, 128, 128; the
    // orange (0.85, 0.45, 0.2) has luma 0.517 and gives 129, 90, 175.
    const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return {byte(16 + 219 * luma), byte(128 + 224 * (b - luma) / 1.8556f),
            byte(128 + 224 * (r - luma) / 1.5748f)};
}

// One frame of the test clip as YUV 4:2:0 planes in one block.
std::shared_ptr<std::uint8_t[]> MakeFrame(int width, int height, int index, int count)
{
    // The Y plane comes first, then U and V at a quarter of its size each. 256 x 128 needs 32768 +
    // 2 * 8192 = 49152 bytes, which is also the layout ffmpeg reads as yuv420p.
    const std::size_t sizeY = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t sizeC = sizeY / 4;
    std::shared_ptr<std::uint8_t[]> data(new std::uint8_t[sizeY + 2 * sizeC]);
    std::uint8_t* py = data.get();
    std::uint8_t* pu = py + sizeY;
    std::uint8_t* pv = pu + sizeC;
    // A colour per quarter: ahead warm orange, right teal, behind violet, left olive.
    const std::array<std::array<float, 3>, 4> quarters = {
        {{0.85f, 0.45f, 0.2f}, {0.15f, 0.6f, 0.6f}, {0.45f, 0.25f, 0.7f}, {0.5f, 0.55f, 0.15f}}};
    // The marker crosses the full width once per clip, so it moves on smoothly when the clip
    // loops. Frame 12 of 24 puts it at 0.5, straight ahead.
    const float markerU = static_cast<float>(index) / static_cast<float>(count);
    for (int y = 0; y < height; y += 2)
        for (int x = 0; x < width; x += 2)
        {
            // Adding 1 to the even coordinate gives the centre of the 2 x 2 block, where the
            // colour is sampled.
            const float u = (static_cast<float>(x) + 1.0f) / static_cast<float>(width);
            const float v = (static_cast<float>(y) + 1.0f) / static_cast<float>(height);
            const float yaw = (u - 0.5f) * 360.0f;
            // Adding 45 centres each quarter on its direction, and adding 360 keeps the value
            // positive. Yaw 0 gives 405 / 90 = 4.5, so 4 % 4 = 0 (ahead); 90 gives 5 % 4 = 1
            // (right); -90 gives 3 (left).
            const int quarter = static_cast<int>(std::floor((yaw + 45.0f + 360.0f) / 90.0f)) % 4;
            auto c = quarters[static_cast<std::size_t>(quarter)];
            // Darker towards the poles, a grid every 15 degrees, a bright moving marker on the horizon.
            const float shade = 0.35f + 0.65f * std::cos((v - 0.5f) * 3.14159f);
            // 24 columns over 360 degrees and 12 rows over 180 both make cells of 15 degrees. The
            // marker is tested before the grid below, so a grid line never cuts through it.
            const bool grid = std::fmod(u * 24.0f, 1.0f) < 0.03f || std::fmod(v * 12.0f, 1.0f) < 0.05f;
            const bool marker = std::abs(u - markerU) < 0.01f && std::abs(v - 0.5f) < 0.05f;
            Yuv p = marker ? FromRgb(1, 1, 1)
                    : grid ? FromRgb(0.1f, 0.1f, 0.1f)
                           : FromRgb(c[0] * shade, c[1] * shade, c[2] * shade);
            // The four luma samples of a block get the same value, matching the one chroma sample
            // they share, so no colour edge falls inside a block.
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                    py[static_cast<std::size_t>(y + dy) * static_cast<std::size_t>(width) +
                       static_cast<std::size_t>(x + dx)] = p.Y;
            // The chroma planes have half the width and half the height, so their index uses
            // halved coordinates and a halved row length.
            const std::size_t c2 = static_cast<std::size_t>(y / 2) * static_cast<std::size_t>(width / 2) +
                                   static_cast<std::size_t>(x / 2);
            pu[c2] = p.U;
            pv[c2] = p.V;
        }
    return data;
}

// Loops pre-made frames into the sphere's texture at the clip's rate, as a decoder would
// (one new version per clip frame, no conversion on the way).
class TestClipPlayer : public Core::Component
{
public:
    // Has to run before the first Update, which divides by the number of frames. All frames are
    // drawn here and kept in memory: 24 of 256 x 128 take about 1.2 MB.
    void Setup(std::shared_ptr<Core::Material> material, const TestSceneOptions& options)
    {
        _width = options.VideoWidth;
        _height = options.VideoHeight;
        // This path also runs after EnsureTestClip has refused the options, so a rate of zero or
        // below becomes 24 and a frame count below 1 becomes 1. That keeps the modulo in Update
        // from dividing by zero.
        _fps = options.VideoFps > 0.0 ? options.VideoFps : 24.0;
        const int frames = std::max(1, options.VideoFrames);
        for (int i = 0; i < frames; ++i)
            _frames.push_back(MakeFrame(_width, _height, i, frames));
        _texture = std::make_shared<Core::Texture>(_width, _height, Core::PixelFormat::Yuv420p);
        material->SetTexture("_MainTex", _texture);
        // Gives the material a picture before the first Update.
        Show(0);
    }

    void Update() override
    {
        _time += World().Clock().DeltaTime();
        // Summed steps of 1/24 s can end just short of a whole frame, and the small addition keeps
        // floor() from dropping to the frame before. At 1.25 s and 24 fps the result is 30, which
        // loops to frame 6 of 24.
        const auto frame = static_cast<std::size_t>(std::floor(_time * _fps + 1e-6)) % _frames.size();
        // A world that steps faster than the clip leaves the texture alone until the frame really
        // changes.
        if (frame != _shown)
            Show(frame);
    }

private:
    void Show(std::size_t index)
    {
        // The planes are pointers into one shared block, so its owner is handed over along with
        // them. The index goes in as the content tag, which tells a reader which clip frame is
        // showing.
        const auto& data = _frames[index];
        const std::size_t sizeY = static_cast<std::size_t>(_width) * static_cast<std::size_t>(_height);
        std::array<Core::TexturePlane, 3> planes{};
        planes[0] = {_width, _height, _width, data.get()};
        planes[1] = {_width / 2, _height / 2, _width / 2, data.get() + sizeY};
        planes[2] = {_width / 2, _height / 2, _width / 2, data.get() + sizeY + sizeY / 4};
        _texture->SetPixels(std::shared_ptr<const void>(data, data.get()), planes, _width, _height,
                            Core::PixelFormat::Yuv420p, static_cast<std::int64_t>(index));
        _shown = index;
    }

    int _width = 0, _height = 0;
    double _fps = 24.0;
    std::vector<std::shared_ptr<std::uint8_t[]>> _frames;
    std::shared_ptr<Core::Texture> _texture;
    // The largest value matches no frame index, so it stands for nothing shown yet.
    std::size_t _shown = ~std::size_t{0};
    double _time = 0.0;
};

// The panel's behaviour: the ring and bar fill with game time, the button lights up while
// the gaze rests on it (and a touch or click then presses it), and the gaze cursor sits
// 1.5 m along the gaze, facing the viewer.
class TestPanel : public Core::Component
{
public:
    // Filled in by BuildTestScene after the parts exist. They are handles, and Update checks each
    // one before use, so a part that is missing or destroyed is skipped.
    Core::Handle<Ui::Image> Ring, Bar, ButtonImage, CursorImage;
    Core::Handle<Ui::Text> ButtonLabel;
    Core::Handle<Ui::Button> Button;
    Core::Handle<Core::GameObject> Cursor;

    void Update() override
    {
        // The fills sweep once every four seconds of game time.
        const float fill = static_cast<float>(std::fmod(World().Clock().Time(), 4.0) / 4.0);
        // The fill starts over at every multiple of four seconds: at 5 s it is 0.25.
        if (Ring)
            Ring->SetFillAmount(fill);
        if (Bar)
            Bar->SetFillAmount(fill);

        // Without head tracking nothing counts as gazed at, and the cursor is hidden further down.
        const Render::HeadTracking* tracking = World().FindService<Render::HeadTracking>();
        const bool wasHighlighted = _highlighted;
        _highlighted = tracking && Gazed(tracking->GazeRay(World()));
        // The log line, colours and label change on a transition alone, so resting the gaze on the
        // button for many frames logs one line.
        if (_highlighted != wasHighlighted)
        {
            Core::Log::Info(_highlighted ? "Test button highlighted" : "Test button normal");
            if (ButtonImage)
                ButtonImage->SetColor(_highlighted ? Core::Color{0.95f, 0.8f, 0.25f, 1}
                                                   : Core::Color{0.25f, 0.35f, 0.6f, 1});
            if (ButtonLabel)
                ButtonLabel->SetText(_highlighted ? "Áno — vybrané" : "Pozri sem");
            if (CursorImage)
                CursorImage->SetColor(_highlighted ? Core::Color{1, 0.85f, 0.3f, 1} : Core::Color::White());
        }
        if (Button)
            Button->SetHighlighted(_highlighted);
        const auto* input = World().FindService<Input::InputState>();
        // Uses the highlight worked out above in this same frame, so a press counts where the
        // viewer is looking now, not where the pointer is.
        if (_highlighted && Button && input && input->GetMouseButtonDown(0))
            Button->Click();

        if (Core::GameObject* cursor = Cursor.Get())
        {
            const Render::Camera* camera = Render::HeadTracking::MainCamera(World());
            // The cursor needs a gaze ray for its place and a camera for its rotation, so it is
            // hidden when either is missing.
            cursor->SetActive(tracking && camera);
            if (tracking && camera)
            {
                const Render::Ray gaze = tracking->GazeRay(World());
                // 1.5 m is nearer than the panel at 2.5 m, so the dot floats in front of the panel
                // instead of inside it.
                cursor->Transform().SetPosition(gaze.Origin + gaze.Direction * 1.5f);
                cursor->Transform().SetRotation(tracking->ViewRotation(*camera));
            }
        }
    }

private:
    // The button's plane is its rect's plane: hit test in its local units.
    bool Gazed(const Render::Ray& gaze) const
    {
        // A handle that points to nothing, or a button without a rect, counts as not gazed at.
        const Ui::Button* button = Button.Get();
        const auto* rect = button ? button->GetComponent<Ui::RectTransform>() : nullptr;
        if (!rect)
            return false;
        // In the rect's local space its plane is z = 0 and tilt and scale are already undone. The
        // origin has w = 1 so that it is moved, the direction w = 0 so that it is turned and
        // scaled only.
        const glm::mat4 toLocal = rect->Transform().WorldToLocal();
        const glm::vec3 o = glm::vec3(toLocal * glm::vec4(gaze.Origin, 1));
        const glm::vec3 d = glm::vec3(toLocal * glm::vec4(gaze.Direction, 0));
        // A ray that runs along the plane would divide by almost zero on the next line.
        if (std::abs(d.z) < 1e-6f)
            return false;
        // Solves o.z + t * d.z = 0. For an upright rect 2.5 m straight ahead in 1.8 mm units, o.z
        // is about -1389 and d.z about 556, so t is 2.5. Origin and direction are scaled alike, so
        // t still counts world metres; a negative t would mean the rect is behind the viewer.
        const float t = -o.z / d.z;
        return t > 0 && rect->GetRect().Contains(glm::vec2(o + d * t));
    }

    bool _highlighted = false;
};

// A per-user folder in the temp directory: made with 0700, and used only when it is a real
// folder this user owns, so another account cannot plant the clip we play.
fs::path DefaultClipFolder(std::string& error)
{
    const fs::path folder = fs::temp_directory_path() / ("storyplayer-" + std::to_string(::getuid()));
    // A folder that already exists is no error here, since the check further down decides whether
    // it can be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    {
        error = "cannot create " + folder.string() + ": " + std::strerror(errno);
        return {};
    }
    struct stat info
    {
    };
    // lstat looks at the entry itself, so a symbolic link is refused even when it points to a
    // folder.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    {
        error = folder.string() + " is not a folder of this user";
        return {};
    }
    return folder;
}

// Runs a program without a shell (no quoting of paths); its output goes to `logFile`.
int RunProgram(const std::vector<std::string>& arguments, const fs::path& logFile, std::string& error)
{
    // The pointers borrow the characters of `arguments`, which outlives the spawn call. The cast
    // is there because the spawn functions take non-const pointers, and the list must end in a
    // null pointer.
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads from /dev/null, so the program cannot wait for the terminal. The
    // actions run in the order they are added: output 1 must be open on the log before 2 is made a
    // copy of it, or errors would go elsewhere.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // The p variant looks the name up in PATH. Failure comes back as the return value, not in
    // errno, which is why strerror gets `spawned`.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        error = arguments[0] + ": " + std::strerror(spawned);
        return -1;
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means waiting again.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
        {
            error = arguments[0] + ": " + std::strerror(errno);
            return -1;
        }
    // Some systems report a failed exec as a child that exits with 127, so that code also counts
    // as not found. Other non-zero codes leave `error` untouched, and the caller writes the
    // message from the log.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        error = arguments[0] + " was not found";
    // A program ended by a signal has no exit code and gives -1, so 0 means a normal, successful
    // end.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives an empty string when the file is missing or empty.
std::string FirstLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

// Returns the path of a finished clip, or an empty path with the reason in `error`. Callers test
// the path, since no exception is meant to report a clip that could not be made.
fs::path EnsureTestClip(const TestSceneOptions& options, std::string& error)
{
    // 4:2:0 chroma covers 2 x 2 pixels, hence the even sizes. Writing the rate test as !(x > 0)
    // also refuses NaN, which x <= 0 would let through.
    if (options.VideoWidth < 16 || options.VideoHeight < 16 || options.VideoWidth % 2 ||
        options.VideoHeight % 2 || options.VideoFrames < 1 || !(options.VideoFps > 0.0))
    {
        error = "the clip size, frame count and rate must be even sizes of 16 or more, 1 or more frames, a "
                "rate above 0";
        return {};
    }
    fs::path folder = options.ClipFolder;
    if (folder.empty())
        folder = DefaultClipFolder(error);
    if (folder.empty())
        return {};
    std::error_code ec;
    // A failure is not reported here: it shows when the raw file cannot be opened below, and the
    // error names that path.
    fs::create_directories(folder, ec);
    char name[96];
    // The name is the key for reuse: 256 x 128 with 24 frames at 24 fps becomes
    // test-clip-v2-256x128-24f-24.mp4. A change to the drawing or the encoder settings does not
    // alter it, so files made earlier keep being used until the name's version part changes.
    std::snprintf(name, sizeof name, "test-clip-v2-%dx%d-%df-%g.mp4", options.VideoWidth, options.VideoHeight,
                  options.VideoFrames, options.VideoFps);
    const fs::path clip = folder / name;
    if (fs::is_regular_file(clip, ec) && fs::file_size(clip, ec) > 0)
        return clip;

    // The frames go to a raw file first (no pipe, so a failing encoder cannot stop us on SIGPIPE).
    const std::string tag = ".part-" + std::to_string(::getpid());
    // The process id in the working names keeps two runs that make the same clip at once from
    // writing into each other's files.
    const fs::path raw = clip.string() + tag + ".yuv";
    const fs::path encoded = clip.string() + tag;
    const fs::path log = clip.string() + tag + ".log";
    {
        // The block closes the stream, and so flushes it, before the encoder opens the file.
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        // A frame is width * height luma bytes and half as many chroma bytes: 256 * 128 * 3 / 2 =
        // 49152, the size MakeFrame allocates for it.
        const std::size_t bytes = static_cast<std::size_t>(options.VideoWidth) *
                                  static_cast<std::size_t>(options.VideoHeight) * 3 / 2;
        for (int i = 0; i < options.VideoFrames && out; ++i)
            out.write(reinterpret_cast<const char*>(
                          MakeFrame(options.VideoWidth, options.VideoHeight, i, options.VideoFrames).get()),
                      static_cast<std::streamsize>(bytes));
        if (!out)
        {
            error = "cannot write " + raw.string();
            fs::remove(raw, ec);
            return {};
        }
    }
    char size[32], rate[32], gop[32];
    std::snprintf(size, sizeof size, "%dx%d", options.VideoWidth, options.VideoHeight);
    std::snprintf(rate, sizeof rate, "%g", options.VideoFps);
    // One key frame per second of video: 24 for 24 fps, and at least 1 for rates that round to
    // zero.
    std::snprintf(gop, sizeof gop, "%d", std::max(1, static_cast<int>(std::lround(options.VideoFps))));
    // The raw file has no header, so format, pixel layout, size and rate must stand before -i,
    // where they describe the input. The later -pix_fmt is for the output, and -f mp4 is needed
    // because the working name does not end in .mp4.
    const int code = RunProgram(
        {options.Ffmpeg, "-hide_banner", "-loglevel", "error",   "-nostdin", "-y",       "-f",
         "rawvideo",     "-pix_fmt",     "yuv420p",   "-s",      size,       "-r",       rate,
         "-i",           raw.string(),   "-c:v",      "libx264", "-preset",  "veryfast", "-pix_fmt",
         "yuv420p",      "-g",           gop,         "-an",     "-f",       "mp4",      encoded.string()},
        log, error);
    // The raw frames are large and not needed again, whether the encoder succeeded or not.
    fs::remove(raw, ec);
    if (code != 0)
    {
        // A message from RunProgram says why the program did not start and is kept. Otherwise the
        // exit code and the log's first line are used, so the log has to be read before it is
        // removed.
        if (error.empty())
            error = options.Ffmpeg + " failed (exit " + std::to_string(code) + "): " + FirstLine(log);
        fs::remove(encoded, ec);
        fs::remove(log, ec);
        return {};
    }
    fs::remove(log, ec);
    // Both names are in the same folder, so the clip appears under its final name in one step and
    // complete. The reuse check above relies on that.
    fs::rename(encoded, clip, ec);
    if (ec)
    {
        // The message is built before the clean-up, because the remove call overwrites `ec`.
        error = "cannot move the clip into " + clip.string() + ": " + ec.message();
        fs::remove(encoded, ec);
        return {};
    }
    Core::Log::Info("Test clip made: " + clip.string());
    return clip;
}

Core::Scene& BuildTestScene(Core::World& world, Render::Renderer& renderer, const TestSceneOptions& options)
{
    // The drawing is installed once per world, so a second scene in the same world, or a caller
    // that has set it up already, does not get it twice.
    if (!world.FindService<Render::UiOverlaySource>())
        Render::InstallUiDrawing(world, renderer);

    Core::Scene& scene = world.CreateScene("TestScene");
    scene.CreateObject("Player").AddComponent<Render::Camera>();

    auto& sphereObject = scene.CreateObject("VideoSphere");
    auto& sphere = sphereObject.AddComponent<Render::VideoSphere>();
    fs::path clip;
    if (options.Decode)
    {
        std::string error;
        clip = EnsureTestClip(options, error);
        // Logged as information, not as an error, since the scene still shows the same frames by
        // the other path.
        if (clip.empty())
            Core::Log::Info("No test clip (" + error +
                            "): the test scene shows its frames without the decoder");
    }
    if (!clip.empty())
    {
        auto& player = sphereObject.AddComponent<Media::VideoPlayer>();
        // Both callbacks are attached before the clip is set and played, so an early result or
        // error is not missed.
        player.PrepareCompleted.Subscribe(
            [path = clip](Media::VideoPlayer& p)
            {
                Core::Log::Info("Test clip playing: " + path.string() + " (" +
                                std::to_string(p.Info().Width) + "x" + std::to_string(p.Info().Height) +
                                ", decoded)");
            });
        player.ErrorReceived.Subscribe([](Media::VideoPlayer&, const std::string& message)
                                       { Core::Log::Error("Test clip failed: " + message); });
        player.SetAudioOutputMode(Media::VideoAudioOutputMode::None);
        // The same material that TestClipPlayer is given in the other branch, so whoever looks at
        // the sphere's texture need not know which path is running.
        player.SetTargetMaterial(sphere.Material());
        player.SetLooping(true);
        player.SetClip(Media::VideoClip::FromFile(clip.string()));
        player.Play();
    }
    else
        sphereObject.AddComponent<TestClipPlayer>().Setup(sphere.Material(), options);

    // The panel: 1040 x 520 canvas units of 1.8 mm (about 1.9 m wide), 2.5 m ahead, a little
    // below the eyes and tilted up toward them.
    auto& panel = scene.CreateObject("Panel");
    // Children of the panel are laid out in canvas units and the scale turns them into metres:
    // 1040 * 0.0018 is 1.87 m wide and 520 * 0.0018 is 0.94 m high.
    panel.Transform().SetLocalPosition({0.0f, -0.45f, 2.5f});
    panel.Transform().SetLocalEulerAngles({-8.0f, 0.0f, 0.0f});
    panel.Transform().SetLocalScale(glm::vec3(0.0018f));
    panel.AddComponent<Ui::RectTransform>().SetSizeDelta({1040, 520});
    panel.AddComponent<Ui::Canvas>();
    // A rect centred `centre` canvas units from the panel's centre.
    auto element = [&scene](Core::GameObject& parent, const char* name, glm::vec2 centre,
                            glm::vec2 size) -> Core::GameObject&
    {
        auto& go = scene.CreateObject(name, &parent);
        auto& rect = go.AddComponent<Ui::RectTransform>();
        rect.SetSizeDelta(size);
        rect.SetAnchoredPosition(centre);
        return go;
    };
    auto image = [](Core::GameObject& go, Core::Color colour) -> Ui::Image&
    {
        auto& i = go.AddComponent<Ui::Image>();
        i.SetColor(colour);
        return i;
    };
    auto text = [](Core::GameObject& go, const char* s, float size) -> Ui::Text&
    {
        auto& t = go.AddComponent<Ui::Text>();
        t.SetText(s);
        t.SetFontSize(size);
        t.SetAlignment(Ui::HorizontalAlignment::Center, Ui::VerticalAlignment::Middle);
        t.SetColor(Core::Color::White());
        return t;
    };
    image(element(panel, "Background", {0, 0}, {1040, 520}), {0.05f, 0.06f, 0.1f, 0.78f});
    text(element(panel, "Title", {0, 150}, {980, 180}),
         "Vitajte v príbehu!\nČo ďalej? Ľúbiť, žiť, ťahať ôsmy kôň.", 46);
    text(element(panel, "Letters", {0, 25}, {980, 70}), "ľ š č ť ž ý á í é ô ň ú ä", 40);
    // A countdown ring: the track, then the filled part; and a bar.
    image(element(panel, "RingTrack", {-360, -130}, {200, 200}), {1, 1, 1, 0.15f});
    // Same centre and size as the track, so the filled part covers exactly the faint ring under
    // it.
    auto& ring = image(element(panel, "Ring", {-360, -130}, {200, 200}), {0.98f, 0.75f, 0.2f, 1});
    ring.SetFillMethod(Ui::FillMethod::Radial360);
    ring.SetFillOrigin(2);
    ring.SetFillAmount(0.0f);
    // Spans -200 to 460 across, clear of the ring, whose right edge is at -260.
    auto& bar = image(element(panel, "Bar", {130, -130}, {660, 40}), {0.3f, 0.8f, 0.4f, 1});
    bar.SetFillMethod(Ui::FillMethod::Horizontal);
    bar.SetFillAmount(0.0f);
    // Its lower edge is at -240, just inside the panel's edge at -260. The panel's gaze test uses
    // this rect, so moving or resizing the button also moves the place to look at, including the
    // 18 degrees in the gaze test.
    auto& buttonObject = element(panel, "Button", {0, -205}, {400, 70});
    auto& buttonImage = image(buttonObject, {0.25f, 0.35f, 0.6f, 1});
    auto& button = buttonObject.AddComponent<Ui::Button>();
    // The button's own highlight colour is set to white below because TestPanel already recolours
    // this same image.
    button.SetTargetGraphic(&buttonImage);
    Ui::ColorBlock colours; // the panel shows the gaze by colour; no extra tint
    colours.Highlighted = Core::Color::White();
    button.SetColors(colours);
    button.OnClick.Subscribe([] { Core::Log::Info("Test button clicked"); });
    auto& labelObject = scene.CreateObject("Label", &buttonObject);
    auto& labelRect = labelObject.AddComponent<Ui::RectTransform>();
    // Anchors at opposite corners with no extra size stretch the label over the whole button, so
    // it follows when the button's size changes.
    labelRect.SetAnchors({0, 0}, {1, 1});
    labelRect.SetSizeDelta({0, 0});
    auto& label = text(labelObject, "Pozri sem", 34);

    // The gaze cursor: a 16-unit dot of 1 mm units, its own small canvas.
    auto& cursor = scene.CreateObject("GazeCursor");
    cursor.Transform().SetLocalScale(glm::vec3(0.001f));
    cursor.AddComponent<Ui::RectTransform>().SetSizeDelta({16, 16});
    cursor.AddComponent<Ui::Canvas>().SetSortingOrder(100); // over the panel it rests on
    auto& dot = image(element(cursor, "Dot", {0, 0}, {16, 16}), Core::Color::White());
    dot.SetFillMethod(Ui::FillMethod::Radial360);
    dot.SetFillAmount(1.0f);

    // Added after the parts are made, because the handles below need them to exist.
    auto& behaviour = panel.AddComponent<TestPanel>();
    behaviour.Ring = ring.HandleTo(&ring);
    behaviour.Bar = bar.HandleTo(&bar);
    behaviour.ButtonImage = buttonImage.HandleTo(&buttonImage);
    behaviour.ButtonLabel = label.HandleTo(&label);
    behaviour.Button = button.HandleTo(&button);
    behaviour.CursorImage = dot.HandleTo(&dot);
    behaviour.Cursor = cursor.SelfHandle();

    // Off to the right and slightly nearer than the panel, so particles are drawn in the same view
    // as video and UI.
    auto& sparks = scene.CreateObject("Sparks");
    sparks.Transform().SetLocalPosition({0.9f, 0.1f, 2.2f});
    auto& effect = sparks.AddComponent<Render::ParticleEffect>();
    effect.SetColor({1.0f, 0.8f, 0.4f, 0.8f});
    effect.SetRate(40);
    effect.Play();
    Core::Log::Info("Test scene loaded");
    // The world owns the scene, so the reference is valid until the caller unloads it.
    return scene;
}

} // namespace App
