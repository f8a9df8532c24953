// The screen socket server.
#include "platform/screen/screen_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "platform/screen/screen.h"
#include "platform/screen/screen_client.h"
#include "platform/ui/display.h"

namespace handset {
namespace {

constexpr uint32_t kUiTimeoutMs = 10000;
constexpr size_t kMaxRequest = 256;

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data.remove_prefix(size_t(sent));
    }
    return true;
}

bool ReadRequestLine(int fd, std::string* line) {
    char c = 0;
    while (line->size() < kMaxRequest) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0 || ::recv(fd, &c, 1, 0) != 1) return false;
        if (c == '\n') return true;
        line->push_back(c);
    }
    return false;
}

// Another live program answers on the path: leave it be. A stale file is removed.
bool PathInUse(const std::string& path) {
    std::string line;
    if (ScreenRequest(path, "SIZE", &line, nullptr)) return true;
    ::unlink(path.c_str());
    return false;
}

std::string PressKeys(std::istringstream& words) {
    std::string name;
    int pressed = 0;
    while (words >> name) {
        uint32_t key = 0;
        if (!VirtualKeyFromName(name, &key)) return "ERR unknown key " + name + "\n";
        if (!PostKey(key)) return "ERR no screen\n";
        ++pressed;
    }
    if (pressed == 0) return "ERR no key\n";
    // Answer once the keys have been handled and the screen repainted.
    if (!RunOnDisplayThread([] {}, kUiTimeoutMs)) return "ERR the program does not respond\n";
    return "OK\n";
}

std::string Screenshot() {
    std::string png;
    bool encoded = false;
    bool ran = RunOnDisplayThread([&] { encoded = EncodePng(*ScreenSurface(), &png); }, kUiTimeoutMs);
    if (!ran) return "ERR the program does not respond\n";
    if (!encoded) return "ERR cannot encode the screen\n";
    return "OK " + std::to_string(png.size()) + "\n" + png;
}

}  // namespace

ScreenSocketServer::~ScreenSocketServer() { Stop(); }

bool ScreenSocketServer::Start(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path) || PathInUse(path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) return false;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0) {
        ::close(listener_);
        listener_ = -1;
        return false;
    }
    ::chmod(path.c_str(), 0600);
    path_ = path;
    stopping_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void ScreenSocketServer::Stop() {
    if (listener_ < 0) return;
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
    listener_ = -1;
    ::unlink(path_.c_str());
    path_.clear();
}

void ScreenSocketServer::Serve() {
    while (!stopping_) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Answer(client);
        ::close(client);
    }
}

void ScreenSocketServer::Answer(int client) {
    std::string line;
    if (!ReadRequestLine(client, &line)) return;
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    std::string answer;
    if (verb == "KEY") {
        answer = PressKeys(words);
    } else if (verb == "SCREENSHOT") {
        answer = Screenshot();
    } else if (verb == "SIZE") {
        Surface* screen = ScreenSurface();
        answer = "OK " + std::to_string(screen->width) + "x" + std::to_string(screen->height) + "\n";
    } else {
        answer = "ERR unknown request\n";
    }
    SendAll(client, answer);
}

}  // namespace handset
