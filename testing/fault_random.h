// The random moments of fault tests: a seed printed at the start so that a failing run can be
// replayed (BELLTIDE_FAULT_SEED=N), and the number of rounds (BELLTIDE_FAULT_ROUNDS=N, a
// smaller default for every run).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace handset::testing {

inline unsigned FaultSeed(const char* test) {
    const char* text = std::getenv("BELLTIDE_FAULT_SEED");
    const unsigned seed = text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                        : std::random_device{}();
    std::printf("%s: seed %u (replay with BELLTIDE_FAULT_SEED=%u)\n", test, seed, seed);
    std::fflush(stdout);
    return seed;
}

inline int FaultRounds(int byDefault) {
    const char* text = std::getenv("BELLTIDE_FAULT_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : byDefault;
}

}  // namespace handset::testing
