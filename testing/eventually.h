// Waiting for something a test can observe, instead of sleeping for a guessed time.
#pragma once

#include <chrono>
#include <thread>

namespace handset::testing {

// Asks `condition` every `poll` until it holds or `within` has passed; whether it held.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds within = std::chrono::seconds(20),
                std::chrono::milliseconds poll = std::chrono::milliseconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(poll);
    }
    return condition();
}

}  // namespace handset::testing
