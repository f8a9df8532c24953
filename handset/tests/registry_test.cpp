// handset registry and handset log: what they show of a handset's state.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include "handset/tests/cli_harness.h"

namespace handset::testing {
namespace {

TEST(HandsetRegistry, ShowsAKeyItsValuesAndEverythingBelow) {
    InstalledHandset phone;
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Test\\Inner", &key), 0u);
    const uint8_t blob[] = {0x00, 0xff, 0x10};
    ASSERT_EQ(RegSetValue(key, "Blob", REG_BINARY, blob, sizeof blob), 0u);
    ASSERT_EQ(RegWriteString(key, "", "default \"quoted\""), 0u);
    RegCloseKey(key);
    unsetenv("HANDSET_ROOT");

    RunResult car = phone.Run({"registry", "HKEY_CURRENT_USER\\ControlPanel\\Profiles\\Car"});
    ASSERT_EQ(car.status, 0) << car.err;
    EXPECT_EQ(car.out,
              "HKEY_CURRENT_USER\\ControlPanel\\Profiles\\Car\n"
              "    AlertsSound  REG_DWORD  0x00000001 (1)\n"
              "    AutoOnly  REG_DWORD  0x00000001 (1)\n"
              "    Name  REG_SZ  \"Car\"\n"
              "    Order  REG_DWORD  0x00000006 (6)\n"
              "    RingTone  REG_SZ  \"\\\\Windows\\\\Rings\\\\Tide.wav\"\n"
              "    RingVolume  REG_DWORD  0x00000005 (5)\n"
              "    Vibrate  REG_DWORD  0x00000000 (0)\n");

    RunResult json = phone.Run({"registry", "hklm\\Software\\", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"key\": \"HKEY_LOCAL_MACHINE\\\\Software\", \"values\": [], \"subkeys\": [\n"
              "  {\"key\": \"HKEY_LOCAL_MACHINE\\\\Software\\\\Test\", \"values\": [], "
              "\"subkeys\": [\n"
              "    {\"key\": \"HKEY_LOCAL_MACHINE\\\\Software\\\\Test\\\\Inner\", \"values\": "
              "[{\"name\": \"\", \"type\": \"REG_SZ\", \"data\": \"default \\\"quoted\\\"\"}, "
              "{\"name\": \"Blob\", \"type\": \"REG_BINARY\", \"data\": \"00ff10\"}], "
              "\"subkeys\": []}\n"
              "  ]}\n"
              "]}\n");

    RunResult all = phone.Run({"registry"});
    ASSERT_EQ(all.status, 0);
    for (const char* line :
         {"HKEY_CLASSES_ROOT\n", "HKEY_CURRENT_USER\n",
          "HKEY_CURRENT_USER\\ControlPanel\\Profiles\n", "    ActiveProfile  REG_SZ  \"Normal\"\n",
          "HKEY_LOCAL_MACHINE\\Software\\Test\\Inner\n",
          "    (default)  REG_SZ  \"default \\\"quoted\\\"\"\n", "HKEY_USERS\n"}) {
        EXPECT_NE(all.out.find(line), std::string::npos) << line;
    }
    RunResult allJson = phone.Run({"registry", "--json"});
    EXPECT_EQ(allJson.out.rfind("[\n {\"key\": \"HKEY_CLASSES_ROOT\"", 0), 0u) << allJson.out;

    RunResult missing = phone.Run({"registry", "HKCU\\No\\Such\\Key"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no such key: HKEY_CURRENT_USER\\No\\Such\\Key"), std::string::npos)
        << missing.err;
}

TEST(HandsetLog, PrintsTheLogAsItStands) {
    InstalledHandset phone;
    RunResult empty = phone.Run({"log"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    std::string bytes = "2030-06-03 09:00:00.001 started x\n";
    bytes += std::string(100000, 'y') + "\n";
    std::ofstream(phone.Host(".handset/log"), std::ios::binary) << bytes;
    EXPECT_EQ(phone.Run({"log"}).out, bytes);
}

TEST(HandsetLog, JsonSplitsEachLineIntoItsMomentAndMessage) {
    InstalledHandset phone;
    EXPECT_EQ(phone.Run({"log", "--json"}).out, "[]\n") << "no log yet";
    std::ofstream(phone.Host(".handset/log"), std::ios::binary)
        << "2030-06-03 09:00:00.001 started \"\\Windows\\x.exe\" with \"\"\n"
           "no moment here\n"
           "2030-06-03 09:00:0\n";
    RunResult json = phone.Run({"log", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "[\n {\"moment\": \"2030-06-03 09:00:00.001\", \"message\": "
              "\"started \\\"\\\\Windows\\\\x.exe\\\" with \\\"\\\"\"},\n"
              " {\"moment\": null, \"message\": \"no moment here\"},\n"
              " {\"moment\": null, \"message\": \"2030-06-03 09:00:0\"}\n]\n");
}

}  // namespace
}  // namespace handset::testing
