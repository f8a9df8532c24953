// Shared fixtures of the schedule-core tests: moments from text, entries, files on a handset.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/engine_list.h"
#include "common/storage_item.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "testing/temp_handset.h"

namespace belltide::testing {

// "YYYY-MM-DD HH:MM[:SS[.mmm]]" as a moment; fails the test on a bad text.
inline FILETIME At(std::string_view text) {
    FILETIME moment{};
    std::string full(text);
    // Sixteen characters is the form without seconds, so "2010-03-05 09:00" becomes "2010-03-05
    // 09:00:00". Longer texts reach the parser as they are.
    if (full.size() == 16) full += ":00";
    EXPECT_TRUE(handset::ParseMoment(full, &moment)) << full;
    return moment;
}

// NoOccurrence lies above the calendar's last moment, so it gets a word of its own instead of
// going to the formatter.
inline std::string Text(FILETIME moment) {
    return moment == NoOccurrence ? "none" : handset::FormatMoment(moment);
}

inline EngineItem Entry(uint32_t kind, std::string_view when, uint32_t id = 1) {
    EngineItem entry;
    entry.kind = kind;
    entry.dateTime = At(when);
    entry.id = id;
    return entry;
}

inline EngineItem Weekly(std::string_view when, uint32_t days, uint32_t id = 1) {
    EngineItem entry = Entry(OCCURS_WEEKLY, when, id);
    entry.daysOfWeek = days;
    return entry;
}

// Takes no id, so each entry built here carries Entry's default of 1. With the defaults left alone
// the rule runs in every month and only monthDay matters to the caller.
inline EngineItem Monthly(std::string_view when, uint16_t type, int32_t monthDay,
                          uint32_t months = kEveryMonth, int32_t weekIndex = 0,
                          uint32_t weekday = 0) {
    EngineItem entry = Entry(OCCURS_MONTHLY, when);
    entry.monthlyType = type;
    entry.monthDay = monthDay;
    entry.months = months;
    entry.weekIndex = weekIndex;
    entry.weekday = weekday;
    return entry;
}

// UTF-16LE text with its terminator, as a profile record's payload.
inline std::vector<uint8_t> NamePayload(std::u16string_view name) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : name) {
        // Low byte first: the unit 0x0416 is stored as 16 04.
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

// An engine-format schedule file: header then the entries' engine records.
inline std::string ScheduleBytes(const std::vector<EngineItem>& entries, uint16_t magic = 0xCE04,
                                 uint32_t listVersion = 2) {
    // The header takes 8 bytes (2 + 2 + 4) and holds no entry count; the records follow it
    // directly. The magic and list version are parameters so that a test can build a header with
    // other values.
    StringSink sink;
    WriteU16(sink, magic);
    WriteU16(sink, 0x0103);
    WriteU32(sink, listVersion);
    for (const EngineItem& entry : entries) entry.Write(sink);
    return sink.bytes();
}

// A file that cannot be opened gives the same empty string as an empty file, so a test that cares
// about the difference must check existence itself.
inline std::string ReadHostFile(const std::string& hostPath) {
    std::string bytes;
    FILE* f = std::fopen(hostPath.c_str(), "rb");
    if (!f) return bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

inline void WriteHostFile(const std::string& hostPath, std::string_view bytes) {
    FILE* f = std::fopen(hostPath.c_str(), "wb");
    // A fatal assertion leaves only this helper: the calling test is marked failed but runs on.
    ASSERT_NE(f, nullptr) << hostPath;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace belltide::testing
