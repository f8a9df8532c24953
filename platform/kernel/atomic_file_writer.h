// Whole-file replacement that never tears: the bytes go to a temporary file in the same
// folder, created exclusively under a name no other writer picks ("<file>.<unique>.new",
// never "*.tmp") and never through a link, are flushed to disk, renamed over the target, and
// the folder is flushed. On failure the previous file is exactly as it was, but for a commit
// whose folder alone could not be flushed: the new file is then in place, though a power cut
// might take it back. A target that is a link is replaced by the file, never written through.
#pragma once

#include <string>
#include <string_view>

#include "platform/kernel/files.h"

namespace handset {

class AtomicFileWriter {
  public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();  // abandons an uncommitted write
    [[nodiscard]] bool Begin(std::string_view devicePath);
    // A file of the handset's own state folder, which no device path reaches ("clock", or
    // names below it joined by '/').
    [[nodiscard]] bool BeginState(std::string_view name);
    // A file of a folder held open by descriptor (the descriptor stays the caller's).
    [[nodiscard]] bool BeginAt(int folder, std::string_view name);
    [[nodiscard]] bool Write(const void* data, size_t size);
    [[nodiscard]] bool Commit(Flush flush = Flush::ToDisk);
    void Abandon();

  private:
    [[nodiscard]] bool BeginIn(int folder, const std::string& name);

    int fd_ = -1;
    int folder_ = -1;     // descriptor of the target's folder
    std::string target_;  // names in that folder
    std::string temporary_;
};

}  // namespace handset
