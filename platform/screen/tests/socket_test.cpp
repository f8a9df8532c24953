// The screen socket: keys typed through it reach the focus window, and screenshots (through
// the socket and through "handset screenshot") are the framebuffer's pixels.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/screen/screen_client.h"
#include "platform/screen/screen_socket.h"
#include "platform/ui/gdi.h"
#include "platform/ui/window.h"
#include "testing/eventually.h"
#include "testing/temp_handset.h"

extern char** environ;

namespace handset {
namespace {

// A request's answer line is what these tests check, an unanswered one leaving it empty, so
// the requests' own results are not looked at ((void) below).

namespace fs = std::filesystem;

std::vector<uint32_t>& Keys() {
    static std::vector<uint32_t> keys;
    return keys;
}

// When set, Enter ends the program, as Exit's Enter does.
bool& EnterQuits() {
    static bool quits = false;
    return quits;
}

LRESULT KeyProc(HWND w, uint32_t code, WPARAM wp, LPARAM lp) {
    if (code == WM_KEYDOWN) {
        Keys().push_back(uint32_t(wp));
        if (wp == VK_RETURN && EnterQuits()) PostQuitMessage(0);
        InvalidateRect(w, nullptr, true);
        return 0;
    }
    if (code == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(w, &paint);
        // One bar per key pressed, so the picture shows the keys arrived before it was taken.
        HBRUSH red = CreateSolidBrush(RGB(200, 30, 30));
        for (size_t i = 0; i < Keys().size(); ++i) {
            RECT bar{int32_t(10 + 12 * i), 40, int32_t(18 + 12 * i), 80};
            FillRect(dc, &bar, red);
        }
        DeleteObject(red);
        SetBkMode(dc, TRANSPARENT);
        TextOut(dc, 10, 10, "Screen socket");
        EndPaint(w, &paint);
        return 0;
    }
    return DefWindowProc(w, code, wp, lp);
}

int RunHandset(const std::vector<std::string>& words) {
    std::string program = std::string(BELLTIDE_BIN_DIR) + "/handset";
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies = words;
    for (std::string& w : copies) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ScreenSocket : public ::testing::Test {
  protected:
    void SetUp() override {
        // Short: socket paths are limited.
        handset_.emplace(testing::TempHandsetOptions{"hs-sock", {}, "/tmp"});
        root_ = handset_->root();
        ScreenOptions options;
        options.mode = ScreenMode::Offscreen;
        ASSERT_TRUE(StartScreen(options));
        ASSERT_FALSE(ScreenSocketPath().empty());
        WNDCLASS wc;
        wc.windowProc = KeyProc;
        wc.className = "KeyWindow";
        wc.background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClass(&wc);
        window_ = CreateWindow("KeyWindow", "keys", WS_VISIBLE, CW_USEDEFAULT, 0, 0, 0, nullptr,
                               nullptr, nullptr, nullptr);
        SetFocus(window_);
        Keys().clear();
        EnterQuits() = false;
    }
    void TearDown() override {
        DestroyWindow(window_);
        StopScreen();
        DropQueued();
        handset_.reset();
    }
    // What a program that ended left in its queue must not reach the next case.
    static void DropQueued() {
        Message left;
        while (handset::PeekMessage(&left, true)) {
        }
    }
    // Runs the message loop while the client works on its own thread.
    void DriveWhile(std::function<void()> client) {
        std::thread worker([&] {
            client();
            EXPECT_TRUE(PostThreadMessage(DisplayThread(), WM_QUIT, 0, 0));
        });
        RunMessageLoop();
        worker.join();
    }
    std::optional<testing::TempHandset> handset_;
    fs::path root_;
    HWND window_ = nullptr;
};

TEST_F(ScreenSocket, KeysArriveAndTheScreenshotShowsTheirEffect) {
    std::string keyAnswer, badAnswer, shotLine, png;
    DriveWhile([&] {
        (void)ScreenRequest(ScreenSocketPath(), "KEY F1 Down Enter", &keyAnswer, nullptr);
        (void)ScreenRequest(ScreenSocketPath(), "KEY Sideways", &badAnswer, nullptr);
        (void)ScreenRequest(ScreenSocketPath(), "SCREENSHOT", &shotLine, &png);
    });
    EXPECT_EQ(keyAnswer, "OK");
    EXPECT_EQ(badAnswer.rfind("ERR unknown key", 0), 0u) << badAnswer;
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{VK_F1, VK_DOWN, VK_RETURN}));
    EXPECT_EQ(shotLine, "OK " + std::to_string(png.size()));
    Surface shot;
    ASSERT_TRUE(DecodePng(png, &shot));
    EXPECT_EQ(shot.width, 240);
    EXPECT_EQ(shot.height, 320);
    EXPECT_EQ(shot.pixels, ScreenSurface()->pixels);
    EXPECT_EQ(ColourFromPixel(shot.Row(60)[10 + 12 * 2]), RGB(200, 30, 30));  // third key's bar
}

TEST_F(ScreenSocket, HandsetCommandsTypeAndCapture) {
    std::string file = (root_ / "shot.png").string();
    int keyStatus = -1, shotStatus = -1, misuse = -1, helpStatus = -1;
    DriveWhile([&] {
        keyStatus = RunHandset({"key", "Up", "Left"});
        misuse = RunHandset({"key", "Nope"});
        shotStatus = RunHandset({"screenshot", file});
        helpStatus = RunHandset({"screenshot", "--help"});
    });
    EXPECT_EQ(keyStatus, 0);
    EXPECT_EQ(misuse, 2);
    EXPECT_EQ(helpStatus, 0);
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{VK_UP, VK_LEFT}));
    ASSERT_EQ(shotStatus, 0);
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    Surface shot;
    ASSERT_TRUE(DecodePng(bytes.str(), &shot));
    EXPECT_EQ(shot.pixels, ScreenSurface()->pixels);
}

// The program ends on a key: the loop returns, then the program stops its screen, as a
// program's main does. What each request was answered meanwhile.
struct EndingCase {
    const char* keys;
    const char* answer;
};

TEST_F(ScreenSocket, TheKeyThatEndsTheProgramIsHandledAndKeysAfterItAreNot) {
    const EndingCase cases[] = {
        {"KEY Down Enter", "OK"},
        {"KEY Enter", "OK"},
        {"KEY Up Enter Down Left", "ERR the program ended with 2 keys not handled"},
        {"KEY Enter Escape", "ERR the program ended with 1 key not handled"},
    };
    for (const EndingCase& c : cases) {
        if (!HasScreen()) SetUp();
        EnterQuits() = true;
        std::string answer;
        std::thread client(
            [&] { (void)ScreenRequest(ScreenSocketPath(), c.keys, &answer, nullptr); });
        RunMessageLoop();
        StopScreen();
        client.join();
        EXPECT_EQ(answer, c.answer) << c.keys;
        DestroyWindow(window_);
        DropQueued();
    }
}

TEST_F(ScreenSocket, HandsetKeySucceedsOnTheKeyThatEndsTheProgram) {
    EnterQuits() = true;
    int status = -1;
    std::thread client([&] { status = RunHandset({"key", "Down", "Enter"}); });
    RunMessageLoop();
    StopScreen();
    client.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{VK_DOWN, VK_RETURN}));
}

// Waits (with a generous bound) until the UI thread's queue holds `count` socket requests.
bool RequestsQueued(size_t count) {
    return testing::Eventually(
        [&] { return CountMessages(DisplayThread(), WM_HANDSET_CALL) >= count; },
        std::chrono::seconds(30), std::chrono::milliseconds(1));
}

struct LateCase {
    const char* request;
    const char* answer;
};

TEST_F(ScreenSocket, ARequestThatArrivesWhileTheProgramEndsIsAnsweredThatItEnded) {
    const LateCase cases[] = {
        {"SCREENSHOT", "ERR the program has ended"},
        {"KEY F1 F2", "ERR the program ended with 2 keys not handled"},
    };
    for (const LateCase& c : cases) {
        if (!HasScreen()) SetUp();
        EnterQuits() = true;
        ASSERT_TRUE(PostKey(VK_RETURN));
        RunMessageLoop();  // the program's loop is over; its screen is still up
        std::string late;
        std::thread client(
            [&] { (void)ScreenRequest(ScreenSocketPath(), c.request, &late, nullptr); });
        // The program stops its screen while the request waits in its queue.
        EXPECT_TRUE(RequestsQueued(1)) << c.request;
        StopScreen();
        client.join();
        EXPECT_EQ(late, c.answer) << c.request;
        DestroyWindow(window_);
        DropQueued();
    }
}

// Connected (the server has not taken it yet) and the request sent; the descriptor.
int ConnectAndSend(const std::string& path, const std::string& request) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string ReadAll(int fd) {
    std::string all;
    char buffer[256];
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        all.append(buffer, size_t(got));
    ::close(fd);
    return all;
}

TEST_F(ScreenSocket, AClientWaitingBehindTheLastRequestIsToldTheProgramEnded) {
    EnterQuits() = true;
    std::string first;
    std::thread ending(
        [&] { (void)ScreenRequest(ScreenSocketPath(), "KEY Enter", &first, nullptr); });
    RunMessageLoop();
    // The serving thread waits on the first request; the second client waits to be taken.
    ASSERT_TRUE(RequestsQueued(1));
    int waiting = ConnectAndSend(ScreenSocketPath(), "SCREENSHOT\n");
    ASSERT_GE(waiting, 0);
    StopScreen();
    ending.join();
    EXPECT_EQ(first, "OK");
    EXPECT_EQ(ReadAll(waiting), "ERR the program has ended\n");
}

TEST_F(ScreenSocket, ThousandsOfKeysInOneRequestAllArriveInOrder) {
    const char* names[] = {"Up", "Down", "Left", "Right", "7", "PageDown"};
    const uint32_t codes[] = {VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, '7', VK_NEXT};
    std::vector<std::string> words{"key"};
    std::string request = "KEY";
    std::vector<uint32_t> expected;
    for (int i = 0; i < 6000; ++i) {
        words.push_back(names[i % 6]);
        request += std::string(" ") + names[i % 6];
        expected.push_back(codes[i % 6]);
    }
    std::string answer;
    int status = -1;
    DriveWhile([&] {
        (void)ScreenRequest(ScreenSocketPath(), request, &answer, nullptr);
        status = RunHandset(words);
    });
    ASSERT_GT(request.size(), 256u * 100);
    EXPECT_EQ(answer, "OK");
    EXPECT_EQ(status, 0);
    expected.insert(expected.end(), expected.begin(), expected.end());
    EXPECT_EQ(Keys(), expected);
}

TEST_F(ScreenSocket, ABadNameAnywhereInARequestPressesNothing) {
    std::string answer;
    int status = -1;
    DriveWhile([&] {
        (void)ScreenRequest(ScreenSocketPath(), "KEY Up Down Sideways Left", &answer, nullptr);
        status = RunHandset({"key", "Up", "Down", "F13"});
    });
    EXPECT_EQ(answer, "ERR unknown key Sideways");
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(Keys().empty());
}

// A client that connects and then sends nothing, or trickles its request a byte at a time,
// never answered while it lasts.
class SlowClient {
  public:
    explicit SlowClient(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~SlowClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    bool Trickle() { return ::send(fd_, "S", 1, MSG_NOSIGNAL) == 1; }
    // Neither answered nor let go by the server.
    bool Waiting() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

// One request with its own bound on the answer: a server that never answers fails the test
// instead of holding it (the asking thread is left to it, with what it writes to).
bool RequestWithin(const std::string& path, const std::string& request, std::string* line,
                   std::string* payload, std::chrono::milliseconds* took) {
    struct Asked {
        std::atomic<bool> answered{false};
        std::string line, payload;
    };
    auto asked = std::make_shared<Asked>();
    const auto start = std::chrono::steady_clock::now();
    std::thread([asked, path, request] {
        (void)ScreenRequest(path, request, &asked->line, &asked->payload);
        asked->answered = true;
    }).detach();
    const bool answered =
        testing::Eventually([&] { return asked->answered.load(); }, std::chrono::seconds(60),
                            std::chrono::milliseconds(1));
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start);
    if (answered) {
        *line = asked->line;
        if (payload) *payload = asked->payload;
    }
    return answered;
}

TEST_F(ScreenSocket, SilentAndTricklingClientsHoldUpNoOtherRequest) {
    // Slow clients keep their place for as long as the test runs: what is measured is that
    // the others are served meanwhile, not when the slow ones are let go.
    StopScreen();
    ScreenOptions options;
    options.mode = ScreenMode::Offscreen;
    options.clientBudgetMs = 10 * 60 * 1000;
    ASSERT_TRUE(StartScreen(options));
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 30; ++i) {
        slow.push_back(std::make_unique<SlowClient>(ScreenSocketPath()));
        ASSERT_TRUE(slow.back()->connected());
    }
    std::atomic<bool> done{false};
    std::thread trickler([&] {
        while (!done) {
            for (size_t i = 0; i < slow.size(); i += 2) slow[i]->Trickle();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::string keyLine, shotLine, png;
    std::chrono::milliseconds keyTook{}, shotTook{};
    bool keyAnswered = false, shotAnswered = false, stillWaiting = false;
    int keyStatus = -1, shotStatus = -1;
    const std::string file = (root_ / "shot.png").string();
    DriveWhile([&] {
        keyAnswered = RequestWithin(ScreenSocketPath(), "KEY Up", &keyLine, nullptr, &keyTook);
        shotAnswered = RequestWithin(ScreenSocketPath(), "SCREENSHOT", &shotLine, &png, &shotTook);
        keyStatus = RunHandset({"key", "Down"});
        shotStatus = RunHandset({"screenshot", file});
        stillWaiting = std::all_of(slow.begin(), slow.end(), [](auto& c) { return c->Waiting(); });
    });
    done = true;
    trickler.join();
    std::printf("with 30 slow clients: a key answered in %lld ms, a screenshot in %lld ms\n",
                static_cast<long long>(keyTook.count()), static_cast<long long>(shotTook.count()));
    ASSERT_TRUE(keyAnswered && shotAnswered) << "a slow client held the others up";
    EXPECT_EQ(keyLine, "OK");
    EXPECT_EQ(shotLine, "OK " + std::to_string(png.size()));
    EXPECT_EQ(keyStatus, 0);
    EXPECT_EQ(shotStatus, 0);
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{VK_UP, VK_DOWN}));
    EXPECT_TRUE(stillWaiting) << "the slow clients were served or let go first";
}

// A handset deep enough that its socket's path is longer than a socket address holds: the
// screen is served all the same, and the handset command and any client reach it.
TEST(ScreenSocketPathTest, AHandsetWhosePathIsTooLongForASocketAddressIsServed) {
    testing::TempFolder deep("hs-deep", "/tmp");
    std::string parent = deep.path();
    while (parent.size() < 140) parent += "/a-folder-of-some-length";
    fs::create_directories(parent);
    testing::TempHandset handset({"phone", {}, parent});
    ScreenOptions options;
    options.mode = ScreenMode::Offscreen;
    ASSERT_TRUE(StartScreen(options));
    const std::string socket = ScreenSocketPath();
    EXPECT_GT(socket.size(), sizeof(sockaddr_un{}.sun_path));
    std::string line;
    int shotStatus = -1;
    std::thread client([&] {
        (void)ScreenRequest(socket, "SIZE", &line, nullptr);
        shotStatus = RunHandset({"screenshot", handset.Host("shot.png")});
        EXPECT_TRUE(PostThreadMessage(DisplayThread(), WM_QUIT, 0, 0));
    });
    RunMessageLoop();
    client.join();
    StopScreen();
    EXPECT_EQ(line, "OK 240x320");
    EXPECT_EQ(shotStatus, 0);
    EXPECT_TRUE(fs::is_regular_file(handset.Host("shot.png")));
}

// A program whose stop comes after a newer one put its own socket at the name (the old one no
// longer answered, so the new one's start took the name over) leaves the new socket in place.
TEST(ScreenSocketName, AStopRemovesOnlyTheServersOwnSocket) {
    testing::TempHandset handset({"phone", {}, "/tmp"});
    ScreenSocketServer older;
    ASSERT_TRUE(older.Start());
    const std::string name = older.path();
    ASSERT_EQ(::unlink(name.c_str()), 0);
    const int newer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(newer, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(name.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    ASSERT_EQ(::bind(newer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(newer, 4), 0);

    older.Stop();
    EXPECT_TRUE(fs::is_socket(name)) << "the newer program's socket was removed";
    EXPECT_EQ(ScreenServerPid(name), getpid()) << "the newer program is no longer reachable";
    ::close(newer);
    ::unlink(name.c_str());

    // Its own socket a stop does remove.
    ScreenSocketServer alone;
    ASSERT_TRUE(alone.Start());
    ASSERT_TRUE(fs::is_socket(name));
    alone.Stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
}

TEST(ScreenOptions, CommandLineWinsOverTheEnvironment) {
    setenv("HANDSET_SCREEN", "window", 1);
    setenv("HANDSET_SCREEN_SIZE", "176x220", 1);
    ScreenOptions fromEnvironment = ScreenOptionsFrom("");
    EXPECT_EQ(fromEnvironment.mode, ScreenMode::Window);
    EXPECT_EQ(fromEnvironment.width, 176);
    ScreenOptions fromLine = ScreenOptionsFrom("/F=x --headless --screen=240x320");
    EXPECT_EQ(fromLine.mode, ScreenMode::Offscreen);
    EXPECT_EQ(fromLine.height, 320);
    unsetenv("HANDSET_SCREEN");
    unsetenv("HANDSET_SCREEN_SIZE");
    uint32_t key = 0;
    EXPECT_TRUE(VirtualKeyFromName("back", &key));
    EXPECT_EQ(key, VK_ESCAPE);
    EXPECT_FALSE(VirtualKeyFromName("F13", &key));
}

}  // namespace
}  // namespace handset
