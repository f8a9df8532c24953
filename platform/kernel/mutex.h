// Named mutexes shared by every process of the handset.
//
// A mutex "exists" while any process holds a handle to it. A holder that dies (even by
// SIGKILL) frees both its ownership and its handle: nothing stays locked after a crash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace handset {

class NamedMutex {
  public:
    NamedMutex() = default;
    ~NamedMutex();  // releases and closes
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates or opens the mutex of this name (any text; case-sensitive). *alreadyExisted
    // tells whether another handle to it was open in any process at that moment.
    [[nodiscard]] bool Create(std::string_view name, bool initiallyOwned, bool* alreadyExisted);
    // Waits at most timeoutMs for ownership; false on time-out.
    [[nodiscard]] bool Wait(uint32_t timeoutMs);
    bool Release();
    void Close();
    [[nodiscard]] bool IsOpen() const { return presenceFd_ >= 0; }

  private:
    std::string name_;
    int presenceFd_ = -1;
    int ownerFd_ = -1;
    bool owned_ = false;
};

}  // namespace handset
