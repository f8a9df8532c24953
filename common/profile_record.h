// How a profile-switch entry keeps its profile: the record's payload is the profile's key name
// in UTF-16LE with its terminator, in a list whose header is the profile list's own. The
// application's entries resolve the name against the phone's catalogue; ProfileRecord keeps it
// as stored, for the tools that edit a schedule beside the application and must leave every
// entry they do not change exactly as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/storage_item.h"
#include "common/storage_list.h"
#include "platform/kernel/clocks.h"

namespace belltide {

inline constexpr uint16_t kProfileListMagic = 0xCE04;
inline constexpr uint32_t kProfileListVersion = 2;
// The reader takes payloads of 1..260 bytes: names of up to 129 characters and the terminator.
inline constexpr uint16_t kMaxProfilePayload = 260;

// The payload of a stored profile name, and the name in a payload (up to its first zero).
std::string ProfilePayload(const std::string& name);
std::string NameOfPayload(const std::string& payload);

// The payload after a profile record's common fields: Broken unless 1..260 bytes are there.
RecordRead ReadProfilePayload(ByteSource& source, std::string* payload);
// False (nothing written) for a payload the reader would refuse, which would drop this entry
// and every one after it.
bool WriteProfilePayload(ByteSink& sink, const std::string& payload);

class ProfileRecord : public StorageItem {
  public:
    ProfileRecord(uint32_t kind, int32_t secondsFlag,
                  const handset::WallClock& clock = handset::HandsetWallClock());

    bool Write(ByteSink& sink) override;
    RecordRead Read(ByteSource& source) override;

    std::string profileName() const { return NameOfPayload(payload); }
    void SetProfileName(const std::string& name) { payload = ProfilePayload(name); }

    std::string payload;  // as read, or as SetProfileName made it
};

// A profile list whose entries are ProfileRecords.
class ProfileRecordList : public StorageList {
  public:
    explicit ProfileRecordList(std::string devicePath,
                               const handset::WallClock& clock = handset::HandsetWallClock());
    std::unique_ptr<StorageItem> CreateItem() override;
};

}  // namespace belltide
