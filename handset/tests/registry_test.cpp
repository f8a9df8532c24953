// handset registry and handset log: what they show of a handset's state.
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "handset/tests/cli_harness.h"

namespace handset::testing {
namespace {

// Checks what the handset command prints of a handset's registry and log, as text and as JSON. The
// registry tests write keys from this process through the platform API, with HANDSET_ROOT naming
// the phone's root, and read them back through the command, so both sides meet only in the
// handset's stored state. The log tests write .handset/log themselves and compare the output with
// it. For --follow, a child process runs the command with its output in a file, which the tests
// poll until the expected text is there or a time limit passes.
TEST(HandsetRegistry, ShowsAKeyItsValuesAndEverythingBelow) {
    InstalledHandset phone;
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    HKEY key = 0;
    // One call makes the whole path: the JSON checks below find Test and Inner as nested keys,
    // though Test is never created by itself.
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Test\\Inner", &key), 0u);
    // The zero byte comes first and 0xff follows, so a dump that stopped at a zero or widened a
    // signed byte would not give "00ff10".
    const uint8_t blob[] = {0x00, 0xff, 0x10};
    ASSERT_EQ(RegSetValue(key, "Blob", REG_BINARY, blob, sizeof blob), 0u);
    // An empty name is the key's default value, shown as (default) in text and as "" in JSON. The
    // quotes in the data make both forms escape it.
    ASSERT_EQ(RegWriteString(key, "", "default \"quoted\""), 0u);
    RegCloseKey(key);
    unsetenv("HANDSET_ROOT");

    RunResult car = phone.Run({"registry", "HKEY_CURRENT_USER\\ControlPanel\\Profiles\\Car"});
    ASSERT_EQ(car.status, 0) << car.err;
    // The whole text is compared: values in name order, numbers as eight hex digits and then
    // decimal, backslashes in strings doubled. Another value in the Car profile would fail this.
    EXPECT_EQ(car.out,
              "HKEY_CURRENT_USER\\ControlPanel\\Profiles\\Car\n"
              "    AlertsSound  REG_DWORD  0x00000001 (1)\n"
              "    AutoOnly  REG_DWORD  0x00000001 (1)\n"
              "    Name  REG_SZ  \"Car\"\n"
              "    Order  REG_DWORD  0x00000006 (6)\n"
              "    RingTone  REG_SZ  \"\\\\Windows\\\\Rings\\\\Tide.wav\"\n"
              "    RingVolume  REG_DWORD  0x00000005 (5)\n"
              "    Vibrate  REG_DWORD  0x00000000 (0)\n");

    // A short root name in lower case and a trailing backslash are both accepted; the answer gives
    // the full root name without the backslash.
    RunResult json = phone.Run({"registry", "hklm\\Software\\", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json software = ParseJson(json.out);
    EXPECT_EQ(software["key"].text(), "HKEY_LOCAL_MACHINE\\Software");
    EXPECT_EQ(software["values"].size(), 0u);
    ASSERT_EQ(software["subkeys"].size(), 1u) << json.out;
    const Json& test = software["subkeys"][0];
    EXPECT_EQ(test["key"].text(), "HKEY_LOCAL_MACHINE\\Software\\Test");
    ASSERT_EQ(test["subkeys"].size(), 1u) << json.out;
    const Json& inner = test["subkeys"][0];
    EXPECT_EQ(inner["key"].text(), "HKEY_LOCAL_MACHINE\\Software\\Test\\Inner");
    EXPECT_EQ(inner["subkeys"].size(), 0u);
    ASSERT_EQ(inner["values"].size(), 2u) << json.out;
    // Values come in name order, not in the order written: the empty name sorts before "Blob",
    // which was set first.
    EXPECT_EQ(inner["values"][0]["name"].text(), "");
    EXPECT_EQ(inner["values"][0]["type"].text(), "REG_SZ");
    EXPECT_EQ(inner["values"][0]["data"].text(), "default \"quoted\"");
    EXPECT_EQ(inner["values"][1]["name"].text(), "Blob");
    EXPECT_EQ(inner["values"][1]["type"].text(), "REG_BINARY");
    EXPECT_EQ(inner["values"][1]["data"].text(), "00ff10");
    const Json carJson =
        ParseJson(phone.Run({"registry", "HKCU\\ControlPanel\\Profiles\\Car", "--json"}).out);
    ASSERT_EQ(carJson["values"].size(), 7u) << "its names, order and sound";
    EXPECT_TRUE(carJson["values"][0]["data"].IsInteger()) << "a 32-bit value is a number";
    EXPECT_EQ(carJson["values"][0]["data"].integer(), 1);

    RunResult all = phone.Run({"registry"});
    ASSERT_EQ(all.status, 0);
    for (const char* line :
         {"HKEY_CLASSES_ROOT\n", "HKEY_CURRENT_USER\n",
          "HKEY_CURRENT_USER\\ControlPanel\\Profiles\n", "    ActiveProfile  REG_SZ  \"Normal\"\n",
          "HKEY_LOCAL_MACHINE\\Software\\Test\\Inner\n",
          "    (default)  REG_SZ  \"default \\\"quoted\\\"\"\n", "HKEY_USERS\n"}) {
        // The newline in each text keeps a longer path from matching: "HKEY_CURRENT_USER\n" is not
        // found in the line of a key below that root.
        EXPECT_NE(all.out.find(line), std::string::npos) << line;
    }
    // Without a key the JSON is an array with one object for each root, not the single object that
    // a named key gives.
    const Json roots = ParseJson(phone.Run({"registry", "--json"}).out);
    ASSERT_EQ(roots.size(), 4u);
    EXPECT_EQ(roots[0]["key"].text(), "HKEY_CLASSES_ROOT");
    EXPECT_EQ(roots[3]["key"].text(), "HKEY_USERS");

    RunResult missing = phone.Run({"registry", "HKCU\\No\\Such\\Key"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no such key: HKEY_CURRENT_USER\\No\\Such\\Key"), std::string::npos)
        << missing.err;
}

// Dumps of the registry while sixteen writers make, fill and delete keys and values under it:
// every dump works, and reads as one whole dump.
TEST(HandsetRegistry, DumpsBesideSixteenWritersAllWork) {
    InstalledHandset phone;
    setenv("HANDSET_ROOT", phone.root().c_str(), 1);
    // The main thread sets this while sixteen others read it, so it has to be atomic; it is what
    // ends their loops.
    std::atomic<bool> done{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 16; ++w) {
        // The writer's number is captured by value, as the loop goes on changing w. Everything
        // else is captured by reference and must outlive the threads.
        writers.emplace_back([&, w] {
            const std::string mine = "Software\\Race\\W" + std::to_string(w);
            for (int i = 0; !done; ++i) {
                HKEY key = 0;
                // Three names in turn, K0, K1, K2 and K0 again, so the same keys keep appearing
                // and vanishing under the dumps.
                const std::string path = mine + "\\K" + std::to_string(i % 3);
                if (RegCreateKey(HKEY_CURRENT_USER, path, &key) != kErrorSuccess) continue;
                // The racing writer's own failures are not what this test looks at.
                (void)RegWriteString(key, "a", "first");
                (void)RegWriteString(key, "b", "second");
                (void)RegDeleteValue(key, "a");
                RegCloseKey(key);
                (void)RegDeleteKey(HKEY_CURRENT_USER, path);
            }
        });
    }
    // Failures are counted, not asserted: a fatal assertion would return while the threads are
    // still joinable, and destroying a joinable std::thread ends the whole program.
    int failed = 0;
    std::string firstFailure;
    for (int d = 0; d < 40; ++d) {
        const RunResult dump = phone.Run({"registry", "HKCU\\Software", "--json"});
        if (dump.status != 0) {
            ++failed;
            if (firstFailure.empty()) firstFailure = dump.err;
            continue;
        }
        // Only the top key is compared, since what lies below it differs from dump to dump.
        EXPECT_EQ(ParseJson(dump.out)["key"].text(), "HKEY_CURRENT_USER\\Software") << dump.out;
    }
    done = true;
    // The variable may go only after the writers have ended, because their registry calls still
    // need it.
    for (std::thread& writer : writers) writer.join();
    unsetenv("HANDSET_ROOT");
    std::printf("registry dumps beside 16 writers: 40 dumps, %d failed\n", failed);
    EXPECT_EQ(failed, 0) << firstFailure;
}

TEST(HandsetLog, PrintsTheLogAsItStands) {
    InstalledHandset phone;
    RunResult empty = phone.Run({"log"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.out, "");
    std::string bytes = "2030-06-03 09:00:00.001 started x\n";
    // A line of 100,000 characters is longer than a usual pipe or read buffer, so output cut at
    // such a size would show.
    bytes += std::string(100000, 'y') + "\n";
    std::ofstream(phone.Host(".handset/log"), std::ios::binary) << bytes;
    EXPECT_EQ(phone.Run({"log"}).out, bytes);
}

TEST(HandsetLog, JsonSplitsEachLineIntoItsMomentAndMessage) {
    InstalledHandset phone;
    EXPECT_EQ(phone.Run({"log", "--json"}).out, "[]\n") << "no log yet";
    // The service's lines end with the handset's UTC, which gives their offset exactly,
    // whatever the zone is now; other lines take the zone's.
    const std::string started =
        "started \"\\Windows\\x.exe\" with \"\" (notification 3, due 2030-06-03 "
        "11:00:00.000, UTC 2030-06-03 09:00:00.004)";
    std::ofstream(phone.Host(".handset/log"), std::ios::binary)
        << "2030-06-03 11:00:00.001 " << started << "\n"
        << "2030-06-03 09:30:00.000 a line of the service's own\n"
           "no moment here\n"
           "2030-06-03 09:00:0\n";
    RunResult json = phone.Run({"log", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const Json lines = ParseJson(json.out);
    ASSERT_EQ(lines.size(), 4u) << json.out;
    // The offset is the line's own moment less the UTC at its end: 11:00:00.001 less 09:00:00.004
    // is 3 ms short of two hours, and is given as +02:00.
    EXPECT_EQ(lines[0]["at"].text(), "2030-06-03T11:00:00.001+02:00");
    EXPECT_EQ(lines[0]["message"].text(), started);
    EXPECT_EQ(lines[1]["at"].text(), "2030-06-03T09:30:00.000+00:00");
    EXPECT_EQ(lines[1]["message"].text(), "a line of the service's own");
    EXPECT_TRUE(lines[2]["at"].IsNull());
    EXPECT_EQ(lines[2]["message"].text(), "no moment here");
    EXPECT_TRUE(lines[3]["at"].IsNull());
    // The moment breaks off before its last digits, so none is taken from the line and all of it
    // stays in the message.
    EXPECT_EQ(lines[3]["message"].text(), "2030-06-03 09:00:0");
}

// "log --follow" in the background, its output in a file.
class Follower {
  public:
    Follower(const InstalledHandset& phone, bool json, const std::string& output)
        : output_(output) {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            const std::string program = HandsetProgram();
            // The slot before the null pointer needs some argument, so without JSON it repeats
            // --follow.
            execl(program.c_str(), program.c_str(), "--root", phone.root().c_str(), "log",
                  "--follow", json ? "--json" : "--follow", static_cast<char*>(nullptr));
            // _exit ends the child at once when execl fails; returning would let a second copy of
            // the test program run on.
            _exit(127);
        }
    }
    ~Follower() {
        // Zero or less is no child of ours: kill(0) would signal the test's own process group, and
        // kill(-1) every process it may signal.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::string Output() const { return ReadFile(output_); }
    // Compares everything printed since the start, so a line printed twice or too early fails as
    // well.
    bool Shows(const std::string& text) const {
        return Eventually([&] { return Output() == text; }, std::chrono::seconds(20));
    }
    // Ctrl-C: the status it ends with, or -1 when it does not end.
    int Interrupt() {
        kill(pid_, SIGINT);
        int status = 0;
        // With WNOHANG, waitpid gives 0 while the child still runs, and its pid once it has ended
        // and been reaped.
        if (!Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                        std::chrono::seconds(20))) {
            return -1;
        }
        // The child is reaped and its pid may be used again, so the destructor must not signal it.
        // After a timeout pid_ stays set and the destructor kills the child.
        pid_ = 0;
        return ExitStatus(status);
    }

  private:
    std::string output_;
    pid_t pid_ = 0;
};

void Append(const InstalledHandset& phone, const std::string& bytes) {
    // The stream is closed at the end of the statement, so the bytes are in the file when this
    // returns.
    std::ofstream(phone.Host(".handset/log"), std::ios::binary | std::ios::app) << bytes;
}

TEST(HandsetLog, FollowPrintsEachWholeLineAsItIsWrittenUntilCtrlC) {
    InstalledHandset phone;
    Follower follower(phone, false, phone.folder() + "/followed");
    Append(phone, "2030-06-03 09:00:00.001 started one\n");
    EXPECT_TRUE(follower.Shows("2030-06-03 09:00:00.001 started one\n")) << follower.Output();
    // A line written in two parts is printed once, whole.
    Append(phone, "two, in ");
    // The raw escape byte is printed as the four characters \x1b, so a logged control sequence
    // does not act on the terminal.
    Append(phone, "parts\nthree \x1b[2J\n");
    EXPECT_TRUE(
        follower.Shows("2030-06-03 09:00:00.001 started one\ntwo, in parts\n"
                       "three \\x1b[2J\n"))
        << follower.Output();
    // A log written anew is followed from its start.
    std::ofstream(phone.Host(".handset/log"), std::ios::binary | std::ios::trunc) << "new\n";
    EXPECT_TRUE(
        follower.Shows("2030-06-03 09:00:00.001 started one\ntwo, in parts\n"
                       "three \\x1b[2J\nnew\n"))
        << follower.Output();
    // SIGINT is 2, so this is 130, the status a shell gives for a command ended by Ctrl-C.
    EXPECT_EQ(follower.Interrupt(), 128 + SIGINT);
}

TEST(HandsetLog, FollowWithJsonPrintsOneObjectALine) {
    InstalledHandset phone;
    Append(phone, "2030-06-03 09:00:00.001 started one\n");
    Follower follower(phone, true, phone.folder() + "/followed");
    // The second line is appended only after output has appeared, so it is one written while the
    // command follows.
    ASSERT_TRUE(Eventually([&] { return !follower.Output().empty(); }, std::chrono::seconds(20)));
    Append(phone, "no moment\n");
    ASSERT_TRUE(
        Eventually([&] { return Lines(follower.Output()).size() == 2; }, std::chrono::seconds(20)))
        << follower.Output();
    const std::vector<std::string> lines = Lines(follower.Output());
    // Each line is parsed by itself: following gives separate objects, not the array that a plain
    // --json gives.
    const Json first = ParseJson(lines[0]), second = ParseJson(lines[1]);
    EXPECT_EQ(first["at"].text(), "2030-06-03T09:00:00.001+00:00");
    EXPECT_EQ(first["message"].text(), "started one");
    EXPECT_TRUE(second["at"].IsNull());
    EXPECT_EQ(second["message"].text(), "no moment");
    EXPECT_EQ(follower.Interrupt(), 128 + SIGINT);
}

}  // namespace
}  // namespace handset::testing
