/*
 * Runs real threads against each other and checks which messages arrive, in what order, and with
 * which exit code the threads end. Thread bodies capture locals of the test by reference, so a
 * test joins its threads before it returns. Two tests post to the calling thread itself and drain
 * what they posted, because that queue belongs to the thread and not to the test: a leftover would
 * turn up in a later test on the same thread. Waits meant to time out last at most 30 ms, which
 * keeps the run short.
 */
#include "platform/kernel/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testing/eventually.h"

namespace handset {
namespace {

constexpr uint32_t kLongMs = 30'000;  // generous: the machine may be loaded

TEST(ThreadTest, MessagesPostedRightAfterStartArriveInOrderAndQuitEndsTheLoop) {
    std::vector<uintptr_t> seen;
    ThreadId seenId = 0;
    Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        seenId = CurrentThreadId();
        Message message;
        while (GetMessage(&message)) seen.push_back(message.wParam);
        // GetMessage copies the quit into message before it returns false, so wParam is the 42
        // posted below and becomes the exit code.
        return static_cast<int>(message.wParam);
    }));
    ASSERT_NE(worker.id(), 0u);
    // No handshake is needed first: Start registers the queue before the thread runs, so these
    // posts find it even if the body has not begun.
    for (uintptr_t i = 1; i <= 5; ++i) ASSERT_TRUE(PostThreadMessage(worker.id(), 0x400, i, 0));
    ASSERT_TRUE(PostThreadMessage(worker.id(), kQuitMessage, 42, 0));
    int exitCode = 0;
    ASSERT_TRUE(worker.Join(kLongMs, &exitCode));
    EXPECT_EQ(exitCode, 42);
    EXPECT_EQ(seenId, worker.id());
    EXPECT_EQ(seen, (std::vector<uintptr_t>{1, 2, 3, 4, 5}));
}

TEST(ThreadTest, RemoveMessagesDropsOnlyTheGivenCodeAndKeepsTheRestInOrder) {
    // Holds the worker back until the whole list is queued. Without it RemoveMessages could run
    // between two posts and the count would vary from run to run.
    Event go(true);
    size_t removed = 0;
    std::vector<uint32_t> after;
    Thread worker;
    ASSERT_TRUE(worker.Start([&] {
        if (!go.Wait(Event::kInfinite)) return 2;
        Message first;
        if (!GetMessage(&first) || first.code != kCommandMessage) return 1;
        removed = RemoveMessages(kCommandMessage);
        Message message;
        while (PeekMessage(&message)) after.push_back(message.code);
        return 0;
    }));
    const uint32_t codes[] = {kCommandMessage, 0x401,           kCommandMessage, kCommandMessage,
                              0x402,           kCommandMessage, kQuitMessage};
    for (uint32_t code : codes) ASSERT_TRUE(PostThreadMessage(worker.id(), code, 0, 0));
    go.Set();
    int exitCode = -1;
    ASSERT_TRUE(worker.Join(kLongMs, &exitCode));
    EXPECT_EQ(exitCode, 0);
    // Four command messages are posted and GetMessage takes the first, which leaves three to
    // remove. PeekMessage treats the quit like any other message, so it shows up in the list
    // below.
    EXPECT_EQ(removed, 3u);
    EXPECT_EQ(after, (std::vector<uint32_t>{0x401, 0x402, kQuitMessage}));
}

// Queued in the reverse of the lanes' order, with the quit among the posted messages.
TEST(ThreadTest, SentThenPostedThenInputWhateverTheOrderOfArrivalEachLaneInItsOwnOrder) {
    struct Queued {
        QueueLane lane;
        uintptr_t tag;
    };
    const Queued arrivals[] = {{QueueLane::Input, 31},  {QueueLane::Posted, 21},
                               {QueueLane::Input, 32},  {QueueLane::Sent, 11},
                               {QueueLane::Posted, 22}, {QueueLane::Sent, 12}};
    // Asking for the id also creates this thread's queue; without one the posts below would be
    // refused.
    const ThreadId self = CurrentThreadId();
    for (const Queued& q : arrivals) {
        ASSERT_TRUE(PostMessageToQueue(self, Message{nullptr, 0x400, q.tag, 0}, q.lane));
    }
    ASSERT_TRUE(PostMessageToQueue(self, Message{nullptr, kQuitMessage, 5, 0}));
    // The count spans the three lanes, and the quit has another code: two messages per lane make
    // six.
    EXPECT_EQ(CountMessages(self, 0x400), 6u);
    std::vector<Message> input = QueuedMessages(self, QueueLane::Input);
    ASSERT_EQ(input.size(), 2u);
    EXPECT_EQ(input[1].wParam, 32u);

    std::vector<uintptr_t> taken;
    Message message;
    // A look leaves the message in place; a wait for messages takes none.
    ASSERT_TRUE(WaitForMessages(kLongMs));
    ASSERT_TRUE(PeekMessage(&message, false));
    EXPECT_EQ(message.wParam, 11u);
    // Takes 11, and GetMessage then takes 12. The loop after them takes 21 and 22 and stops at the
    // quit, which stands behind them in the posted lane; input is still waiting, so the
    // PeekMessage loop collects 31 and 32.
    ASSERT_TRUE(PeekMessage(&message));
    taken.push_back(message.wParam);
    ASSERT_TRUE(GetMessage(&message));
    taken.push_back(message.wParam);
    while (GetMessage(&message)) taken.push_back(message.wParam);
    EXPECT_EQ(message.wParam, 5u);  // the quit, after the posted messages queued before it
    while (PeekMessage(&message)) taken.push_back(message.wParam);
    EXPECT_EQ(taken, (std::vector<uintptr_t>{11, 12, 21, 22, 31, 32}));
    // Nothing may stay behind in this thread's queue, and a zero time-out asks without waiting.
    EXPECT_FALSE(WaitForMessages(0));
}

TEST(ThreadTest, PostingToAnEndedOrUnknownThreadFails) {
    Thread worker;
    ASSERT_TRUE(worker.Start([] { return 0; }));
    ThreadId id = worker.id();
    // The body's wrapper drops the queue before it marks the thread finished, so after a
    // successful Join the id is certain to be gone from the table.
    ASSERT_TRUE(worker.Join(kLongMs));
    EXPECT_FALSE(PostThreadMessage(id, 0x400, 0, 0));
    EXPECT_FALSE(PostThreadMessage(0, 0x400, 0, 0));
    // Ids count up from 1, so a number this high has not been handed out.
    EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0u, 0x400, 0, 0));

    // A new thread gets a new id, so the old id stays dead.
    Thread next;
    ASSERT_TRUE(next.Start([] { return 0; }));
    EXPECT_NE(next.id(), id);
    EXPECT_TRUE(next.Join(kLongMs));
}

TEST(ThreadTest, WaitMessageTellsTimeOutQuitAndMessageApart) {
    Message message{nullptr, 7, 8, 9};
    bool gotQuit = true;
    // Time-out and quit both return false; only gotQuit separates them. It starts as true here to
    // show that the call clears it.
    EXPECT_FALSE(WaitMessage(&message, 20, &gotQuit));
    EXPECT_FALSE(gotQuit);
    EXPECT_EQ(message.code, 7u);  // untouched on time-out
    EXPECT_FALSE(PeekMessage(&message));

    // Both posts go to the same lane, so the message comes out before the quit. The negative
    // lParam checks that the sign survives the queue.
    ASSERT_TRUE(PostThreadMessage(CurrentThreadId(), 0x400, 1, -2));
    PostQuitMessage(3);
    EXPECT_TRUE(WaitMessage(&message, kLongMs, &gotQuit));
    EXPECT_FALSE(gotQuit);
    EXPECT_EQ(message.code, 0x400u);
    EXPECT_EQ(message.lParam, -2);
    EXPECT_FALSE(WaitMessage(&message, kLongMs, &gotQuit));
    EXPECT_TRUE(gotQuit);
    EXPECT_EQ(message.code, kQuitMessage);
    EXPECT_EQ(message.wParam, 3u);
}

// A thread that quits before it ever read its queue still finds the quit there.
TEST(ThreadTest, AQuitPostedBeforeTheQueueWasFirstReadArrives) {
    // The thread below is a plain std::thread because Thread::Start would register a queue up
    // front and hide the case. PostQuitMessage has to create the queue itself, and the join comes
    // before the results are read.
    bool gotQuit = false;
    Message message;
    std::thread([&] {
        PostQuitMessage(5);
        EXPECT_FALSE(WaitMessage(&message, kLongMs, &gotQuit));
    }).join();
    EXPECT_TRUE(gotQuit);
    EXPECT_EQ(message.code, kQuitMessage);
    EXPECT_EQ(message.wParam, 5u);
}

TEST(ThreadTest, PostsFromManyThreadsAllArrive) {
    constexpr int kSenders = 8, kEach = 1000;
    // Only the receiver writes this count, and the test reads it after joining the receiver.
    std::atomic<int> received{0};
    Thread receiver;
    ASSERT_TRUE(receiver.Start([&] {
        Message message;
        while (GetMessage(&message)) ++received;
        return 0;
    }));
    std::vector<Thread> senders(kSenders);
    for (Thread& sender : senders) {
        ASSERT_TRUE(sender.Start([&] {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                if (!PostThreadMessage(receiver.id(), 0x400, i, 0)) ++failures;
            }
            // Refused posts travel back as the exit code, so a lost message can be told from one
            // that was never queued.
            return failures;
        }));
    }
    for (Thread& sender : senders) {
        int failures = -1;
        ASSERT_TRUE(sender.Join(kLongMs, &failures));
        EXPECT_EQ(failures, 0);
    }
    // Posted only once the senders have been joined: the quit shares a lane with their messages,
    // and an earlier one would end the loop before all 8 * 1000 were counted.
    ASSERT_TRUE(PostThreadMessage(receiver.id(), kQuitMessage, 0, 0));
    ASSERT_TRUE(receiver.Join(kLongMs));
    EXPECT_EQ(received.load(), kSenders * kEach);
}

TEST(ThreadTest, JoinTimesOutWhileTheBodyRuns) {
    Event release(true);
    Thread worker;
    ASSERT_TRUE(worker.Start([&] { return release.Wait(Event::kInfinite) ? 5 : 6; }));
    // A timed-out Join leaves the thread as it was, so the second Join below can still collect the
    // exit code.
    EXPECT_FALSE(worker.Join(30));
    release.Set();
    int exitCode = 0;
    EXPECT_TRUE(worker.Join(kLongMs, &exitCode));
    EXPECT_EQ(exitCode, 5);
    // A Thread that was never started has nothing to wait for and fails at once. A joined one
    // keeps its state, which is why the Start below is refused.
    EXPECT_FALSE(Thread().Join(0));
    EXPECT_FALSE(worker.Start([] { return 0; }));  // one body per Thread
}

TEST(EventTest, ManualResetReleasesEveryWaiterAndStaysSet) {
    Event event(true);
    EXPECT_FALSE(event.Wait(10));
    std::atomic<int> released{0};
    std::vector<Thread> waiters(4);
    for (Thread& waiter : waiters) {
        ASSERT_TRUE(waiter.Start([&] {
            if (event.Wait(kLongMs)) ++released;
            return 0;
        }));
    }
    // It does not matter whether the waiters are already waiting: the event stays set, so a late
    // one passes straight through.
    event.Set();
    for (Thread& waiter : waiters) ASSERT_TRUE(waiter.Join(kLongMs));
    EXPECT_EQ(released.load(), 4);
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(0));
}

TEST(EventTest, AutoResetLetsOneWaiterThroughPerSet) {
    // The second argument sets the event from the start. The first Wait uses that up, so the next
    // one finds it clear.
    Event event(false, true);
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
    std::atomic<int> released{0};
    std::vector<Thread> waiters(3);
    for (Thread& waiter : waiters) {
        ASSERT_TRUE(waiter.Start([&] {
            if (event.Wait(kLongMs)) ++released;
            return 0;
        }));
    }
    // Each set lets exactly one waiter through; a set with nobody waiting is kept for the next.
    event.Set();
    // The second Set must wait until the first has been used. The event holds one flag and no
    // count, so two sets in a row could merge and release a single waiter.
    EXPECT_TRUE(testing::Eventually([&] { return released.load() >= 1; }, std::chrono::seconds(30),
                                    std::chrono::milliseconds(1)));
    event.Set();
    EXPECT_TRUE(testing::Eventually([&] { return released.load() >= 2; }, std::chrono::seconds(30),
                                    std::chrono::milliseconds(1)));
    Sleep(50);  // a third waiter let through would show by now
    EXPECT_EQ(released.load(), 2);
    // Frees the last waiter, which would otherwise sit out its full time limit before the joins.
    event.Set();
    for (Thread& waiter : waiters) ASSERT_TRUE(waiter.Join(kLongMs));
    EXPECT_EQ(released.load(), 3);
}

}  // namespace
}  // namespace handset
