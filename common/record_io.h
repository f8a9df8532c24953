// Where records go and come from. Whole files are read into memory and written from it, each
// in one system call: records come from bytes in memory (loads, the event file, fuzzing, the
// inspection command) and go to bytes in memory (saves, the event file); an open handset file
// serves the one reader that wants a file's first fields only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/kernel/files.h"

namespace belltide {

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual bool Write(const void* data, size_t size) = 0;  // all bytes or failure
};

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Reads up to size bytes; *got is what arrived (0 at the end). False on a read error.
    virtual bool Read(void* buffer, size_t size, size_t* got) = 0;
};

// Collects what is written, so that a whole file reaches the system in one write.
class StringSink final : public ByteSink {
  public:
    bool Write(const void* data, size_t size) override;
    const std::string& bytes() const { return bytes_; }
    void Reserve(size_t size) { bytes_.reserve(size); }

  private:
    std::string bytes_;
};

class FileSource final : public ByteSource {
  public:
    explicit FileSource(handset::File& file) : file_(file) {}
    bool Read(void* buffer, size_t size, size_t* got) override;

  private:
    handset::File& file_;
};

// What reading a whole file found. Only a file that is not there is Absent; one that is there
// but will not open (permissions, a folder in its place) or fails part way (an I/O error) is
// Unreadable, and the caller must not take it for an empty one.
enum class WholeFileRead { Read, Absent, Unreadable };
// Opens the file at a device path and reads all of it. On Unreadable the platform's last
// error tells why; a file larger than `maxBytes` is Unreadable (kErrorFileTooLarge) unread.
WholeFileRead ReadWholeFile(const std::string& devicePath, std::string* bytes, uint64_t maxBytes);

// Reads from bytes the caller keeps alive.
class MemorySource final : public ByteSource {
  public:
    explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
    bool Read(void* buffer, size_t size, size_t* got) override;

  private:
    std::string_view bytes_;
    size_t position_ = 0;
};

// Little-endian fields of a record laid out in memory: a record is read into (or built in) a
// buffer of its own, then taken apart (or handed over) with one call to its source or sink.
// On a little-endian machine a field is one load; the compiler does not see that in the loop.
template <typename T>
T LoadLittleEndian(const uint8_t* bytes) {
    if constexpr (std::endian::native == std::endian::little) {
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    } else {
        uint64_t value = 0;
        for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        return static_cast<T>(value);
    }
}
// Stores the value and answers the byte after it.
template <typename T>
uint8_t* StoreLittleEndian(uint8_t* bytes, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    return bytes + sizeof(T);
}

// Little-endian field access. Each Read* answers how many bytes of the field arrived, so a
// record reader can tell "nothing left" from "cut short".
bool WriteU8(ByteSink& sink, uint8_t value);
bool WriteU16(ByteSink& sink, uint16_t value);
bool WriteU32(ByteSink& sink, uint32_t value);
bool WriteU64(ByteSink& sink, uint64_t value);
size_t ReadU8(ByteSource& source, uint8_t* value);
size_t ReadU16(ByteSource& source, uint16_t* value);
size_t ReadU32(ByteSource& source, uint32_t* value);
size_t ReadU64(ByteSource& source, uint64_t* value);
// Reads exactly size bytes; false when fewer arrived.
bool ReadExactly(ByteSource& source, void* buffer, size_t size);

}  // namespace belltide
