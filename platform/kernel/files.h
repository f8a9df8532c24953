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
    [[nodiscard]] bool Open(std::string_view devicePath, FileAccess access,
                            FileDisposition disposition);
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    // Reads up to size bytes; *got is 0 at the end of the file.
    [[nodiscard]] bool Read(void* buffer, size_t size, size_t* got);
    // Reads exactly size bytes; false (and *got short) at a short read.
    [[nodiscard]] bool ReadExact(void* buffer, size_t size);
    [[nodiscard]] bool Write(const void* data, size_t size);  // all bytes or failure
    [[nodiscard]] bool Seek(int64_t offset, int whence /* SEEK_SET, SEEK_CUR, SEEK_END */);
    int64_t Size() const;        // -1 on failure
    [[nodiscard]] bool Flush();  // to the disk (fsync)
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
[[nodiscard]] bool GetFileAttributes(std::string_view devicePath, FileAttributes* attributes);
[[nodiscard]] bool DeleteFile(std::string_view devicePath);
[[nodiscard]] bool CopyFile(std::string_view fromDevicePath, std::string_view toDevicePath,
                            bool failIfExists);
[[nodiscard]] bool CreateFolder(std::string_view devicePath);  // parent must exist
[[nodiscard]] bool CreateFolderTree(
    std::string_view devicePath);  // every missing folder on the way
// Copies a host file (a package's, outside the handset) to a device path, as CopyFile does.
[[nodiscard]] bool ImportHostFile(const std::string& hostFile, std::string_view toDevicePath);
// The same from an open plain file, read from its start.
[[nodiscard]] bool ImportOpenFile(int source, std::string_view toDevicePath);
// An open plain file copied into the folder held by the descriptor `folder` under `name`:
// made beside it, synced, renamed over it, the folder synced.
[[nodiscard]] bool CopyOpenFileInto(int source, int folder, const std::string& name);
[[nodiscard]] bool RemoveFolder(std::string_view devicePath);  // must be empty
// Puts a folder's names (files made, renamed or deleted in it) on the disk.
[[nodiscard]] bool FlushFolderNames(std::string_view deviceFolder);
// How many times this process asked the file system to put a handset file or folder on the
// disk through these services (each fsync of a file, a replacement's temporary or a folder
// counts once), so that tests can tell what a write waited for.
uint64_t FileSyncCount();

// Names (not paths) of the entries of a folder matching a wildcard pattern ("cte*.tmp";
// '*' any run, '?' one character, case-insensitive as the phone's file system), in name
// order. False when the folder cannot be read; an empty list when nothing matches.
bool FindFiles(std::string_view deviceFolder, std::string_view pattern,
               std::vector<std::string>* names);

// A new, uniquely named, empty file in the folder: prefix + uppercase hex + ".tmp"
// ("cte1A2B.tmp"), created exclusively so no two callers get the same name.
[[nodiscard]] bool CreateUniqueFile(std::string_view deviceFolder, std::string_view prefix,
                                    std::string* devicePath);

// How a whole-file replacement (WriteWholeFile, AtomicFileWriter) is committed. A file that
// need not survive a power cut is committed with Flush::Skip: still renamed over the target
// whole, but without waiting for the disk (after a power cut the old file may be back, or the
// new one empty).
enum class Flush { ToDisk, Skip };

// All of a plain file just opened, refused (kErrorFileTooLarge) past maxBytes before any of it
// is read. A file whose size holds still while it is read takes one read call. On a read
// error, what arrived is kept.
[[nodiscard]] bool ReadOpenedFile(File& file, std::string* bytes, uint64_t maxBytes);
// Convenience for small files. Only plain files are read or written: a FIFO, socket or
// device is refused at once (access denied), never waited on.
[[nodiscard]] bool ReadWholeFile(std::string_view devicePath, std::string* bytes);
// Same, refusing (kErrorFileTooLarge) a file larger than maxBytes before reading any of it.
[[nodiscard]] bool ReadWholeFile(std::string_view devicePath, std::string* bytes,
                                 uint64_t maxBytes);
// A host file (one the user names on the command line, outside any handset), read the same
// way: plain files only, refused past maxBytes.
[[nodiscard]] bool ReadHostFile(const std::string& hostFile, std::string* bytes, uint64_t maxBytes);
[[nodiscard]] bool WriteWholeFile(std::string_view devicePath, std::string_view bytes,
                                  Flush flush = Flush::ToDisk);  // atomic
[[nodiscard]] bool WriteStateFile(std::string_view name,
                                  std::string_view bytes);  // atomic, state folder

}  // namespace handset
