// Fuzz entry: GetParameter over arbitrary UTF-16 text. The first unit chooses the key
// length and the capacity; the rest is key then command line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/parameters.h"
#include "platform/kernel/utf16.h"

int FuzzParameters(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t keyLength = data[0] % 8;
    const uint16_t capacity = data[1];
    const std::u16string units = handset::DecodeUtf16Le(data + 2, size - 2);
    if (units.size() < keyLength) return 0;
    std::vector<char16_t> key(units.begin(), units.begin() + keyLength);
    key.push_back(0);
    std::vector<char16_t> line(units.begin() + keyLength, units.end());
    line.push_back(0);

    uint16_t sizing = 0;
    bool found = belltide::GetParameter(line.data(), key.data(), nullptr, &sizing);
    std::vector<char16_t> buffer(capacity + 1, 0x7777);
    uint16_t given = capacity;
    bool again = belltide::GetParameter(line.data(), key.data(), buffer.data(), &given);
    if (found != again) std::abort();
    if (found && capacity > 0) {
        if (given != (sizing < capacity ? sizing : capacity) || buffer[given - 1] != 0)
            std::abort();
    }
    if (buffer[capacity] != 0x7777) std::abort();  // nothing past the capacity
    return 0;
}
