// The worker's message queue: thread-message codes in arrival order, waited on by the one
// worker, posted to from any thread.
//
// The engine keeps a queue of its own rather than the handset's per-thread queue because that
// one lives in a thread_local with a destructor: glibc then pins the library while the worker
// lives, so unloading would neither run the library's detach nor stop the worker.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace tickwork {

class RequestQueue {
  public:
    // False once the queue was closed (no worker takes messages any more).
    [[nodiscard]] bool Post(uint32_t code);
    // Waits for the next message and takes it.
    uint32_t Wait();
    // Removes every queued message of this code; answers how many went.
    size_t RemoveAll(uint32_t code);
    // Refuses further posts; what is queued stays to be taken.
    void Close();

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<uint32_t> codes_;
    bool closed_ = false;
};

}  // namespace tickwork
