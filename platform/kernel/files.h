// Files and folders of the handset, addressed by device path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace handset {

enum class FileAccess { Read, Write, ReadWrite };
enum class FileDisposition {
    OpenExisting,  // fails when missing
    CreateAlways,  // creates or truncates
    CreateNew,     // fails when present
    OpenAlways,    // opens or creates
    Append,        // opens or creates, every write goes to the end
};

// An open file. Move-only; closes itself.
class File {
  public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // On failure returns false and sets the last error.
    bool Open(std::string_view devicePath, FileAccess access, FileDisposition disposition);
    bool IsOpen() const { return fd_ >= 0; }
    // Reads up to size bytes; *got is 0 at the end of the file.
    bool Read(void* buffer, size_t size, size_t* got);
    // Reads exactly size bytes; false (and *got short) at a short read.
    bool ReadExact(void* buffer, size_t size);
    bool Write(const void* data, size_t size);  // all bytes or failure
    bool Seek(int64_t offset, int whence /* SEEK_SET, SEEK_CUR, SEEK_END */);
    int64_t Size() const;  // -1 on failure
    bool Flush();          // to the disk (fsync)
    void Close();
    void Adopt(int fd) {  // an open descriptor of a plain file, closed by this object
        Close();
        fd_ = fd;
    }
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

struct FileAttributes {
    bool isFolder = false;
    uint64_t size = 0;
    // Tell one version of a file from the next: a file replaced whole has another id, one
    // written in place another modification time.
    uint64_t fileId = 0;
    int64_t modifiedNs = 0;
};

// Each returns false and sets the last error on failure.
bool GetFileAttributes(std::string_view devicePath, FileAttributes* attributes);
bool DeleteFile(std::string_view devicePath);
bool CopyFile(std::string_view fromDevicePath, std::string_view toDevicePath, bool failIfExists);
bool CreateFolder(std::string_view devicePath);      // parent must exist
bool CreateFolderTree(std::string_view devicePath);  // every missing folder on the way
// Copies a host file (a package's, outside the handset) to a device path, as CopyFile does.
bool ImportHostFile(const std::string& hostFile, std::string_view toDevicePath);
// The same from an open plain file, read from its start.
bool ImportOpenFile(int source, std::string_view toDevicePath);
// An open plain file copied into the folder held by the descriptor `folder` under `name`:
// made beside it, synced, renamed over it, the folder synced.
bool CopyOpenFileInto(int source, int folder, const std::string& name);
bool RemoveFolder(std::string_view devicePath);  // must be empty
// Puts a folder's names (files made, renamed or deleted in it) on the disk.
bool FlushFolderNames(std::string_view deviceFolder);

// Names (not paths) of the entries of a folder matching a wildcard pattern ("cte*.tmp";
// '*' any run, '?' one character, case-insensitive as the phone's file system), in name
// order. False when the folder cannot be read; an empty list when nothing matches.
bool FindFiles(std::string_view deviceFolder, std::string_view pattern,
               std::vector<std::string>* names);

// A new, uniquely named, empty file in the folder: prefix + uppercase hex + ".tmp"
// ("cte1A2B.tmp"), created exclusively so no two callers get the same name.
bool CreateUniqueFile(std::string_view deviceFolder, std::string_view prefix,
                      std::string* devicePath);

// Whole-file replacement that never tears: the bytes go to a temporary file in the same
// folder, created exclusively under a name no other writer picks ("<file>.<unique>.new",
// never "*.tmp") and never through a link, are flushed to disk, renamed over the target, and
// the folder is flushed. On failure the previous file is exactly as it was. A target that is
// a link is replaced by the file, never written through.
//
// A file that need not survive a power cut is committed with Flush::Skip: still renamed over
// the target whole, but without waiting for the disk (after a power cut the old file may be
// back, or the new one empty).
enum class Flush { ToDisk, Skip };

class AtomicFileWriter {
  public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();  // abandons an uncommitted write
    bool Begin(std::string_view devicePath);
    // A file of the handset's own state folder, which no device path reaches ("clock", or
    // names below it joined by '/').
    bool BeginState(std::string_view name);
    // A file of a folder held open by descriptor (the descriptor stays the caller's).
    bool BeginAt(int folder, std::string_view name);
    bool Write(const void* data, size_t size);
    bool Commit(Flush flush = Flush::ToDisk);
    void Abandon();

  private:
    bool BeginIn(int folder, const std::string& name);

    int fd_ = -1;
    int folder_ = -1;     // descriptor of the target's folder
    std::string target_;  // names in that folder
    std::string temporary_;
};

// All of a plain file just opened, refused (kErrorFileTooLarge) past maxBytes before any of it
// is read. A file whose size holds still while it is read takes one read call. On a read
// error, what arrived is kept.
bool ReadOpenedFile(File& file, std::string* bytes, uint64_t maxBytes);
// Convenience for small files. Only plain files are read or written: a FIFO, socket or
// device is refused at once (access denied), never waited on.
bool ReadWholeFile(std::string_view devicePath, std::string* bytes);
// Same, refusing (kErrorFileTooLarge) a file larger than maxBytes before reading any of it.
bool ReadWholeFile(std::string_view devicePath, std::string* bytes, uint64_t maxBytes);
// A host file (one the user names on the command line, outside any handset), read the same
// way: plain files only, refused past maxBytes.
bool ReadHostFile(const std::string& hostFile, std::string* bytes, uint64_t maxBytes);
bool WriteWholeFile(std::string_view devicePath, std::string_view bytes,
                    Flush flush = Flush::ToDisk);                    // atomic
bool WriteStateFile(std::string_view name, std::string_view bytes);  // atomic, state folder

}  // namespace handset
