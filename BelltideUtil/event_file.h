// The event file as the switcher reads it: the event moment T (a 16-byte SYSTEMTIME), then the
// records of the entries that fire at T, read until the first record that cannot be read.
//
// The switcher's entry keeps the profile name itself, since it has no profile catalogue: the
// payload's UTF-16 characters up to the first zero. A payload is accepted only with a length
// of 1 to 260 bytes, so a damaged length ends the file instead of asking for a huge buffer.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "common/record_io.h"
#include "common/storage_item.h"
#include "platform/kernel/types.h"

namespace belltide_util {

inline constexpr size_t kMaxPayloadBytes = 260;
inline constexpr size_t kEventHeaderBytes = 16;
// Far above any real event file (a few entries due at one moment); a larger one is refused.
inline constexpr uint64_t kMaxEventFileBytes = 16u << 20;

struct ProfileEntry {
    belltide::EntryFields fields;
    std::string profileName;  // UTF-8, as the handset's services take text
};

// One record with its payload; End when nothing is left before the record, Broken when it is
// cut short or its payload length is outside 1..260.
belltide::RecordRead ReadProfileEntry(belltide::ByteSource& source, ProfileEntry* entry);

enum class EventFileRead {
    Read,        // T and the queue are filled (the queue may be empty)
    CannotOpen,  // the file exists but cannot be opened for reading (or is no plain file)
    TooLarge,    // larger than kMaxEventFileBytes, or more than the memory holds: not read
};

// The header must be read in full for T to count; a shorter file yields an empty queue.
EventFileRead ReadEventFile(std::string_view devicePath, handset::SYSTEMTIME* t,
                            std::deque<ProfileEntry>* queue);
// The same over bytes in memory (tests, fuzzing).
void ReadEventRecords(belltide::ByteSource& source, handset::SYSTEMTIME* t,
                      std::deque<ProfileEntry>* queue);

}  // namespace belltide_util
