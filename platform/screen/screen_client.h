// The client side of ".handset/screen.sock", for the handset command and tests.
//
// One request a connection, one line: "KEY <name>", "SCREENSHOT" or "SIZE". The answer is a
// line "OK …" or "ERR <reason>"; "OK <bytes>" after SCREENSHOT is followed by a PNG file.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/device.h"

namespace handset {

// The longest request line the server reads.
inline constexpr size_t kMaxScreenRequest = 16u << 20;

inline bool ScreenSocketPathOfHandset(std::string* path) {
    std::string state;
    if (!StateFolder(&state)) return false;
    *path = state + "/screen.sock";
    return true;
}

// Sends one request; *line gets the answer line, *payload the bytes that follow it.
inline bool ScreenRequest(const std::string& socketPath, const std::string& request,
                          std::string* line, std::string* payload) {
    sockaddr_un address{};
    if (socketPath.size() >= sizeof(address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return false;
    }
    std::string message = request + "\n";
    bool sent = true;
    for (size_t at = 0; sent && at < message.size();) {
        ssize_t put = ::send(fd, message.data() + at, message.size() - at, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        sent = put > 0;
        if (sent) at += size_t(put);
    }
    std::string answer;
    char buffer[65536];
    ssize_t got = 0;
    while (sent && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, size_t(got));
    ::close(fd);
    size_t end = answer.find('\n');
    if (!sent || end == std::string::npos) return false;
    *line = answer.substr(0, end);
    if (payload) *payload = answer.substr(end + 1);
    return true;
}

// The process that serves the handset's screen, as the kernel tells it of the socket's other
// end; 0 when none listens, or when it is another user's (then it is no program of this
// user's handset). The connection carries no request: the server sees it close unread.
inline int ScreenServerPid(const std::string& socketPath) {
    sockaddr_un address{};
    if (socketPath.size() >= sizeof(address.sun_path)) return 0;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    ::close(fd);
    return known && peer.uid == ::getuid() ? peer.pid : 0;
}

}  // namespace handset
