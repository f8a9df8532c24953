// The random draws of tests: a seed printed at the start so that a failing run can be
// replayed (BELLTIDE_FAULT_SEED=N), new each run or, for a test that keeps one draw, its own;
// and the number of rounds (BELLTIDE_FAULT_ROUNDS=N, a smaller default for every run).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace handset::testing {

// The seed BELLTIDE_FAULT_SEED names, else byDefault, printed under the test's name.
inline unsigned FaultSeedOr(const char* test, unsigned byDefault) {
    const char* text = std::getenv("BELLTIDE_FAULT_SEED");
    const unsigned seed =
        text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : byDefault;
    std::printf("%s: seed %u (replay with BELLTIDE_FAULT_SEED=%u)\n", test, seed, seed);
    std::fflush(stdout);
    return seed;
}

// A new seed each run unless BELLTIDE_FAULT_SEED names one.
inline unsigned FaultSeed(const char* test) {
    return FaultSeedOr(test, std::random_device{}());
}

inline int FaultRounds(int byDefault) {
    const char* text = std::getenv("BELLTIDE_FAULT_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : byDefault;
}

}  // namespace handset::testing
