// libFuzzer driver for FuzzCallRequest (entry.cpp).
#include <cstddef>
#include <cstdint>

int FuzzCallRequest(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzCallRequest(data, size);
}
