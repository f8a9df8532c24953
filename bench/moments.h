// Moments for the benchmarks: one from its text, and reference moments spread at random.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "platform/kernel/clock.h"

namespace belltide::bench {

inline handset::FILETIME At(const char* text) {
    handset::FILETIME moment{};
    handset::ParseMoment(text, &moment);
    return moment;
}

// 1,024 moments over `years` years from `from`, to the second, the same ones every run.
inline std::vector<handset::FILETIME> RandomMoments(const char* from, uint64_t years) {
    std::mt19937_64 random(1);
    std::vector<handset::FILETIME> out;
    const handset::FILETIME start = At(from);
    for (int i = 0; i < 1024; ++i) {
        out.push_back(
            {start.ticks + (random() % (years * 365 * 86400)) * handset::kTicksPerSecond});
    }
    return out;
}

}  // namespace belltide::bench
