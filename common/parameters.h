// Keyed parameters inside one command-line string, such as /F="\path\file".
#pragma once

#include <cstdint>

namespace belltide {

// Finds the value after the first occurrence of `key` that starts the line or follows a space
// (exact, case-sensitive). A value opening with '"' runs to the next '"' (or the end); any
// other value runs to the next space (or the end).
//   found, no destination:   *capacity = value length + 1
//   found, with destination: n = min(value length + 1, *capacity); the first n - 1 units and a
//                            terminating zero are written; *capacity = n (0 stays 0)
//   not found:               false; destination and capacity untouched
// Capacities count UTF-16 units, terminator included; a length that does not fit 16 bits is
// reported as 0xFFFF. An absent line or key, or no capacity, answers false.
bool GetParameter(const char16_t* commandLine, const char16_t* key, char16_t* destination,
                  uint16_t* capacity);

}  // namespace belltide
