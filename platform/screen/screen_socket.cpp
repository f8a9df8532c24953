// The screen socket server.
#include "platform/screen/screen_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/screen/screen_call.h"
#include "platform/screen/screen_client.h"
#include "platform/ui/display.h"

namespace handset {
namespace {

// Only a hung program takes this long: a program that ends answers at once.
constexpr uint32_t kUiTimeoutMs = 10000;
// A request is one line; keys are a few bytes each, so this holds far more keys than a command
// line can carry, and still bounds what a stray client makes the program hold.
constexpr size_t kMaxRequest = kMaxScreenRequest;
constexpr int kClientSilenceMs = 5000;

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data.remove_prefix(size_t(sent));
    }
    return true;
}

// Another live program answers on the path: leave it be. A stale file is removed.
bool PathInUse(const std::string& path) {
    std::string line;
    if (ScreenRequest(path, "SIZE", &line, nullptr)) return true;
    ::unlink(path.c_str());
    return false;
}

// Waits until fd is readable or the server is woken; true for fd.
bool WaitReadable(int fd, int wake, int timeoutMs) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(p, 2, timeoutMs) <= 0) return false;
    return (p[1].revents & POLLIN) == 0 && (p[0].revents & (POLLIN | POLLHUP)) != 0;
}

std::string Plural(size_t count, const char* one) {
    return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

// Every name is checked before any key is pressed, so a bad request presses nothing.
std::string PressKeys(std::istringstream& words) {
    std::vector<uint32_t> keys;
    std::string name;
    while (words >> name) {
        uint32_t key = 0;
        if (!VirtualKeyFromName(name, &key)) return "ERR unknown key " + name + "\n";
        keys.push_back(key);
    }
    if (keys.empty()) return "ERR no key\n";
    // Answer once the keys (and what they posted) have been handled and the screen repainted.
    size_t left = 0;
    switch (PressKeysAndWait(keys, kUiTimeoutMs, &left)) {
        case DisplayCall::Ran:
            return "OK\n";
        case DisplayCall::Ended:
            // The program ended on one of the keys: that key did its work.
            if (left == 0) return "OK\n";
            return "ERR the program ended with " + Plural(left, "key") + " not handled\n";
        case DisplayCall::NoScreen:
            return "ERR no screen\n";
        case DisplayCall::TimedOut:
            break;
    }
    return "ERR the program does not respond\n";
}

std::string Screenshot() {
    std::string png;
    bool encoded = false;
    auto encode = [&] { encoded = EncodePng(*ScreenSurface(), &png); };
    switch (RunAfterQueuedInput(encode, kUiTimeoutMs)) {
        case DisplayCall::Ran:
            break;
        case DisplayCall::Ended:
            return "ERR the program has ended\n";
        case DisplayCall::NoScreen:
            return "ERR no screen\n";
        case DisplayCall::TimedOut:
            return "ERR the program does not respond\n";
    }
    if (!encoded) return "ERR cannot encode the screen\n";
    return "OK " + std::to_string(png.size()) + "\n" + png;
}

}  // namespace

ScreenSocketServer::~ScreenSocketServer() {
    Stop();
}

bool ScreenSocketServer::Start(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path) || PathInUse(path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::pipe2(wake_, O_CLOEXEC) != 0) return false;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 8) != 0) {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        ::close(wake_[0]);
        ::close(wake_[1]);
        wake_[0] = wake_[1] = -1;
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
    // A request waiting on the user-interface thread would hold the serving thread (and this
    // join) until its time-out; the program is going, so it ends now.
    EndDisplayCalls();
    char byte = 1;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    if (thread_.joinable()) thread_.join();
    AnswerLeftConnections();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    listener_ = wake_[0] = wake_[1] = -1;
    ::unlink(path_.c_str());
    path_.clear();
}

// Clients that connected while the last request was served would otherwise see the socket
// close without a word.
void ScreenSocketServer::AnswerLeftConnections() {
    pollfd p{listener_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;
        SendAll(client, "ERR the program has ended\n");
        ::close(client);
    }
}

void ScreenSocketServer::Serve() {
    while (!stopping_) {
        if (!WaitReadable(listener_, wake_[0], -1)) continue;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Answer(client);
        ::close(client);
    }
}

bool ScreenSocketServer::ReadRequestLine(int client, std::string* line) {
    char buffer[65536];
    while (line->size() <= kMaxRequest) {
        if (!WaitReadable(client, wake_[0], kClientSilenceMs)) return false;
        ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        size_t end = std::string_view(buffer, size_t(got)).find('\n');
        line->append(buffer, end == std::string_view::npos ? size_t(got) : end);
        if (end != std::string_view::npos) return true;
    }
    SendAll(client, "ERR request too long\n");
    return false;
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
    } else if (verb == "CALL" || verb == "CALLSTATE" || verb == "CALLEND") {
        answer = AnswerCallRequest(line);
    } else if (verb == "SIZE") {
        Surface* screen = ScreenSurface();
        answer =
            "OK " + std::to_string(screen->width) + "x" + std::to_string(screen->height) + "\n";
    } else {
        answer = "ERR unknown request\n";
    }
    SendAll(client, answer);
}

}  // namespace handset
