// The program at rest and playing, beside JUCE's own pattern of an OpenGL component that repaints
// continuously (an OpenGLAppComponent), on the same X display in the same run:
//   - idle: CPU per wall second over 20 s of the real program (temporary HOME) showing its still
//     window, and of a process showing the peer's 1280 x 720 component;
//   - playing: frames per second of the render manager while its picture runs (a picture that
//     changes every frame, as a playing clip's does) and of the peer, over 10 s each, with the
//     display's refresh rate (XRandR's mode, 60 Hz when it reports none) beside them.
// Needs DISPLAY (the test script's Xvfb: Xvfb -screen 0 1920x1080x24 +extension GLX).

#include "bench/BenchArgs.h"
#include "tarnel/shell/render/TNFramePacer.h"
#include "tarnel/shell/render/TNRenderManager.h"

#include "core/ZKZenkit.h"
#include "gfx/renderer/ZKContext.h"
#include "gfx/renderer/ZKContextManager.h"
#include "gfx/rendertarget/ZKGfxFunctions.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
// JUCE's GLX context never frees the visual glXGetVisualFromFBConfig gives it, once per
// attachment; the leak is JUCE's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:juce::OpenGLContext::Attachment::attach\nleak:juce::OpenGLContext::CachedImage::CachedImage\n";
}
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// User and system CPU seconds of a process, all its threads, from /proc.
double cpuSecondsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
    {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double ownCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

pid_t spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
    {
        const std::string entry(*e);
        bool replaced = false;
        for (const std::string& given : extraEnv)
            replaced = replaced || entry.compare(0, given.find('=') + 1, given.substr(0, given.find('=') + 1)) == 0;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits until the file holds the text (or the deadline); the process must still run.
bool waitForText(const std::string& path, const std::string& text, pid_t pid, std::chrono::seconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end)
    {
        std::ifstream in(path);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (all.find(text) != std::string::npos)
            return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

struct Idle
{
    double cpuPerSecond = -1.0;
};

// CPU per wall second of a running process over `seconds`, after it has settled for 3 s.
Idle measureIdle(pid_t pid, int seconds)
{
    std::this_thread::sleep_for(3s);
    const double before = cpuSecondsOf(pid);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double after = cpuSecondsOf(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    Idle idle;
    if (before >= 0.0 && after >= 0.0)
        idle.cpuPerSecond = (after - before) / wall;
    return idle;
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    const auto end = Clock::now() + 30s;
    while (Clock::now() < end)
    {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

// JUCE's own pattern: an OpenGLAppComponent repaints continuously; its picture changes every
// frame, as a playing clip's would.
class Peer : public juce::OpenGLAppComponent
{
public:
    Peer() { setSize(1280, 720); }
    ~Peer() override { shutdownOpenGL(); }
    void initialise() override {}
    void shutdown() override {}
    void render() override
    {
        const float v = float(frames.fetch_add(1) % 60) / 60.0f;
        juce::OpenGLHelpers::clear(juce::Colour::fromFloatRGBA(v, 0.3f, 1.0f - v, 1.0f));
    }
    void paint(juce::Graphics&) override {}
    std::atomic<uint64_t> frames{ 0 };
};

struct Playing
{
    double fps = 0.0;
    double cores = 0.0;
};

template <class Frames>
Playing measurePlaying(Frames frames, int seconds)
{
    // Settle, then count.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(2000);
    const uint64_t first = frames();
    const double cpu = ownCpuSeconds();
    const auto start = Clock::now();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(seconds * 1000);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    Playing p;
    p.fps = double(frames() - first) / wall;
    p.cores = (ownCpuSeconds() - cpu) / wall;
    return p;
}

// The peer alone in a process of its own, until ended: its idle figure.
int runPeerWindow()
{
    juce::ScopedJuceInitialiser_GUI gui;
    XSetErrorHandler(ignoreXError);
    Peer peer;
    peer.setVisible(true);
    peer.addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
    peer.setTopLeftPosition(320, 180);
    std::atomic<bool> done{ false };
    struct sigaction action {};
    static std::atomic<bool>* flag = &done;
    action.sa_handler = [](int) { flag->store(true); };
    sigaction(SIGTERM, &action, nullptr);
    while (!done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    peer.removeFromDesktop();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Each figure as it comes, whatever ends the process afterwards.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool peerWindow = false;
    int idleSeconds = 20, playSeconds = 10;
    zk::bench::Args args(argc, argv, "[--idle-seconds N] [--play-seconds N]");
    while (args.next())
        if (args.is("--peer-window"))
            peerWindow = true;
        else if (args.is("--idle-seconds"))
            idleSeconds = int(args.integer(2, 3600));
        else if (args.is("--play-seconds"))
            playSeconds = int(args.integer(2, 3600));
        else
            args.unknown();
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
    {
        std::printf("bench_app_idle: needs an X display with GLX (DISPLAY is not set)\n");
        return 0;
    }
    if (peerWindow)
        return runPeerWindow();

    const double refresh = tarnel::displayRefreshRate();
    const double rate = refresh > 0.0 ? refresh : 60.0;
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("display %s: %.2f Hz%s, %u cores\n", display, rate, refresh > 0.0 ? " (XRandR)" : " (none reported: 60)", cores);

    // Idle: the real program, then the peer's process, one after the other on the same display.
    char home[] = "/tmp/bench-app-idle-XXXXXX";
    if (!mkdtemp(home))
        return 1;
    const std::string h = home;
    const std::vector<std::string> env{ "HOME=" + h, "XDG_DATA_HOME=" + h + "/data", "XDG_CONFIG_HOME=" + h + "/config",
                                        "XDG_RUNTIME_DIR=" + h };
    Idle ours, peers;
    const pid_t tarnel = spawnWith({ TARNEL_BINARY }, env);
    if (tarnel > 0 && waitForText(h + "/config/Kestrova Tarnel/Kestrova Tarnel log.txt", "Creating main controller.",
                                  tarnel, 120s))
        ours = measureIdle(tarnel, idleSeconds);
    if (tarnel > 0)
        stop(tarnel);
    char self[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    const pid_t peer = n > 0 ? spawnWith({ std::string(self, size_t(n)), "--peer-window" }, {}) : -1;
    if (peer > 0)
    {
        peers = measureIdle(peer, idleSeconds);
        stop(peer);
    }
    std::filesystem::remove_all(h);

    // Playing: the render manager running beside the peer, in this process, one after the other.
    Playing oursPlaying, peerPlaying;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        XSetErrorHandler(ignoreXError);
        zk::Context::setPlatform(zk::Context::Platform::GLX);
        zk::Zenkit* root = zk::Zenkit::create(0);
        if (root->setup())
        {
            root->init(nullptr);
            if (root->getContextManager()->getPrimaryContext())
            {
                juce::Component window;
                window.setOpaque(true);
                window.setBounds(320, 180, 1280, 720);
                tarnel::RenderManager manager;
                std::atomic<uint64_t> drawn{ 0 };
                manager.setRenderFunction([&](zk::Renderer&) {
                    const float v = float(drawn.fetch_add(1) % 60) / 60.0f;
                    zk::gfx::clear(v, 0.3f, 1.0f - v, 1.0f, true);
                });
                manager.setSize(1280, 720);
                manager.attachTo(window);
                window.addToDesktop(0);
                window.setVisible(true);
                manager.setRunning(true);
                oursPlaying = measurePlaying([&] { return manager.getFramesDrawn(); }, playSeconds);
                manager.setRunning(false);
                manager.detach();
                window.removeFromDesktop();
            }
            {
                Peer component;
                component.setTopLeftPosition(320, 180);
                component.addToDesktop(0);
                component.setVisible(true);
                peerPlaying = measurePlaying([&] { return component.frames.load(); }, playSeconds);
                component.removeFromDesktop();
            }
            root->release();
            root->shutdown();
        }
        zk::Zenkit::deleteInstance();
    }

    std::printf("\nidle, CPU per wall second over %d s (goal: at most 0.05 of one core)\n", idleSeconds);
    std::printf("  %-40s %8.3f cores  (%5.2f %% of the machine)\n", "Tarnel, still main window", ours.cpuPerSecond,
                100.0 * ours.cpuPerSecond / cores);
    std::printf("  %-40s %8.3f cores  (%5.2f %% of the machine)\n", "peer: OpenGLAppComponent 1280x720", peers.cpuPerSecond,
                100.0 * peers.cpuPerSecond / cores);
    if (ours.cpuPerSecond > 0.0)
        std::printf("  ratio peer / Tarnel: %.1fx\n", peers.cpuPerSecond / ours.cpuPerSecond);
    std::printf("\nplaying, frames per second over %d s (goal: within 5 %% of %.2f Hz, never above)\n", playSeconds, rate);
    std::printf("  %-40s %8.2f fps (%6.1f %% of the display), %6.2f cores\n", "render manager, running picture",
                oursPlaying.fps, 100.0 * oursPlaying.fps / rate, oursPlaying.cores);
    std::printf("  %-40s %8.2f fps (%6.1f %% of the display), %6.2f cores\n", "peer: continuous repainting",
                peerPlaying.fps, 100.0 * peerPlaying.fps / rate, peerPlaying.cores);
    std::printf("\nlimits: the render manager draws on the display's period; the peer draws as fast as llvmpipe "
                "renders and swaps (no vsync under Xvfb), so its CPU is the cost of frames nobody asked for\n");
    return 0;
}
