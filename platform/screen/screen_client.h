// The client side of ".handset/screen.sock", for the handset command and tests.
//
// One request a connection, one line: "KEY <name>", "SCREENSHOT" or "SIZE". The answer is a
// line "OK …" or "ERR <reason>"; "OK <bytes>" after SCREENSHOT is followed by a PNG file.
#pragma once

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/device.h"
#include "platform/kernel/state_files.h"

namespace handset {

// The longest request line the server reads.
inline constexpr size_t kMaxScreenRequest = 16u << 20;

[[nodiscard]] inline bool ScreenSocketPathOfHandset(std::string* path) {
    std::string state;
    if (!StateFolder(&state)) return false;
    *path = state + "/screen.sock";
    return true;
}

namespace screen_client {

// Sends one request on a socket opened as an O_PATH descriptor: the connection goes through
// /proc/self/fd, so the socket's name is not looked up again and no path is too long.
// A connection to the socket an O_PATH descriptor holds, -1 when none is made.
inline int ConnectThrough(int socketFile) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d", socketFile);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

[[nodiscard]] inline bool RequestThrough(int socketFile, const std::string& request,
                                         std::string* line, std::string* payload) {
    const int fd = ConnectThrough(socketFile);
    if (fd < 0) return false;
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

[[nodiscard]] inline bool RequestAndClose(int socketFile, const std::string& request,
                                          std::string* line, std::string* payload) {
    if (socketFile < 0) return false;
    const bool answered = RequestThrough(socketFile, request, line, payload);
    ::close(socketFile);
    return answered;
}

}  // namespace screen_client

// The socket at a host path, as an O_PATH descriptor (a link at its own name is not followed),
// -1 when nothing or no socket is there.
inline int OpenSocketFile(const std::string& socketPath) {
    int fd = ::open(socketPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Sends one request to the socket at a host path; *line gets the answer line, *payload the
// bytes that follow it. A link at the socket's own name is not followed.
[[nodiscard]] inline bool ScreenRequest(const std::string& socketPath, const std::string& request,
                                        std::string* line, std::string* payload) {
    return screen_client::RequestAndClose(OpenSocketFile(socketPath), request, line, payload);
}

// The same to the handset's own screen socket, reached in its state folder the way every state
// file is (no link followed on the way).
[[nodiscard]] inline bool ScreenRequestToHandset(const std::string& request, std::string* line,
                                                 std::string* payload) {
    return screen_client::RequestAndClose(OpenStateSocket("screen.sock"), request, line, payload);
}

// The process that serves the handset's screen, as the kernel tells it of the socket's other
// end; 0 when none listens, or when it is another user's (then it is no program of this
// user's handset). The connection carries no request: the server sees it close unread.
inline int ScreenServerPid(const std::string& socketPath) {
    const int socketFile = OpenSocketFile(socketPath);
    if (socketFile < 0) return 0;
    const int fd = screen_client::ConnectThrough(socketFile);
    ::close(socketFile);
    if (fd < 0) return 0;
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    ::close(fd);
    return known && peer.uid == ::getuid() ? peer.pid : 0;
}

}  // namespace handset
