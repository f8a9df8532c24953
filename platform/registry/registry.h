// The handset's registry: keys and values in ".handset/registry.db" (SQLite).
//
// Key and value names are case-insensitive, as on the phone; keys are addressed by
// backslash paths below a predefined root. String data is UTF-16LE bytes, as the phone stores
// it; the caller decides whether a terminator is part of the data. Safe for concurrent use by
// many processes; no name ever becomes SQL text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/types.h"

namespace handset {

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;

inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

// Results are platform error codes: kErrorSuccess (0), kErrorFileNotFound (2) for a missing
// key or value, kErrorMoreData (234) when a buffer is too small, kErrorNoMoreItems (259)
// past the last subkey, kErrorInvalidHandle (6), kErrorAccessDenied (5) when the database
// cannot be opened or written.
using RegResult = uint32_t;

// Opens or creates every missing key along `subKey` (empty: the parent itself).
[[nodiscard]] RegResult RegCreateKey(HKEY parent, std::string_view subKey, HKEY* key,
                                     bool* created = nullptr);
[[nodiscard]] RegResult RegOpenKey(HKEY parent, std::string_view subKey, HKEY* key);
RegResult RegCloseKey(HKEY key);

// Reads a value. With data == nullptr only *type and *size are filled. When *size is too
// small the result is kErrorMoreData and *size is the size needed.
RegResult RegQueryValue(HKEY key, std::string_view name, uint32_t* type, void* data,
                        uint32_t* size);
[[nodiscard]] RegResult RegSetValue(HKEY key, std::string_view name, uint32_t type,
                                    const void* data, uint32_t size);
[[nodiscard]] RegResult RegDeleteValue(HKEY key, std::string_view name);
// Several values of one key set in one commit: whatever stops it, all of them or none.
struct RegValueData {
    std::string name;
    uint32_t type = REG_NONE;
    std::vector<uint8_t> data;
};
[[nodiscard]] RegResult RegSetValues(HKEY key, const std::vector<RegValueData>& values);
// A string value for RegSetValues, stored as RegWriteString stores it.
RegValueData RegStringValue(std::string_view name, std::string_view value,
                            bool withTerminator = true);

RegResult RegQuerySubKeyCount(HKEY key, uint32_t* count);
// Name of the subkey at `index` in name order; kErrorNoMoreItems past the last.
RegResult RegEnumKey(HKEY key, uint32_t index, std::string* name);
// A key with all its values and every key below it, as one snapshot: keys and values that
// writers make, change or delete meanwhile show wholly as they were, or not at all. Values in
// name order, subkeys in the order RegEnumKey gives them.
struct RegTree {
    std::string name;  // the subkey's own name (empty for the key asked for)
    std::vector<RegValueData> values;
    std::vector<RegTree> subkeys;
};
RegResult RegReadTree(HKEY key, RegTree* tree);
RegResult RegEnumValue(HKEY key, uint32_t index, std::string* name, uint32_t* type,
                       std::vector<uint8_t>* data);
// Deletes the key below `parent` with all its subkeys and values.
[[nodiscard]] RegResult RegDeleteKey(HKEY parent, std::string_view subKey);

// Puts every change committed to the registry so far on the disk. A write is atomic, but
// without a flush after it a power cut may undo it (never tear it).
[[nodiscard]] RegResult RegFlushKey(HKEY key);

// Conveniences over the calls above (string data converted from/to UTF-16LE; a trailing
// terminator in stored data is dropped on reading).
RegResult RegReadString(HKEY key, std::string_view name, std::string* value);
[[nodiscard]] RegResult RegWriteString(HKEY key, std::string_view name, std::string_view value,
                                       bool withTerminator = true);
RegResult RegReadDword(HKEY key, std::string_view name, uint32_t* value);
[[nodiscard]] RegResult RegWriteDword(HKEY key, std::string_view name, uint32_t value);

// A number that changes whenever anything in the registry changes, by this process or any
// other: cheap enough to ask before every frame of the screen, so a reader can look again
// only when it differs. False when the registry cannot be opened.
[[nodiscard]] bool RegChangeStamp(uint64_t* stamp);

// Test seam: the next `count` value writes (RegSetValue and the conveniences over it) of
// this process fail with kErrorAccessDenied and change nothing.
void SetRegistryWriteFaults(uint32_t count);

}  // namespace handset
