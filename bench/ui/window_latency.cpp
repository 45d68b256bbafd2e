// The window as a user meets it, on a real X server: an Xvfb of its own,
// Qt's xcb platform, input sent through XTest, and the time until the
// window's pixels change (XDamage), each figure set against a hello-world
// QWidget driven the same way in the same run, the two taking turns.
//
//   build/default/bin/window_latency [ROUNDS]      (default 3)
//
// What it measures (window_host.cpp sets the window up: a 6000 x 4000 photo,
// a 1080 x 2400 wallpaper at x4, the window at 900 x 1000, picture fitted):
//   - cold start: from starting the program (the real koyomira) to its first
//     painted frame, against hello_widget's; and to its pixels' last change
//     before they stay still (the window filled in);
//   - an arrow key in the width box (横サイズ), 10 up and 10 down a round:
//     key press to the canvas's pixels changing;
//   - a drag step of the dates: one pointer move with the button held to the
//     canvas's pixels changing, 20 a round, each after the window is idle;
//   - CPU while dragging: the pointer moved every 4 ms (a 250 Hz mouse) for
//     two seconds, the process's CPU time over the wall time;
//   - peak memory (VmHWM) after the first round's 20 arrow and 20 drag steps.
// Prints medians and 90th percentiles, and the ratios to the hello-world's.
// Run it on a quiet machine (see the load it prints); it needs Xvfb and the
// fonts the window uses (tools/debian-packages.txt).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr double kFrameMs = 1000.0 / 60;

double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void fail(const std::string &why)
{
    std::fprintf(stderr, "window_latency: %s\n", why.c_str());
    std::exit(1);
}

struct Child {
    pid_t pid = -1;
    int out = -1; // its standard output
};

Child spawn(const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &e : env)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        fail("cannot start " + args[0]);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

void stop(Child &child)
{
    if (child.pid > 0) {
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
    }
    if (child.out >= 0)
        ::close(child.out);
    child = {};
}

// The environment for the windows: this one's, on the given display, on
// X11 whatever the desktop.
std::vector<std::string> windowEnvironment(const std::string &display)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const char *replaced[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
        if (std::none_of(std::begin(replaced), std::end(replaced),
                [&entry](const char *name) { return entry.rfind(name, 0) == 0; }))
            env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        static std::string runtime = [] {
            char folder[] = "/tmp/window-latency-XXXXXX";
            return std::string(::mkdtemp(folder) ? folder : "/tmp");
        }();
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
    }
    return env;
}

// Xvfb on a display it picks itself.
Child startXvfb(std::string *display)
{
    int fds[2];
    if (::pipe(fds) != 0)
        fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(fds[1]);
    const char *argv[] = {"/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
        "-nolisten", "tcp", "-noreset", nullptr};
    Child server;
    if (posix_spawn(&server.pid, argv[0], &actions, nullptr, const_cast<char **>(argv), environ) != 0)
        fail("cannot start Xvfb (apt-get install xvfb)");
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty())
        fail("Xvfb did not start");
    *display = ":" + number;
    return server;
}

// A line of a child's output, or empty after the deadline.
std::string readLine(int fd, double timeoutMs)
{
    std::string line;
    const double until = nowMs() + timeoutMs;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int left = int(until - nowMs());
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return {};
        char c;
        if (::read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
}

struct Ready {
    Window window = 0;
    int keyX = 0, keyY = 0, gripX = 0, gripY = 0;
    XRectangle area{};
};

Ready parseReady(const std::string &line)
{
    std::istringstream in(line);
    std::string word;
    unsigned long long id = 0;
    int x = 0, y = 0, w = 0, h = 0;
    Ready r;
    in >> word >> id >> r.keyX >> r.keyY >> r.gripX >> r.gripY >> x >> y >> w >> h;
    if (word != "ready" || !in)
        fail("unexpected line from a window: " + line);
    r.window = Window(id);
    r.area = {short(x), short(y), (unsigned short)(w), (unsigned short)(h)};
    return r;
}

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // a window gone, or an input-only one that cannot be watched
}

class Server {
public:
    explicit Server(const std::string &display)
    {
        display_ = XOpenDisplay(display.c_str());
        if (!display_)
            fail("cannot open " + display);
        int error = 0;
        if (!XDamageQueryExtension(display_, &damageEvent_, &error))
            fail("no DAMAGE extension");
        int major = 0, minor = 0, opcode = 0;
        if (!XTestQueryExtension(display_, &opcode, &error, &major, &minor))
            fail("no XTEST extension");
        XSetErrorHandler(ignoreErrors);
        root_ = DefaultRootWindow(display_);
        XSelectInput(display_, root_, SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~Server() { XCloseDisplay(display_); }

    Display *display() const { return display_; }

    // Handles the events that come until `done` says so or the deadline;
    // false on the deadline. Every new top-level window is watched for
    // damage; `onDamage` hears each damaged rectangle.
    using OnDamage = std::function<bool(Window, const XRectangle &)>;
    bool pump(double timeoutMs, const OnDamage &onDamage)
    {
        const double until = nowMs() + timeoutMs;
        const int fd = ConnectionNumber(display_);
        for (;;) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == CreateNotify) {
                    XDamageCreate(display_, event.xcreatewindow.window, XDamageReportRawRectangles);
                } else if (event.type == MapNotify) {
                    mapped_.insert(event.xmap.window);
                } else if (event.type == DestroyNotify) {
                    mapped_.erase(event.xdestroywindow.window);
                } else if (event.type == damageEvent_ + XDamageNotify) {
                    const auto &damage = reinterpret_cast<const XDamageNotifyEvent &>(event);
                    if (mapped_.count(damage.drawable) && damage.area.width > 0 && onDamage
                        && onDamage(damage.drawable, damage.area))
                        return true;
                }
            }
            const int left = int(std::ceil(until - nowMs()));
            if (left <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, left);
        }
    }

    // Waits until the window has had no damage for quietMs (at most 2 s).
    void settle(double quietMs = 40)
    {
        const double giveUp = nowMs() + 2000;
        while (nowMs() < giveUp && pump(quietMs, [](Window, const XRectangle &) { return true; })) { }
    }

    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(display_, 0, x, y, CurrentTime);
        XFlush(display_);
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(display_, 1, down, CurrentTime);
        XFlush(display_);
    }
    void key(KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(display_, sym);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
    }
    void focus(Window window)
    {
        XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
        XFlush(display_);
    }

private:
    Display *display_ = nullptr;
    Window root_ = 0;
    int damageEvent_ = 0;
    std::set<Window> mapped_;
};

bool intersects(const XRectangle &a, const XRectangle &b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Sends the input, then waits for the window's pixels in the area to change;
// the milliseconds taken. The window is left idle.
double timeStep(Server &server, const Ready &ready, const std::function<void()> &send)
{
    server.settle();
    const double start = nowMs();
    send();
    double answered = -1;
    if (!server.pump(3000, [&](Window window, const XRectangle &area) {
            if (window != ready.window || !intersects(area, ready.area))
                return false;
            answered = nowMs();
            return true;
        }))
        fail("the window did not repaint within 3 s");
    return answered - start;
}

struct Stats {
    double median = 0, p90 = 0;
};

Stats statsOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    auto at = [&](double q) {
        const double rank = q * double(values.size() - 1);
        const auto low = size_t(std::floor(rank));
        const auto high = std::min(low + 1, values.size() - 1);
        return values[low] + (values[high] - values[low]) * (rank - double(low));
    };
    return {at(0.5), at(0.9)};
}

double cpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream in(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

double peakMiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    }
    return 0;
}

std::string load()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct Measured {
    std::vector<double> start, filled, arrow, drag, dragCores;
    double peak = 0;
};

// From starting the program to its first painted frame, and to the last
// change of its pixels before they stay still for 200 ms (the window filled
// in).
std::pair<double, double> coldStart(
    Server &server, const std::vector<std::string> &args, const std::vector<std::string> &env)
{
    server.settle(20);
    const double start = nowMs();
    Child child = spawn(args, env);
    double painted = -1;
    if (!server.pump(20000, [&](Window, const XRectangle &) {
            painted = nowMs();
            return true;
        }))
        fail("no frame from " + args[0] + " within 20 s");
    double last = painted;
    while (server.pump(200, [&](Window, const XRectangle &) {
        last = nowMs();
        return true;
    })) { }
    stop(child);
    return {painted - start, last - start};
}

// One round of steps on a window already up: the arrow keys, the drag steps,
// then the CPU of a long drag.
void round(Server &server, const Child &child, const Ready &ready, Measured &m, bool first)
{
    server.focus(ready.window);
    server.moveTo(ready.keyX, ready.keyY);
    server.button(true);
    server.button(false);
    server.settle();
    for (const KeySym key : {XK_Up, XK_Down}) {
        for (int i = 0; i < 10; ++i)
            m.arrow.push_back(timeStep(server, ready, [&] { server.key(key); }));
    }

    server.moveTo(ready.gripX, ready.gripY);
    server.settle();
    server.button(true);
    server.settle();
    for (int i = 1; i <= 20; ++i) {
        const int x = ready.gripX + ((i % 2) ? 6 : 0);
        m.drag.push_back(timeStep(server, ready, [&] { server.moveTo(x, ready.gripY + i); }));
    }
    if (first)
        m.peak = peakMiB(child.pid);

    server.settle();
    const double cpuBefore = cpuSeconds(child.pid);
    const double wallBefore = nowMs();
    for (int i = 0; nowMs() < wallBefore + 2000; ++i) {
        const double phase = i * 0.02;
        server.moveTo(ready.gripX + int(40 * std::sin(phase)), ready.gripY + int(40 * std::cos(phase)));
        server.pump(4, {});
    }
    server.settle();
    m.dragCores.push_back((cpuSeconds(child.pid) - cpuBefore) / ((nowMs() - wallBefore) / 1000));
    server.moveTo(ready.gripX, ready.gripY);
    server.button(false);
    server.settle();
}

Ready waitReady(Server &server, const Child &child)
{
    std::string line;
    const double until = nowMs() + 60000;
    while (line.empty() && nowMs() < until) {
        server.pump(20, {});
        line = readLine(child.out, 10);
    }
    if (line.empty())
        fail("a window did not come up within 60 s");
    return parseReady(line);
}

void report(const char *what, const std::vector<double> &ours, const std::vector<double> &hello,
    const char *unit, const char *goal)
{
    const Stats a = statsOf(ours);
    const Stats b = statsOf(hello);
    std::printf("  %-34s %7.1f %-4s p90 %7.1f   hello %6.1f p90 %6.1f   ratio %5.2f (p90 %5.2f)  %s\n", what,
        a.median, unit, a.p90, b.median, b.p90, a.median / b.median, a.p90 / b.p90, goal);
}

} // namespace

int main(int argc, char *argv[])
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::string self(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0)
        fail("cannot find this program");
    self.resize(size_t(length));
    const std::string bin = self.substr(0, self.rfind('/'));
    const std::string photo = bin + "/window-latency-photo.jpg";

    std::string display;
    Child xvfb = startXvfb(&display);
    std::vector<std::string> env = windowEnvironment(display);
    std::printf(
        "window_latency on %s, %d rounds; load before: %s\n", display.c_str(), rounds, load().c_str());
    {
        Server server(display);
        Measured ours, hello;
        // Cold start, taking turns, with one untimed start of each first
        // (the files in the page cache, as a user's second start finds them).
        coldStart(server, {bin + "/koyomira"}, env);
        coldStart(server, {bin + "/hello_widget"}, env);
        for (int i = 0; i < 2 * rounds + 1; ++i) {
            for (auto [m, program] : {std::pair{&ours, "/koyomira"}, std::pair{&hello, "/hello_widget"}}) {
                const auto [first, filled] = coldStart(server, {bin + program}, env);
                m->start.push_back(first);
                m->filled.push_back(filled);
            }
        }

        if (::access(photo.c_str(), R_OK) != 0) {
            Child maker = spawn({bin + "/window_host", photo}, env);
            int status = 0;
            ::waitpid(maker.pid, &status, 0);
            maker.pid = -1;
            stop(maker);
        }
        Child window = spawn({bin + "/window_host", photo}, env);
        const Ready windowReady = waitReady(server, window);
        Child helloWindow = spawn({bin + "/hello_widget"}, env);
        const Ready helloReady = waitReady(server, helloWindow);
        for (int r = 0; r < rounds; ++r) {
            round(server, window, windowReady, ours, r == 0);
            round(server, helloWindow, helloReady, hello, r == 0);
        }
        stop(window);
        stop(helloWindow);

        std::printf("load after: %s\n\n", load().c_str());
        std::printf("the window (1080 x 2400 at x4 over a 6000 x 4000 photo, fitted in 900 x 1000) against a "
                    "hello-world QWidget; a frame is %.1f ms\n",
            kFrameMs);
        report("cold start to the first frame", ours.start, hello.start, "ms", "(goal: at most 1.3 x)");
        report("cold start until filled in", ours.filled, hello.filled, "ms", "");
        report("arrow key in the width box", ours.arrow, hello.arrow, "ms", "(goal: p90 within a frame)");
        report("drag step", ours.drag, hello.drag, "ms", "(goal: p90 at most 8 ms)");
        report("CPU while dragging (250 Hz)", ours.dragCores, hello.dragCores, "core", "(goal: at most 0.5)");
        std::printf("  %-34s %7.1f MiB, hello %.1f MiB, ratio %.2f  (goal: under 64 MiB)\n",
            "peak memory after 20 + 20 steps", ours.peak, hello.peak, ours.peak / hello.peak);
        std::printf("  %-34s %7.2f frames at p90\n", "arrow key", statsOf(ours.arrow).p90 / kFrameMs);
    }
    stop(xvfb);
    return 0;
}
