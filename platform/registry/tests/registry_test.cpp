/*
 * Checks the registry through its public calls, against a real database file in a temporary
 * handset. The tests create keys, write and read values through the handles they get, and compare
 * result codes as well as data. Some go beyond one process or one handset: they fork children that
 * write at the same time, switch HANDSET_ROOT under an open handle, or count the syncs a write
 * costs. HANDSET_ROOT and the injected write faults are state of the whole process, so a test that
 * changes them affects every registry call after it.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/types.h"
#include "platform/store/store.h"
#include "testing/child_process.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

using testing::ForkChild;
using testing::TempHandset;
using testing::WaitChild;

// googletest builds a new fixture for every test, so each starts with a handset of its own and
// sees no keys from another test.
class RegistryTest : public ::testing::Test {
  protected:
    TempHandset handset_;

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If creation
    // fails the test goes on with handle 0, which the registry never gives out.
    HKEY Create(HKEY parent, std::string_view path, bool* created = nullptr) {
        HKEY key = 0;
        EXPECT_EQ(RegCreateKey(parent, path, &key, created), kErrorSuccess) << path;
        return key;
    }
};

TEST_F(RegistryTest, CreatesNestedKeysAndOpensThemInAnyLetterCase) {
    bool created = false;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Fennwick\\Tickwork2", &created);
    EXPECT_TRUE(created);
    // Other letter case and extra backslashes at both ends must lead to the same row, so nothing
    // is created this time.
    HKEY again = Create(HKEY_CURRENT_USER, "\\SOFTWARE\\fennwick\\Tickwork2\\", &created);
    EXPECT_FALSE(created);
    ASSERT_EQ(RegWriteString(key, "Path", "\\Program Files\\Belltide"), kErrorSuccess);

    std::string text;
    // Read through the second handle, which shows that both handles reach one key and not two
    // alike.
    EXPECT_EQ(RegReadString(again, "PATH", &text), kErrorSuccess);
    EXPECT_EQ(text, "\\Program Files\\Belltide");

    HKEY opened = 0;
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "software\\FENNWICK", &opened), kErrorSuccess);
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Missing", &opened), kErrorFileNotFound);
    EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Fennwick", &opened), kErrorFileNotFound)
        << "roots are separate trees";
    for (HKEY k : {key, again}) EXPECT_EQ(RegCloseKey(k), kErrorSuccess);
}

TEST_F(RegistryTest, StoresEachValueTypeAsWritten) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Values");
    // Zeros at the start, and again at the end, would be lost if the data were ever handled as a C
    // string.
    const std::vector<uint8_t> binary = {0, 1, 2, 0xFF, 0};
    ASSERT_EQ(RegSetValue(key, "Blob", REG_BINARY, binary.data(), 5), kErrorSuccess);
    // Four different bytes show up a wrong byte order, and the set top bit shows up a sign error
    // in putting them together.
    ASSERT_EQ(RegWriteDword(key, "Order", 0xA1B2C3D4), kErrorSuccess);
    ASSERT_EQ(RegWriteString(key, "Bare", "ab", /*withTerminator=*/false), kErrorSuccess);
    ASSERT_EQ(RegSetValue(key, "Empty", REG_BINARY, nullptr, 0), kErrorSuccess);

    uint32_t type = 0, size = 0;
    // With a null buffer the call reports type and size only.
    ASSERT_EQ(RegQueryValue(key, "blob", &type, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 5u);
    std::vector<uint8_t> small(3);
    // Three bytes for a value of five: the call must refuse and report the size needed.
    size = 3;
    EXPECT_EQ(RegQueryValue(key, "Blob", &type, small.data(), &size), kErrorMoreData);
    EXPECT_EQ(size, 5u);
    std::vector<uint8_t> read(8);
    size = 8;
    ASSERT_EQ(RegQueryValue(key, "Blob", &type, read.data(), &size), kErrorSuccess);
    read.resize(size);
    EXPECT_EQ(read, binary);

    uint32_t dword = 0;
    EXPECT_EQ(RegReadDword(key, "ORDER", &dword), kErrorSuccess);
    EXPECT_EQ(dword, 0xA1B2C3D4u);
    // The five bytes do not fit the DWORD buffer; the caller must see a wrong type, not
    // kErrorMoreData.
    EXPECT_EQ(RegReadDword(key, "Blob", &dword), kErrorInvalidParameter) << "not a DWORD";

    uint8_t bare[8] = {};
    size = sizeof bare;
    ASSERT_EQ(RegQueryValue(key, "Bare", &type, bare, &size), kErrorSuccess);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4u) << "no terminator was asked for";
    // UTF-16LE puts a zero after each ASCII letter, so 'b' is at index 2.
    EXPECT_EQ(bare[0], 'a');
    EXPECT_EQ(bare[2], 'b');

    // Starts at a wrong number on purpose, so that the 0 below can only come from the call.
    size = 99;
    EXPECT_EQ(RegQueryValue(key, "Empty", &type, bare, &size), kErrorSuccess);
    EXPECT_EQ(size, 0u);

    ASSERT_EQ(RegWriteDword(key, "order", 7), kErrorSuccess);  // overwrites, any case
    EXPECT_EQ(RegReadDword(key, "Order", &dword), kErrorSuccess);
    EXPECT_EQ(dword, 7u);
    EXPECT_EQ(RegDeleteValue(key, "ORDER"), kErrorSuccess);
    EXPECT_EQ(RegReadDword(key, "Order", &dword), kErrorFileNotFound);
    // The first delete took the row away, so a second one has nothing to remove and must say so.
    EXPECT_EQ(RegDeleteValue(key, "Order"), kErrorFileNotFound);
}

TEST_F(RegistryTest, NamesAreDataNeverSql) {
    // Holds a quote, an SQL comment and a line break but no backslash, so it stays a single path
    // component and can name one key.
    const std::string hostile = "x'); DROP TABLE keys; --\"$(rm -rf /)\n;";
    HKEY key = Create(HKEY_CURRENT_USER, hostile);
    ASSERT_EQ(RegWriteString(key, hostile, hostile), kErrorSuccess);
    std::string text;
    ASSERT_EQ(RegReadString(key, hostile, &text), kErrorSuccess);
    EXPECT_EQ(text, hostile);
    std::string name;
    // Index 0 is the only subkey here, so the name must come back exactly as it went in.
    ASSERT_EQ(RegEnumKey(HKEY_CURRENT_USER, 0, &name), kErrorSuccess);
    EXPECT_EQ(name, hostile);
    // The length 3 keeps the NUL inside the string; built from the literal alone it would be just
    // "a", a valid name.
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, std::string("a\0b", 3), &key),
              kErrorInvalidParameter);
    // One unit over the limit of 255.
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, std::string(256, 'k'), &key), kErrorInvalidParameter);
}

TEST_F(RegistryTest, CountsAndEnumeratesSubkeysInNameOrder) {
    HKEY profiles = Create(HKEY_CURRENT_USER, "ControlPanel\\Profiles");
    // Created out of order and with one name in lower case: compared by bytes "normal" would come
    // after "Silent", without regard to case it comes before it.
    for (const char* name : {"Silent", "normal", "Meeting", "Loud"}) {
        RegCloseKey(Create(profiles, name));
    }
    RegCloseKey(Create(profiles, "Loud\\Deeper"));
    uint32_t count = 0;
    ASSERT_EQ(RegQuerySubKeyCount(profiles, &count), kErrorSuccess);
    EXPECT_EQ(count, 4u) << "only direct subkeys count";

    std::vector<std::string> names;
    std::string name;
    // The loop ends on the first result that is not success; the check after it makes sure that
    // index 4 of four keys gives kErrorNoMoreItems and no other error.
    for (uint32_t i = 0; RegEnumKey(profiles, i, &name) == kErrorSuccess; ++i) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Loud", "Meeting", "normal", "Silent"}));
    EXPECT_EQ(RegEnumKey(profiles, 4, &name), kErrorNoMoreItems);

    // "b" is written first, so finding "A" at index 0 shows that values are listed by name and not
    // in the order of writing.
    ASSERT_EQ(RegWriteDword(profiles, "b", 2), kErrorSuccess);
    ASSERT_EQ(RegWriteDword(profiles, "A", 1), kErrorSuccess);
    uint32_t type = 0;
    std::vector<uint8_t> data;
    ASSERT_EQ(RegEnumValue(profiles, 0, &name, &type, &data), kErrorSuccess);
    EXPECT_EQ(name, "A");
    EXPECT_EQ(data, (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(RegEnumValue(profiles, 2, &name, &type, &data), kErrorNoMoreItems);
}

TEST_F(RegistryTest, DeletesAKeyWithEverythingBelowIt) {
    // Two levels below the key that is deleted, so the value goes only if the deletion reaches the
    // whole tree.
    HKEY deep = Create(HKEY_CURRENT_USER, "Software\\Fennwick\\Tickwork2\\Belltide");
    ASSERT_EQ(RegWriteString(deep, "Path", "\\Program Files\\Belltide"), kErrorSuccess);
    HKEY sibling = Create(HKEY_CURRENT_USER, "Software\\Other");

    ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "\\Software\\Fennwick"), kErrorSuccess);
    HKEY opened = 0;
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Fennwick", &opened), kErrorFileNotFound);
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Other", &opened), kErrorSuccess);
    std::string text;
    EXPECT_EQ(RegReadString(deep, "Path", &text), kErrorFileNotFound) << "handle to a gone key";
    // The handle is still in the table; it is the missing row that makes the write fail, before a
    // value could be stored under the dead id.
    EXPECT_EQ(RegWriteString(deep, "Path", "x"), kErrorFileNotFound) << "no orphan values";

    // A new key of the same name is a different key; the old handle stays dead.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Fennwick\\Tickwork2\\Belltide"));
    // The path exists again, but as a row with a new id, while the old handle keeps the old one.
    EXPECT_EQ(RegReadString(deep, "Path", &text), kErrorFileNotFound);

    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\Fennwick\\Nope"), kErrorFileNotFound);
    // Neither "" nor "\" has a component, so both would mean the key behind the handle itself.
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), kErrorInvalidParameter);
    EXPECT_EQ(RegDeleteKey(sibling, "\\"), kErrorInvalidParameter);
}

TEST_F(RegistryTest, RefusesHandlesItNeverGaveOrAlreadyClosed) {
    HKEY key = Create(HKEY_USERS, "A");
    ASSERT_EQ(RegCloseKey(key), kErrorSuccess);
    // The first close removed the table entry, so the same number is now unknown.
    EXPECT_EQ(RegCloseKey(key), kErrorInvalidHandle);
    uint32_t count = 0;
    EXPECT_EQ(RegQuerySubKeyCount(key, &count), kErrorInvalidHandle);
    // Handles count up from 1, so this number is far beyond any given out here.
    EXPECT_EQ(RegWriteDword(0x1234567, "x", 1), kErrorInvalidHandle);
    EXPECT_EQ(RegCloseKey(HKEY_CLASSES_ROOT), kErrorSuccess) << "roots are always open";
    EXPECT_EQ(RegQuerySubKeyCount(HKEY_CLASSES_ROOT, &count), kErrorSuccess);
}

TEST_F(RegistryTest, HandlesBelongToTheHandsetThatGaveThem) {
    HKEY key = Create(HKEY_CURRENT_USER, "OnFirst");
    {
        TempHandset other;  // HANDSET_ROOT now names another phone
        // The handle is in the table but belongs to the first handset's file, so it is refused
        // before any key is looked up.
        EXPECT_EQ(RegWriteDword(key, "x", 1), kErrorInvalidHandle);
        HKEY opened = 0;
        EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "OnFirst", &opened), kErrorFileNotFound);
    }
    // Names the first handset again. The refusal above did not drop the handle, so it works once
    // more without being opened anew.
    setenv("HANDSET_ROOT", handset_.root().c_str(), 1);
    EXPECT_EQ(RegWriteDword(key, "x", 1), kErrorSuccess);
}

// A write by itself waits for no disk; a flush puts it there with one sync of the log.
TEST_F(RegistryTest, AFlushIsTheOneSyncOfAWrite) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Profiles"));  // the registry is set up
    // Even a flush, which concerns the whole database, refuses a handle it does not know.
    EXPECT_EQ(RegFlushKey(0x1234567), kErrorInvalidHandle);
    pid_t child = ForkChild([] {
        // The forked child inherits the parent's count, so only the difference from here on tells
        // what its own calls cost.
        const uint64_t before = store::SyncCount();  // what the parent counted
        HKEY key = 0;
        if (RegOpenKey(HKEY_CURRENT_USER, "Profiles", &key) != kErrorSuccess) return false;
        const bool wrote = RegWriteString(key, "Active", "Quiet") == kErrorSuccess;
        const uint64_t written = store::SyncCount() - before;
        const bool flushed = RegFlushKey(key) == kErrorSuccess;
        // Nothing may be synced by the write and exactly one sync by the flush; any other count
        // makes the child fail.
        return wrote && written == 0 && flushed && store::SyncCount() - before == 1;
    });
    EXPECT_EQ(WaitChild(child), 0);
    // The key exists already, so this only opens it; the parent then reads what the child process
    // wrote.
    HKEY key = Create(HKEY_CURRENT_USER, "Profiles");
    std::string active;
    EXPECT_EQ(RegReadString(key, "Active", &active), kErrorSuccess);
    EXPECT_EQ(active, "Quiet");
}

TEST_F(RegistryTest, NoHandsetMeansAccessDenied) {
    unsetenv("HANDSET_ROOT");
    // The path does not exist, so the database cannot be opened and the call fails before it looks
    // at any key.
    setenv("HANDSET_ROOT", "/nonexistent/handset", 1);
    HKEY key = 0;
    EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, "X", &key), kErrorAccessDenied);
}

TEST_F(RegistryTest, InjectedWriteFaultsFailWithoutWriting) {
    HKEY key = Create(HKEY_CURRENT_USER, "Faults");
    // Exactly two writes are to fail, and the third shows that the count runs out by itself.
    SetRegistryWriteFaults(2);
    EXPECT_EQ(RegWriteDword(key, "v", 1), kErrorAccessDenied);
    EXPECT_EQ(RegWriteDword(key, "v", 2), kErrorAccessDenied);
    uint32_t value = 0;
    // Reading uses up no fault, and the value must be missing altogether: neither failed write
    // left anything behind.
    EXPECT_EQ(RegReadDword(key, "v", &value), kErrorFileNotFound);
    EXPECT_EQ(RegWriteDword(key, "v", 3), kErrorSuccess);
    EXPECT_EQ(RegReadDword(key, "v", &value), kErrorSuccess);
    EXPECT_EQ(value, 3u);
}

// Several processes create keys and write values below one key at once; none may be lost
// and the file must stay whole.
TEST_F(RegistryTest, ConcurrentProcessesLoseNothing) {
    RegCloseKey(Create(HKEY_CURRENT_USER, "Shared"));  // the parent also opens the database
    constexpr int kProcesses = 4;
    constexpr int kWrites = 100;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child answers false at its first failed call, which the parent sees as an exit code
        // other than 0.
        children.push_back(ForkChild([p] {
            for (int i = 0; i < kWrites; ++i) {
                HKEY key = 0;
                const std::string path =
                    "Shared\\P" + std::to_string(p) + "\\K" + std::to_string(i);
                // The first round also creates the process's own "P" key below "Shared", so all
                // four compete for one parent at the start, and each later round commits twice:
                // once for the key, once for its value.
                if (RegCreateKey(HKEY_CURRENT_USER, path, &key) != kErrorSuccess) return false;
                if (RegWriteDword(key, "i", static_cast<uint32_t>(i)) != kErrorSuccess)
                    return false;
                RegCloseKey(key);
            }
            return true;
        }));
    }
    for (pid_t child : children) EXPECT_EQ(WaitChild(child), 0);

    for (int p = 0; p < kProcesses; ++p) {
        HKEY key = 0;
        ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Shared\\P" + std::to_string(p), &key),
                  kErrorSuccess);
        uint32_t count = 0;
        EXPECT_EQ(RegQuerySubKeyCount(key, &count), kErrorSuccess);
        // Exactly 100 direct subkeys: fewer would mean a lost key, and more would mean one that no
        // process made.
        EXPECT_EQ(count, static_cast<uint32_t>(kWrites));
        HKEY last = 0;
        // K99 comes from the last round (i runs from 0 to 99), so its value shows that the writes
        // held to the end.
        ASSERT_EQ(RegOpenKey(key, "K99", &last), kErrorSuccess);
        uint32_t value = 0;
        EXPECT_EQ(RegReadDword(last, "i", &value), kErrorSuccess);
        EXPECT_EQ(value, 99u);
    }
}

}  // namespace
}  // namespace handset
