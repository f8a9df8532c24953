// Two names of the host file system swapped with RENAME_EXCHANGE at random moments, as an
// attacker racing a check and a use would: the race tests' adversary.
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

namespace handset::testing {

// Swaps a and b on a thread of its own until destroyed: a random spell with the names in
// place (up to inPlaceUs), a swap, a random spell swapped (up to swappedUs), the swap undone.
// The names end where they began. A spell of at most 10 µs is not slept at all, so the gap
// between a check and a use, microseconds long, is met often.
class NameSwapper {
  public:
    NameSwapper(std::string a, std::string b, unsigned seed, int inPlaceUs, int swappedUs)
        : a_(std::move(a)),
          b_(std::move(b)),
          random_(seed),
          inPlace_(0, inPlaceUs),
          swapped_(0, swappedUs),
          thread_([this] { Run(); }) {}
    ~NameSwapper() {
        stop_ = true;
        thread_.join();
    }
    NameSwapper(const NameSwapper&) = delete;
    NameSwapper& operator=(const NameSwapper&) = delete;
    int swaps() const { return swaps_; }

  private:
    void Pause(std::uniform_int_distribution<int>& spell) {
        const int us = spell(random_);
        if (us > 10) std::this_thread::sleep_for(std::chrono::microseconds(us));
    }
    bool Exchange() {
        return renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0;
    }
    void Run() {
        while (!stop_) {
            Pause(inPlace_);
            if (!Exchange()) continue;
            ++swaps_;
            Pause(swapped_);
            Exchange();
        }
    }

    std::string a_, b_;
    std::mt19937 random_;
    std::uniform_int_distribution<int> inPlace_, swapped_;
    std::atomic<bool> stop_{false};
    std::atomic<int> swaps_{0};
    std::thread thread_;
};

}  // namespace handset::testing
