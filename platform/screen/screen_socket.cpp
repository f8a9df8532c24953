// The screen socket server.
#include "platform/screen/screen_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string_view>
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
// Clients served at once; one more is told so and let go. Far more than any test or person
// drives at once, and few enough that a flood of connections cannot exhaust the descriptors.
constexpr size_t kMaxClients = 128;
constexpr const char kSocketName[] = "screen.sock";

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data.remove_prefix(size_t(sent));
    }
    return true;
}

// Sends what the socket takes now; false when the client is gone.
bool SendSome(int fd, std::string_view data, size_t* sent) {
    while (*sent < data.size()) {
        const ssize_t put =
            ::send(fd, data.data() + *sent, data.size() - *sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        *sent += size_t(put);
    }
    return true;
}

// Only processes of this user (or the superuser) may drive the screen: the socket's mode says
// so too, but only from the moment it is set, after the bind.
bool PeerAllowed(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == ::geteuid() || peer.uid == 0;
}

using Clock = std::chrono::steady_clock;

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

struct ScreenSocketServer::Client {
    int fd = -1;
    std::string request;  // what arrived of the request line
    std::string answer;   // the answer, once the request was served
    size_t sent = 0;
    bool answering = false;
    Clock::time_point deadline;
};

ScreenSocketServer::~ScreenSocketServer() {
    Stop();
}

bool ScreenSocketServer::Start(int32_t clientBudgetMs) {
    folder_ = HoldStateFolder();
    if (!folder_) return false;
    // Bound through the held folder: short, whatever the handset's path, and in the folder
    // that was checked. Another live program answering there keeps it; a stale socket goes.
    const std::string bound = folder_->ByDescriptor() + "/" + kSocketName;
    std::string line;
    if (ScreenRequest(bound, "SIZE", &line, nullptr)) {
        folder_.reset();
        return false;
    }
    ::unlinkat(folder_->fd, kSocketName, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bound.c_str(), bound.size() + 1);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        folder_.reset();
        return false;
    }
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 64) != 0) {
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
        ::close(wake_[0]);
        ::close(wake_[1]);
        wake_[0] = wake_[1] = -1;
        folder_.reset();
        return false;
    }
    ::fchmodat(folder_->fd, kSocketName, 0600, 0);
    struct stat boundFile {};
    if (::fstatat(folder_->fd, kSocketName, &boundFile, AT_SYMLINK_NOFOLLOW) == 0) {
        boundDevice_ = boundFile.st_dev;
        boundInode_ = boundFile.st_ino;
    }
    path_ = StateFileHostPath(kSocketName);
    budgetMs_ = clientBudgetMs > 0 ? clientBudgetMs : kDefaultClientBudgetMs;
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
    // Only this server's own socket goes: once it stopped answering, a program started since
    // may have put its own at the name, and removing that would leave it unreachable.
    struct stat named {};
    if (::fstatat(folder_->fd, kSocketName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == boundDevice_ && named.st_ino == boundInode_) {
        ::unlinkat(folder_->fd, kSocketName, 0);
    }
    boundDevice_ = 0;
    boundInode_ = 0;
    folder_.reset();
    path_.clear();
}

// Clients that connected while the last request was served would otherwise see the socket
// close without a word.
void ScreenSocketServer::AnswerLeftConnections() {
    for (;;) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;
        SendAll(client, "ERR the program has ended\n");
        ::close(client);
    }
}

// Takes every client waiting to be taken; false when the listener failed.
bool ScreenSocketServer::Accept(std::vector<Client>* clients) {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                   errno == ECONNABORTED || errno == EMFILE || errno == ENFILE;
        if (!PeerAllowed(fd)) {
            ::close(fd);
            continue;
        }
        if (clients->size() >= kMaxClients) {
            size_t sent = 0;
            SendSome(fd, "ERR too many clients at once\n", &sent);
            ::close(fd);
            continue;
        }
        Client client;
        client.fd = fd;
        client.deadline = Clock::now() + std::chrono::milliseconds(budgetMs_);
        clients->push_back(std::move(client));
    }
}

void ScreenSocketServer::Answer(Client& client, const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (stopping_) {
        client.answer = "ERR the program has ended\n";
    } else if (verb == "KEY") {
        client.answer = PressKeys(words);
    } else if (verb == "SCREENSHOT") {
        client.answer = Screenshot();
    } else if (verb == "CALL" || verb == "CALLSTATE" || verb == "CALLEND") {
        client.answer = AnswerCallRequest(line);
    } else if (verb == "SIZE") {
        Surface* screen = ScreenSurface();
        client.answer =
            "OK " + std::to_string(screen->width) + "x" + std::to_string(screen->height) + "\n";
    } else {
        client.answer = "ERR unknown request\n";
    }
    client.answering = true;
    client.sent = 0;
    client.deadline = Clock::now() + std::chrono::milliseconds(budgetMs_);
}

// One wait for the listener, the wake pipe and every client, each client on its own deadline.
// A request is served as soon as its line is whole (on the user-interface thread, which the
// program's own pace bounds); what is slow about a client costs only that client's time.
void ScreenSocketServer::Serve() {
    std::vector<Client> clients;
    std::vector<pollfd> waits;
    char buffer[65536];
    while (!stopping_) {
        waits.assign({{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}});
        Clock::time_point first = Clock::time_point::max();
        for (const Client& c : clients) {
            waits.push_back({c.fd, short(c.answering ? POLLOUT : POLLIN), 0});
            first = std::min(first, c.deadline);
        }
        int timeout = -1;
        if (first != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
            timeout = int(std::max<int64_t>(0, std::min<int64_t>(left.count(), 60'000)));
        }
        const int ready = ::poll(waits.data(), waits.size(), timeout);
        if (ready < 0 && errno != EINTR) break;
        if (stopping_ || (waits[0].revents & POLLIN)) break;
        if ((waits[1].revents & POLLIN) && !Accept(&clients)) break;
        const auto now = Clock::now();
        for (size_t i = 0; i < clients.size() && i + 2 < waits.size(); ++i) {
            Client& c = clients[i];
            const short events = waits[i + 2].revents;
            bool keep = now < c.deadline;
            if (keep && !c.answering && (events & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) keep = false;
                if (got > 0) {
                    const std::string_view bytes(buffer, size_t(got));
                    const size_t end = bytes.find('\n');
                    c.request.append(bytes.substr(0, end));
                    if (end != std::string_view::npos) {
                        const std::string line = std::move(c.request);
                        Answer(c, line);
                    } else if (c.request.size() > kMaxRequest) {
                        c.answer = "ERR request too long\n";
                        c.answering = true;
                    }
                }
            }
            if (keep && c.answering) {
                keep = SendSome(c.fd, c.answer, &c.sent) && c.sent < c.answer.size();
            }
            if (!keep) {
                ::close(c.fd);
                c.fd = -1;
            }
        }
        std::erase_if(clients, [](const Client& c) { return c.fd < 0; });
    }
    // The program is going: each client still here hears so (or the rest of its answer).
    for (Client& c : clients) {
        if (c.answering) {
            SendSome(c.fd, c.answer, &c.sent);
        } else {
            size_t sent = 0;
            SendSome(c.fd, "ERR the program has ended\n", &sent);
        }
        ::close(c.fd);
    }
}

}  // namespace handset
