/*
 * Moves raw bytes between records and their storage, and turns integers into little-endian bytes
 * and back. The fixed-width functions all pass through one pair of templates that know only the
 * abstract source or sink, so the same field code serves an open file and memory. A source that
 * runs out still answers true with a smaller count; false means the read itself failed.
 */
#include "common/record_io.h"

#include <cstring>

#include "platform/kernel/types.h"

namespace belltide {

bool StringSink::Write(const void* data, size_t size) {
    bytes_.append(static_cast<const char*>(data), size);
    return true;
}

bool FileSource::Read(void* buffer, size_t size, size_t* got) {
    // A file read may come back short before the end; keep asking until the field is whole
    // or the file has nothing more.
    size_t total = 0;
    while (total < size) {
        size_t step = 0;
        // When a later round fails, the bytes of the earlier ones are still in the buffer, so *got
        // counts them.
        if (!file_.Read(static_cast<char*>(buffer) + total, size - total, &step)) {
            *got = total;
            return false;
        }
        // A successful read of nothing is the end of the file; without this exit the loop would
        // never finish.
        if (step == 0) {
            break;
        }
        total += step;
    }
    *got = total;
    return true;
}

WholeFileRead ReadWholeFile(const std::string& devicePath, std::string* bytes, uint64_t maxBytes) {
    if (handset::ReadWholeFile(devicePath, bytes, maxBytes)) return WholeFileRead::Read;
    // The code is taken first and put back after the clear, so the caller finds the reason the
    // read failed. Clearing drops whatever part had arrived.
    const uint32_t why = handset::GetLastError();
    bytes->clear();
    handset::SetLastError(why);
    const bool absent = why == handset::kErrorFileNotFound || why == handset::kErrorPathNotFound;
    return absent ? WholeFileRead::Absent : WholeFileRead::Unreadable;
}

bool MemorySource::Read(void* buffer, size_t size, size_t* got) {
    // position_ grows by at most what is available, so it never passes the end and this
    // subtraction cannot wrap.
    size_t available = bytes_.size() - position_;
    size_t n = size < available ? size : available;
    if (n > 0) {
        std::memcpy(buffer, bytes_.data() + position_, n);
    }
    position_ += n;
    *got = n;
    return true;
}

namespace {

template <typename T>
bool WriteLittleEndian(ByteSink& sink, T value) {
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) {
        // Lowest byte first, whatever the machine's own order: a u16 of 0x0103 goes out as 03 01.
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    return sink.Write(bytes, sizeof(T));
}

template <typename T>
size_t ReadLittleEndian(ByteSource& source, T* value) {
    uint8_t bytes[sizeof(T)];
    size_t got = 0;
    // *value is set only from a whole field. With 3 of 4 bytes it keeps its old value and the
    // answer is 3.
    if (!source.Read(bytes, sizeof(T), &got) || got < sizeof(T)) {
        return got;
    }
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    *value = static_cast<T>(v);
    return got;
}

}  // namespace

bool WriteU8(ByteSink& sink, uint8_t value) {
    return WriteLittleEndian(sink, value);
}
bool WriteU16(ByteSink& sink, uint16_t value) {
    return WriteLittleEndian(sink, value);
}
bool WriteU32(ByteSink& sink, uint32_t value) {
    return WriteLittleEndian(sink, value);
}
bool WriteU64(ByteSink& sink, uint64_t value) {
    return WriteLittleEndian(sink, value);
}
size_t ReadU8(ByteSource& source, uint8_t* value) {
    return ReadLittleEndian(source, value);
}
size_t ReadU16(ByteSource& source, uint16_t* value) {
    return ReadLittleEndian(source, value);
}
size_t ReadU32(ByteSource& source, uint32_t* value) {
    return ReadLittleEndian(source, value);
}
size_t ReadU64(ByteSource& source, uint64_t* value) {
    return ReadLittleEndian(source, value);
}

bool ReadExactly(ByteSource& source, void* buffer, size_t size) {
    size_t got = 0;
    return source.Read(buffer, size, &got) && got == size;
}

}  // namespace belltide
