// Threads, per-thread message queues, events and sleeps.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace handset {

inline constexpr uint32_t kQuitMessage = 0x0012;
inline constexpr uint32_t kCommandMessage = 0x0111;

struct Message {
    void* window = nullptr;  // none for thread messages
    uint32_t code = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

using ThreadId = uint32_t;  // never 0 for a live thread

ThreadId CurrentThreadId();

// A started thread. Detach or Join before destruction (the destructor detaches).
class Thread {
  public:
    Thread() = default;
    ~Thread();
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    // Starts body on a new thread; its queue exists from the start, so messages may be posted
    // to id() as soon as Start returns.
    [[nodiscard]] bool Start(std::function<int()> body);
    ThreadId id() const;
    [[nodiscard]] bool Join(uint32_t timeoutMs, int* exitCode = nullptr);  // false on time-out
    void Detach();
    [[nodiscard]] bool IsStarted() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The calling thread's message queue (created on first use).
// Posting to a thread that has ended or never existed fails.
//
// A queue keeps three lanes and is always emptied in their order, as a phone's is: messages
// sent from other threads (their senders wait), then posted messages (the quit message among
// them), then input (keys). Each lane is first in, first out. A soft key that posts its command
// therefore has the command handled before the keys typed after it.
enum class QueueLane : uint8_t { Sent, Posted, Input };
[[nodiscard]] bool PostThreadMessage(ThreadId thread, uint32_t code, uintptr_t wParam,
                                     intptr_t lParam);
[[nodiscard]] bool PostMessageToQueue(ThreadId thread, const Message& message,
                                      QueueLane lane = QueueLane::Posted);
// Waits for the next message of the calling thread's queue. Returns false for the quit
// message (code kQuitMessage), true otherwise.
[[nodiscard]] bool GetMessage(Message* message);
// Waits at most timeoutMs; false on time-out (message untouched) — *gotQuit tells a quit apart.
[[nodiscard]] bool WaitMessage(Message* message, uint32_t timeoutMs, bool* gotQuit);
// Waits at most timeoutMs until anything is queued, taking nothing; false on time-out.
[[nodiscard]] bool WaitForMessages(uint32_t timeoutMs);
// Takes (or with remove false, only reads) the next message without waiting; false when the
// queue is empty.
[[nodiscard]] bool PeekMessage(Message* message, bool remove = true);
// Removes every queued message of the given code from the calling thread's queue.
size_t RemoveMessages(uint32_t code);
// How many messages of the given code a thread's queue holds (0 for a thread without one).
size_t CountMessages(ThreadId thread, uint32_t code);
// A copy of what one lane of a thread's queue holds, in order.
std::vector<Message> QueuedMessages(ThreadId thread, QueueLane lane);
void PostQuitMessage(int exitCode);

// An event, manual-reset or auto-reset.
class Event {
  public:
    explicit Event(bool manualReset, bool initiallySet = false);
    void Set();
    void Reset();
    [[nodiscard]] bool Wait(uint32_t timeoutMs);  // true when set within the time-out
    static constexpr uint32_t kInfinite = 0xFFFFFFFF;

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool manualReset_;
    bool set_;
};

void Sleep(uint32_t milliseconds);  // 0 yields the processor once

}  // namespace handset
