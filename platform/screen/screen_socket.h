// The server side of ".handset/screen.sock": keys in, screenshots out, served on a thread of
// its own that hands every request to the user-interface thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace handset {

class ScreenSocketServer {
  public:
    ~ScreenSocketServer();
    // False when the socket cannot be bound (no handset, a path too long, or another running
    // program already serves the handset's screen).
    bool Start(const std::string& path);
    // Ends every request still waiting on the user-interface thread, then the serving thread.
    void Stop();
    const std::string& path() const { return path_; }

  private:
    void Serve();
    void Answer(int client);
    bool ReadRequestLine(int client, std::string* line);
    void AnswerLeftConnections();

    std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a byte written to wake_[1] ends the serving thread's waits
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace handset
