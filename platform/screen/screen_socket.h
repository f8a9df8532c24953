// The server side of ".handset/screen.sock": keys in, screenshots out, served on a thread of
// its own that hands every request to the user-interface thread.
//
// Every client is served on its own time: the thread waits for all of them at once, so one
// that is silent, trickles its request or does not take its answer holds up nobody else, and
// each gets a bounded time to send its request and to take its answer.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/state_files.h"

namespace handset {

class ScreenSocketServer {
  public:
    // How long a client has to send its request, and again to take its answer.
    static constexpr int32_t kDefaultClientBudgetMs = 10'000;

    ~ScreenSocketServer();
    // Serves the handset's screen socket, bound in its state folder through the folder's
    // descriptor (so no handset path is too long for it). False when there is no handset or
    // another running program already serves the handset's screen.
    [[nodiscard]] bool Start(int32_t clientBudgetMs = kDefaultClientBudgetMs);
    // Ends every request still waiting on the user-interface thread, then the serving thread;
    // every client still connected is told the program has ended.
    void Stop();
    const std::string& path() const { return path_; }  // host path, for clients and messages

  private:
    struct Client;
    void Serve();
    [[nodiscard]] bool Accept(std::vector<Client>* clients);
    void Answer(Client& client, const std::string& line);
    void AnswerLeftConnections();

    std::shared_ptr<const StateFolderHold> folder_;
    std::string path_;
    int32_t budgetMs_ = kDefaultClientBudgetMs;
    int listener_ = -1;
    // The socket file it bound, so that a stop removes no other program's socket.
    dev_t boundDevice_ = 0;
    ino_t boundInode_ = 0;
    int wake_[2] = {-1, -1};  // a byte written to wake_[1] ends the serving thread's waits
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace handset
