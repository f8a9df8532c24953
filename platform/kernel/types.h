// Basic value types of the handset: time records, error codes, text conversion.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/utf16.h"  // the text conversions every caller of these types uses

namespace handset {

// 100-nanosecond units since 1601-01-01 00:00 of the handset's local wall clock.
struct FILETIME {
    uint64_t ticks = 0;
    friend constexpr auto operator<=>(FILETIME, FILETIME) = default;
};

// Calendar record; 16 bytes, field order as stored in files.
struct SYSTEMTIME {
    uint16_t year = 0;
    uint16_t month = 0;      // 1 = January .. 12
    uint16_t dayOfWeek = 0;  // 0 = Sunday .. 6 = Saturday; set by conversions from FILETIME
    uint16_t day = 0;        // 1..31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
    friend constexpr bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};
static_assert(sizeof(SYSTEMTIME) == 16);

inline constexpr uint64_t kTicksPerMillisecond = 10'000;
inline constexpr uint64_t kTicksPerSecond = 10'000'000;
inline constexpr uint64_t kTicksPerMinute = 60 * kTicksPerSecond;
inline constexpr uint64_t kTicksPerDay = 86'400 * kTicksPerSecond;  // 864 000 000 000

// Lengths of time in the units of the records: 100-ns ticks (a FILETIME's) and milliseconds
// (a SYSTEMTIME's finest field). Milliseconds widen to ticks by themselves; ticks become
// milliseconds only through a named cast, which truncates.
using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
using Milliseconds = std::chrono::duration<int64_t, std::milli>;

// The platform's error codes, as the thread's last error reports them.
enum ErrorCode : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorWriteProtect = 19,
    kErrorNotEnoughMemory = 8,
    kErrorWriteFault = 29,
    kErrorReadFault = 30,
    kErrorSharingViolation = 32,
    kErrorHandleEof = 38,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorDiskFull = 112,
    kErrorInsufficientBuffer = 122,
    kErrorBadPathName = 161,
    kErrorNotExecutable = 193,  // not a program of this machine
    kErrorFileTooLarge = 223,
    kErrorNotPlainFile = 222,  // a FIFO, socket, device (or folder) where a file is meant
    kErrorLinkRefused = 1921,  // a link where no link is followed
    kErrorAlreadyExists = 183,
    kErrorMoreData = 234,
    kErrorNoMoreItems = 259,
    kErrorTimeout = 1460,
};

uint32_t GetLastError();
void SetLastError(uint32_t code);
// Maps an errno value to the platform's code and makes it the thread's last error.
void SetLastErrorFromErrno(int err);
// A few words for a code, for messages that name the cause ("read-only file system").
const char* ErrorText(uint32_t code);

// Equal but for the case of ASCII letters, as the phone compares names of keys and languages.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace handset
