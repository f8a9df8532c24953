// Schedule files for the benchmarks, as the application writes them: the list header, then the
// records, each with its payload.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/engine_list.h"
#include "common/record_io.h"
#include "common/storage_list.h"
#include "platform/kernel/files.h"

namespace belltide::bench {

// The application's own header (magic, format 1.3, list version 2).
inline constexpr ListHeader kApplicationHeader{0xCE04, 0x0103, 2};

inline std::string ScheduleFileBytes(const std::vector<EngineItem>& entries,
                                     const ListHeader& header = kApplicationHeader) {
    StringSink sink;
    WriteListHeader(sink, header);
    for (const EngineItem& entry : entries) entry.Write(sink);
    return sink.bytes();
}

// "storage.dat" in the device folder `folder` (with its trailing backslash).
inline bool WriteScheduleFile(const std::string& folder, const std::vector<EngineItem>& entries) {
    return handset::WriteWholeFile(folder + "storage.dat", ScheduleFileBytes(entries));
}

// The raw read of a host file, the limit beside a load: open, one read of the whole file into
// a buffer already big enough, close.
inline bool RawRead(const std::string& host, std::string* buffer) {
    int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t got = read(fd, buffer->data(), buffer->size());
    close(fd);
    return got == static_cast<ssize_t>(buffer->size());
}

}  // namespace belltide::bench
