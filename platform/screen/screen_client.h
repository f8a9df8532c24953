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

inline bool ScreenSocketPathOfHandset(std::string* path) {
    std::string state;
    if (!StateFolder(&state)) return false;
    *path = state + "/screen.sock";
    return true;
}

namespace screen_client {

// Sends one request on a socket opened as an O_PATH descriptor: the connection goes through
// /proc/self/fd, so the socket's name is not looked up again and no path is too long.
inline bool RequestThrough(int socketFile, const std::string& request, std::string* line,
                           std::string* payload) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d", socketFile);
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

inline bool RequestAndClose(int socketFile, const std::string& request, std::string* line,
                            std::string* payload) {
    if (socketFile < 0) return false;
    const bool answered = RequestThrough(socketFile, request, line, payload);
    ::close(socketFile);
    return answered;
}

}  // namespace screen_client

// Sends one request to the socket at a host path; *line gets the answer line, *payload the
// bytes that follow it. A link at the socket's own name is not followed.
inline bool ScreenRequest(const std::string& socketPath, const std::string& request,
                          std::string* line, std::string* payload) {
    int fd = ::open(socketPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    return screen_client::RequestAndClose(fd, request, line, payload);
}

// The same to the handset's own screen socket, reached in its state folder the way every state
// file is (no link followed on the way).
inline bool ScreenRequestToHandset(const std::string& request, std::string* line,
                                   std::string* payload) {
    return screen_client::RequestAndClose(OpenStateSocket("screen.sock"), request, line, payload);
}

}  // namespace handset
