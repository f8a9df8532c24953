// Fuzz entry: what follows "CALL " on the screen socket, over arbitrary bytes. A request it
// accepts rings no longer than a call may and carries exactly its frames of samples (or
// none); written again it reads back as the same call.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/screen/call_request.h"

int FuzzCallRequest(const uint8_t* data, size_t size) {
    const std::string_view rest(reinterpret_cast<const char*>(data), size);
    handset::CallRequest call;
    if (!handset::ParseCallRequest(rest, &call)) return 0;
    if (call.rate < 1000 || call.frames == 0 ||
        call.frames > uint64_t(call.rate) * handset::kMaxCallSeconds)
        std::abort();
    if (!call.samples.empty() && call.samples.size() != call.frames) std::abort();
    const std::string again = handset::FormatCallRequest(call);
    handset::CallRequest read;
    if (again.rfind("CALL ", 0) != 0 || !handset::ParseCallRequest(again.substr(5), &read))
        std::abort();
    if (read.frames != call.frames || read.rate != call.rate || read.vibrate != call.vibrate ||
        read.from != call.from || read.samples != call.samples)
        std::abort();
    return 0;
}
