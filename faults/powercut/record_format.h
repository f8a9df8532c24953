// The operation log the recorder writes and the crash-state builder reads: one record per
// change a process made to a file or folder below the recorded root, in the order the
// changes happened across every process (each change and its record are made under one lock).
#pragma once

#include <cstdint>

namespace powercut {

enum class Op : uint8_t {
    Entry = 1,        // a name in a folder now names an object (made by open O_CREAT or mkdir)
    Write = 2,        // bytes written to a file at an offset
    Truncate = 3,     // a file's size set
    Sync = 4,         // fsync / fdatasync of a file or folder
    Rename = 5,       // a name moved (flags as renameat2's)
    Unlink = 6,       // a name removed (a file, a link or an empty folder)
    Chmod = 7,        // an object's permission bits
    Unsupported = 8,  // something the builder cannot replay; the log is refused
};

// Every record: this header, then the operation's fields below, then its names or bytes.
struct RecordHeader {
    uint32_t size;  // of the whole record
    Op op;
    uint8_t pad[3];
    int32_t pid;
};

struct ObjectId {
    uint64_t dev, ino;
};

struct EntryFields {  // then the name
    ObjectId folder, object;
    uint32_t mode;  // st_mode
    uint32_t nameLength;
};

struct WriteFields {  // then the bytes
    ObjectId object;
    uint64_t offset;
    uint64_t length;
};

struct TruncateFields {
    ObjectId object;
    uint64_t size;
};

struct SyncFields {
    ObjectId object;
};

struct RenameFields {  // then both names
    ObjectId fromFolder, toFolder;
    uint32_t flags;
    uint32_t fromLength, toLength;
};

struct UnlinkFields {  // then the name
    ObjectId folder;
    uint32_t nameLength;
};

struct ChmodFields {
    ObjectId object;
    uint32_t mode;
};

struct UnsupportedFields {  // then the text
    uint32_t length;
};

}  // namespace powercut
