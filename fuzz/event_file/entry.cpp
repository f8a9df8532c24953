// Fuzz entry: the switcher's event-file reader, over bytes in memory and over the same bytes
// as a handset file. Both must give the same queue; every entry must take at least a record
// and a one-byte payload of the input; what was read, written back, must read back the same.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <string_view>

#include "BelltideUtil/event_file.h"
#include "common/engine_list.h"
#include "fuzz/support/temp_handset.h"
#include "fuzz/support/utf8_check.h"
#include "platform/kernel/utf16.h"

namespace {

using belltide_util::ProfileEntry;

bool SameFields(const belltide::EntryFields& a, const belltide::EntryFields& b) {
    belltide::StringSink left, right;
    return belltide::WriteCommonRecord(left, a) && belltide::WriteCommonRecord(right, b) &&
           left.bytes() == right.bytes();
}

bool SameQueue(const std::deque<ProfileEntry>& a, const std::deque<ProfileEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].profileName != b[i].profileName || !SameFields(a[i].fields, b[i].fields)) {
            return false;
        }
    }
    return true;
}

// T and the entries as an event file: the name as UTF-16 units with a terminator when it fits.
std::string WriteBack(const handset::SYSTEMTIME& t, const std::deque<ProfileEntry>& queue) {
    belltide::StringSink sink;
    if (!belltide::WriteSystemTime(sink, t)) std::abort();
    for (const ProfileEntry& entry : queue) {
        std::u16string name = handset::Utf8ToUtf16(entry.profileName);
        if (name.size() * 2 < belltide_util::kMaxPayloadBytes) name.push_back(0);
        std::string payload;
        handset::AppendUtf16Le(name, &payload);
        const uint16_t length = uint16_t(payload.size());
        if (!belltide::WriteCommonRecord(sink, entry.fields) || !belltide::WriteU16(sink, length) ||
            !sink.Write(payload.data(), payload.size())) {
            std::abort();
        }
    }
    return sink.bytes();
}

void ReadFromMemory(std::string_view bytes, handset::SYSTEMTIME* t,
                    std::deque<ProfileEntry>* queue) {
    belltide::MemorySource source(bytes);
    belltide_util::ReadEventRecords(source, t, queue);
}

}  // namespace

int FuzzEventFile(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    handset::SYSTEMTIME t{};
    std::deque<ProfileEntry> queue;
    ReadFromMemory(input, &t, &queue);

    const size_t smallest = belltide::kCommonRecordSize + 2 + 1;
    if (queue.size() * smallest + belltide_util::kEventHeaderBytes > size && !queue.empty()) {
        std::abort();
    }
    for (const ProfileEntry& entry : queue) {
        if (!belltide_fuzz::IsWellFormedUtf8(entry.profileName)) std::abort();
        if (handset::Utf8ToUtf16(entry.profileName).size() * 2 > belltide_util::kMaxPayloadBytes) {
            std::abort();
        }
    }

    // The file reader goes through the handset's files; it must see what memory sees.
    const std::string& root = belltide_fuzz::UseTempHandset();
    {
        std::ofstream out(root + "/event.dat", std::ios::binary | std::ios::trunc);
        out.write(input.data(), std::streamsize(input.size()));
    }
    handset::SYSTEMTIME fileT{};
    std::deque<ProfileEntry> fileQueue;
    if (belltide_util::ReadEventFile("\\event.dat", &fileT, &fileQueue) !=
            belltide_util::EventFileRead::Read ||
        !SameQueue(queue, fileQueue) || !(t == fileT)) {
        std::abort();
    }

    if (size < belltide_util::kEventHeaderBytes) return 0;
    handset::SYSTEMTIME againT{};
    std::deque<ProfileEntry> again;
    const std::string written = WriteBack(t, queue);
    ReadFromMemory(written, &againT, &again);
    if (!SameQueue(queue, again) || !(t == againT)) std::abort();
    return 0;
}
