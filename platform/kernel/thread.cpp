// Threads, per-thread message queues, events and sleeps.
//
// Every queue lives in one process-wide table keyed by thread id, so any thread can post to
// any other. Ids come from a counter and are never reused: a post to a thread that has ended
// fails instead of reaching a newer thread that happens to get the same kernel id.
#include "platform/kernel/thread.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <new>
#include <system_error>
#include <thread>

#include "platform/kernel/types.h"

namespace handset {
namespace {

constexpr size_t kLaneCount = 3;

struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Message> lanes[kLaneCount];  // indexed by QueueLane, retrieved in that order

    bool Empty() const {
        for (const auto& lane : lanes)
            if (!lane.empty()) return false;
        return true;
    }
    std::deque<Message>* FirstFull() {
        for (auto& lane : lanes)
            if (!lane.empty()) return &lane;
        return nullptr;
    }
};

struct QueueTable {
    std::mutex mutex;
    std::map<ThreadId, std::shared_ptr<Queue>> queues;
};

// Built in static storage and never destroyed, since detached threads may still post while
// the process exits. A std::map holds no memory once empty, so a library that contains this
// code and unloads after its threads have ended leaves nothing behind.
QueueTable& Table() {
    alignas(QueueTable) static unsigned char storage[sizeof(QueueTable)];
    static QueueTable* table = new (storage) QueueTable;
    return *table;
}

ThreadId NextThreadId() {
    static std::atomic<ThreadId> counter{0};
    ThreadId id = ++counter;
    if (id == 0) id = ++counter;  // wrapped: 0 means "no thread"
    return id;
}

void RegisterQueue(ThreadId id, std::shared_ptr<Queue> queue) {
    QueueTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.queues[id] = std::move(queue);
}

void UnregisterQueue(ThreadId id) {
    QueueTable& table = Table();
    std::lock_guard lock(table.mutex);
    table.queues.erase(id);
}

std::shared_ptr<Queue> FindQueue(ThreadId id) {
    QueueTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto found = table.queues.find(id);
    return found == table.queues.end() ? nullptr : found->second;
}

// The calling thread's identity and queue. Both are plain values: a thread_local with a
// destructor would keep a library that contains this code from unloading while any thread
// that used it lives, and an engine library unloads while its worker still runs. Threads of
// our own drop their queue when their body returns; any other thread that used a queue drops
// it through a thread-specific key, deleted again when this code itself unloads. For the same
// reason shared pointers are made with new, not make_shared, whose type tag is a unique
// symbol that pins a library in memory for good.
thread_local ThreadId selfId = 0;
thread_local Queue* selfQueue = nullptr;  // owned by the table while registered

void ForgetSelf() {
    if (selfQueue != nullptr) UnregisterQueue(selfId);
    selfQueue = nullptr;
}

struct ExitKey {
    pthread_key_t key;
    bool valid;
    ExitKey() {
        valid = pthread_key_create(&key, [](void*) { ForgetSelf(); }) == 0;
    }
    // Runs at exit or when this code unloads: the thread doing that drops its own queue.
    ~ExitKey() {
        ForgetSelf();
        if (valid) pthread_key_delete(key);
    }
};
ExitKey exitKey;

void AdoptQueue(ThreadId id, const std::shared_ptr<Queue>& queue, bool ownThread) {
    selfId = id;
    selfQueue = queue.get();
    if (!ownThread && exitKey.valid) pthread_setspecific(exitKey.key, queue.get());
}

Queue& SelfQueue() {
    if (selfId == 0) selfId = NextThreadId();
    if (selfQueue == nullptr) {
        std::shared_ptr<Queue> queue(new Queue);
        RegisterQueue(selfId, queue);
        AdoptQueue(selfId, queue, false);
    }
    return *selfQueue;
}

// Waits on cv until ready() holds or timeoutMs passes (Event::kInfinite: no limit).
template <typename Ready>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
             Ready ready) {
    if (timeoutMs == Event::kInfinite) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

ThreadId CurrentThreadId() {
    SelfQueue();
    return selfId;
}

// --- Thread ---------------------------------------------------------------------------------

struct Thread::State {
    ThreadId id = 0;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    int exitCode = 0;
};

Thread::~Thread() {
    Detach();
}

Thread::Thread(Thread&& other) noexcept : state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        Detach();
        state_ = std::move(other.state_);
    }
    return *this;
}

bool Thread::Start(std::function<int()> body) {
    if (state_ || !body) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    std::shared_ptr<State> state(new State);
    state->id = NextThreadId();
    std::shared_ptr<Queue> queue(new Queue);
    RegisterQueue(state->id, queue);  // before the thread runs, so posts right after Start land
    try {
        state->thread = std::thread([state, queue, body = std::move(body)] {
            AdoptQueue(state->id, queue, true);
            int exitCode = body();
            ForgetSelf();  // from here on posts to this thread fail
            std::lock_guard lock(state->mutex);
            state->exitCode = exitCode;
            state->finished = true;
            state->ended.notify_all();
        });
    } catch (const std::system_error&) {
        UnregisterQueue(state->id);
        SetLastError(kErrorNotEnoughMemory);
        return false;
    }
    state_ = std::move(state);
    return true;
}

ThreadId Thread::id() const {
    return state_ ? state_->id : 0;
}

bool Thread::Join(uint32_t timeoutMs, int* exitCode) {
    if (!state_) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    {
        std::unique_lock lock(state_->mutex);
        if (!WaitFor(state_->ended, lock, timeoutMs, [&] { return state_->finished; })) {
            SetLastError(kErrorTimeout);
            return false;
        }
        if (exitCode) *exitCode = state_->exitCode;
    }
    // The body has returned; what is left of the thread is its exit, which is short.
    if (state_->thread.joinable() && state_->thread.get_id() != std::this_thread::get_id()) {
        state_->thread.join();
    }
    return true;
}

void Thread::Detach() {
    if (state_ && state_->thread.joinable()) state_->thread.detach();
}

bool Thread::IsStarted() const {
    return state_ != nullptr;
}

// --- Message queues -------------------------------------------------------------------------

bool PostMessageToQueue(ThreadId thread, const Message& message, QueueLane lane) {
    std::shared_ptr<Queue> queue = thread == 0 ? nullptr : FindQueue(thread);
    auto index = static_cast<size_t>(lane);
    if (!queue || index >= kLaneCount) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    std::lock_guard lock(queue->mutex);
    queue->lanes[index].push_back(message);
    queue->arrived.notify_one();
    return true;
}

bool PostThreadMessage(ThreadId thread, uint32_t code, uintptr_t wParam, intptr_t lParam) {
    return PostMessageToQueue(thread, Message{nullptr, code, wParam, lParam});
}

bool WaitMessage(Message* message, uint32_t timeoutMs, bool* gotQuit) {
    if (gotQuit) *gotQuit = false;
    Queue& queue = SelfQueue();
    std::unique_lock lock(queue.mutex);
    if (!WaitFor(queue.arrived, lock, timeoutMs, [&] { return !queue.Empty(); })) return false;
    std::deque<Message>* lane = queue.FirstFull();
    Message next = lane->front();
    lane->pop_front();
    if (message) *message = next;
    if (next.code == kQuitMessage) {
        if (gotQuit) *gotQuit = true;
        return false;
    }
    return true;
}

bool WaitForMessages(uint32_t timeoutMs) {
    Queue& queue = SelfQueue();
    std::unique_lock lock(queue.mutex);
    return WaitFor(queue.arrived, lock, timeoutMs, [&] { return !queue.Empty(); });
}

bool GetMessage(Message* message) {
    return WaitMessage(message, Event::kInfinite, nullptr);
}

bool PeekMessage(Message* message, bool remove) {
    Queue& queue = SelfQueue();
    std::lock_guard lock(queue.mutex);
    std::deque<Message>* lane = queue.FirstFull();
    if (!lane) return false;
    if (message) *message = lane->front();
    if (remove) lane->pop_front();
    return true;
}

size_t RemoveMessages(uint32_t code) {
    Queue& queue = SelfQueue();
    std::lock_guard lock(queue.mutex);
    size_t removed = 0;
    for (auto& lane : queue.lanes) {
        removed += std::erase_if(lane, [code](const Message& m) { return m.code == code; });
    }
    return removed;
}

size_t CountMessages(ThreadId thread, uint32_t code) {
    std::shared_ptr<Queue> queue = thread == 0 ? nullptr : FindQueue(thread);
    if (!queue) return 0;
    std::lock_guard lock(queue->mutex);
    size_t count = 0;
    for (const auto& lane : queue->lanes) {
        count += size_t(std::count_if(lane.begin(), lane.end(),
                                      [code](const Message& m) { return m.code == code; }));
    }
    return count;
}

std::vector<Message> QueuedMessages(ThreadId thread, QueueLane lane) {
    std::shared_ptr<Queue> queue = thread == 0 ? nullptr : FindQueue(thread);
    auto index = static_cast<size_t>(lane);
    if (!queue || index >= kLaneCount) return {};
    std::lock_guard lock(queue->mutex);
    return {queue->lanes[index].begin(), queue->lanes[index].end()};
}

void PostQuitMessage(int exitCode) {
    // A thread that never read its queue has none yet, and the quit would be lost: with its
    // queue made here, nothing can refuse this post.
    SelfQueue();
    (void)PostThreadMessage(CurrentThreadId(), kQuitMessage, static_cast<uintptr_t>(exitCode), 0);
}

// --- Events and sleeps ----------------------------------------------------------------------

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    if (manualReset_) {
        cv_.notify_all();
    } else {
        cv_.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!WaitFor(cv_, lock, timeoutMs, [this] { return set_; })) return false;
    if (!manualReset_) set_ = false;  // an auto-reset event lets exactly one waiter through
    return true;
}

void Sleep(uint32_t milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

}  // namespace handset
