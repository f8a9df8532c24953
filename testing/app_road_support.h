// Support for the application tests that follow a change from the screen to the engine and the
// service: the notification service as a child process, readers for the handset command's
// JSON, and schedule files as the application writes them.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "testing/command.h"
#include "testing/eventually.h"
#include "testing/handset_service.h"
#include "testing/json.h"

namespace belltide::apptest {

// Every string value that follows `"key": ` in the text, in order (the handset command
// writes flat values without escapes in the fields read here).
inline std::vector<std::string> JsonStrings(const std::string& json, const std::string& key) {
    std::vector<std::string> values;
    const std::string marker = "\"" + key + "\": \"";
    for (size_t at = json.find(marker); at != std::string::npos; at = json.find(marker, at)) {
        at += marker.size();
        size_t end = json.find('"', at);
        if (end == std::string::npos) break;
        values.push_back(json.substr(at, end - at));
    }
    return values;
}

// The handles of "handset notifications --json", in order.
inline std::vector<unsigned> Handles(const std::string& json) {
    std::vector<unsigned> handles;
    handset::testing::Json list;
    std::string error;
    if (!handset::testing::Json::Parse(json, &list, &error)) return handles;
    for (const handset::testing::Json& entry : list.items()) {
        handles.push_back(unsigned(entry["handle"].integer()));
    }
    return handles;
}

// The start moments of the timed notifications in "handset notifications --json", in local
// wall time ("YYYY-MM-DD HH:MM:SS.mmm").
inline std::vector<std::string> TimedStarts(const std::string& json) {
    std::vector<std::string> starts;
    handset::testing::Json list;
    std::string error;
    if (!handset::testing::Json::Parse(json, &list, &error)) return starts;
    for (const handset::testing::Json& entry : list.items()) {
        if (entry["type"].text() == "time")
            starts.push_back(handset::testing::LocalPart(entry["start"]));
    }
    return starts;
}

// A schedule file as the application writes it: a weekly Normal entry on every day at each
// of the moments (100-ns ticks; only their time of day counts), with ids from 1.
inline std::string WeeklyNormalSchedule(const std::vector<uint64_t>& moments) {
    std::string bytes("\x04\xCE\x03\x01\x02\x00\x00\x00", 8);
    for (size_t i = 0; i < moments.size(); ++i) {
        std::string record(36, '\0');
        record[0] = 1;
        for (int b = 0; b < 8; ++b) record[4 + b] = char(moments[i] >> (8 * b));
        record[12] = 0x7F, record[13] = 1, record[14] = char(i + 1);
        bytes += record;
        bytes += std::string("\x0E\x00N\0o\0r\0m\0a\0l\0\0\0", 16);
    }
    return bytes;
}

// The little-endian unsigned value of `size` bytes at `offset`.
inline uint64_t LittleEndian(const std::string& bytes, size_t offset, size_t size) {
    uint64_t value = 0;
    for (size_t i = 0; i < size && offset + i < bytes.size(); ++i)
        value |= uint64_t(uint8_t(bytes[offset + i])) << (8 * i);
    return value;
}

}  // namespace belltide::apptest
