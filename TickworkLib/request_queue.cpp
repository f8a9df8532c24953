/*
 * Keeps codes in a deque under one mutex, so posting, taking, removing and closing never
 * interleave.
 */
#include "TickworkLib/request_queue.h"

#include <algorithm>

namespace tickwork {

bool RequestQueue::Post(uint32_t code) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    codes_.push_back(code);
    arrived_.notify_one();
    return true;
}

uint32_t RequestQueue::Wait() {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a code posted earlier is taken at once, and a
    // spurious wakeup waits again.
    arrived_.wait(lock, [this] { return !codes_.empty(); });
    uint32_t code = codes_.front();
    codes_.pop_front();
    return code;
}

size_t RequestQueue::RemoveAll(uint32_t code) {
    std::lock_guard lock(mutex_);
    return std::erase(codes_, code);
}

void RequestQueue::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

}  // namespace tickwork
