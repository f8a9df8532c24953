// Names and file bytes with control characters in them: text output shows them escaped, so no
// name forges a line or drives the terminal, and JSON output still carries them exactly.
#include <gtest/gtest.h>

#include "handset/cli_util.h"
#include "handset/tests/cli_harness.h"
#include "platform/registry/registry.h"

namespace handset::testing {
namespace {

TEST(PrintableText, ControlCharactersAndStrayBytesAreEscapedTheRestKept) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c : std::vector<Case>{
             {"plain \\Windows\\x.exe", "plain \\Windows\\x.exe"},
             {"a\nb\rc\td", "a\\nb\\rc\\td"},
             {std::string("nul\0end", 7), "nul\\x00end"},
             {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
             {"\xc2\x85next \xc2\x9b", "\\u0085next \\u009b"},          // C1 controls
             {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 stays
             {"\xff\xc3", "\\xff\\xc3"},                                // no UTF-8
         }) {
        EXPECT_EQ(cli::PrintableText(c.in), c.out) << c.in;
    }
}

TEST(Escaping, RegistryNamesWithLineBreaksStayOnTheirLines) {
    InstalledHandset phone;
    // The registry calls below run in the test process and find the phone through this variable.
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    HKEY key = 0;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Evil\nHKEY_FORGED", &key), 0u);
    // The value's name imitates a whole output line: printed raw, its second half would pass for a
    // value named Forged.
    ASSERT_EQ(RegWriteString(key, "x\n    Forged  REG_SZ  \"1\"", "\x1b[2Jdata"), 0u);
    RegCloseKey(key);
    unsetenv("HANDSET_ROOT");

    RunResult text = phone.Run({"registry", "HKLM\\Software"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
              "HKEY_LOCAL_MACHINE\\Software\n"
              "HKEY_LOCAL_MACHINE\\Software\\Evil\\nHKEY_FORGED\n"
              "    x\\n    Forged  REG_SZ  \"1\"  REG_SZ  \"\\u001b[2Jdata\"\n");

    RunResult json = phone.Run({"registry", "HKLM\\Software\\Evil\nHKEY_FORGED", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json shown = ParseJson(json.out);
    EXPECT_EQ(shown["key"].text(), "HKEY_LOCAL_MACHINE\\Software\\Evil\nHKEY_FORGED");
    ASSERT_EQ(shown["values"].size(), 1u) << json.out;
    EXPECT_EQ(shown["values"][0]["name"].text(), "x\n    Forged  REG_SZ  \"1\"");
    EXPECT_EQ(shown["values"][0]["data"].text(), "\x1b[2Jdata");
    // The parsed data alone would not tell whether ESC stood raw in the output, so the unparsed
    // text is searched too.
    EXPECT_EQ(json.out.find('\x1b'), std::string::npos) << "escaped in the text itself";

    RunResult missing = phone.Run({"registry", "HKLM\\No\nHKEY_FORGED"});
    EXPECT_EQ(missing.status, 1);
    // The error repeats the key it was given, so it needs the same escaping to stay one line.
    EXPECT_EQ(Lines(missing.err).size(), 1u) << missing.err;
}

TEST(Escaping, BootNamesAShortcutWithALineBreakOnOneLine) {
    InstalledHandset phone;
    std::ofstream(phone.Host("Windows/StartUp/bad\nstarted \\Windows\\evil.exe.lnk")) << "junk";
    RunResult boot = phone.Run({"boot"});
    EXPECT_EQ(boot.status, 1);
    EXPECT_EQ(boot.out, "");
    // The backslashes in the name are folders to the phone, so the file is not found there;
    // the name stays on its one line either way.
    EXPECT_EQ(boot.err,
              "handset boot: bad\\nstarted \\Windows\\evil.exe.lnk cannot be read (error 2)\n");
}

TEST(Escaping, LogBytesShowEscapedLineByLine) {
    InstalledHandset phone;
    // Only the line feed ends a line; the carriage return before it is shown. The last line has no
    // line feed, and the output must not add one.
    std::ofstream(phone.Host(".handset/log"), std::ios::binary)
        << "2030-06-03 09:00:00.001 started \x1b]0;owned\x07\r\n"
        << "tab\there\n"
        << "torn \x1b";
    EXPECT_EQ(phone.Run({"log"}).out,
              "2030-06-03 09:00:00.001 started \\x1b]0;owned\\x07\\r\n"
              "tab\\there\n"
              "torn \\x1b");
}

TEST(Escaping, ProfileNamesWithTerminalControlsAreShownEscapedAndKeptExactInJson) {
    InstalledHandset phone;
    const std::string name = "Loud\x1b[8m\x7f";
    RunResult set = RunProgram(phone.Host("Windows/autoprof.exe"), {"-s", name},
                               {{"HANDSET_ROOT", phone.root()}});
    ASSERT_EQ(set.status, 0) << set.err;
    RunResult text = phone.Run({"profile", "--history"});
    ASSERT_EQ(text.status, 0) << text.err;
    std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 2u) << text.out;
    EXPECT_EQ(lines[0], "Loud\\x1b[8m\\x7f");
    // The moment in front, "YYYY-MM-DD HH:MM:SS.mmm", is 10 + 1 + 12 = 23 characters long.
    EXPECT_EQ(lines[1].substr(23), "  Loud\\x1b[8m\\x7f");
    RunResult json = phone.Run({"profile", "--json"});
    EXPECT_EQ(ParseJson(json.out)["active"].text(), name);
    EXPECT_NE(json.out.find("\"Loud\\u001b[8m\x7f\""), std::string::npos) << json.out;
}

}  // namespace
}  // namespace handset::testing
