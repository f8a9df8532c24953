// The state folder's files: whatever is planted at a state file's name (a link out, a link to
// nothing, a FIFO, a socket, a folder) is refused at once with what it is, and nothing outside
// the root changes, also while names are swapped for links out at random moments.
#include "platform/kernel/state_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/types.h"
#include "testing/child_process.h"
#include "testing/fault_random.h"
#include "testing/sentinel.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

namespace fs = std::filesystem;
using testing::ReturnsWithoutWaiting;
using testing::Sentinel;
using testing::TempHandset;

// What a child reports: 0 when the open succeeded, else the last error squeezed into a status.
int Outcome(int fd) {
    if (fd >= 0) return 0;
    switch (GetLastError()) {
        case kErrorLinkRefused:
            return 1;
        case kErrorNotPlainFile:
            return 2;
        case kErrorPathNotFound:
            return 3;
        default:
            return 9;
    }
}

void MakeSocket(const std::string& path) {
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);  // the socket file stays, as one left by an ended server does
}

TEST(StateFiles, WhatIsPlantedAtAStateFileIsRefusedAtOnceAndNamed) {
    TempHandset phone;
    Sentinel outside;
    struct Plant {
        const char* what;
        std::function<void(const std::string&)> make;
        int expected;  // Outcome of every open below
    };
    const std::vector<Plant> plants = {
        {"a link out", [&](const std::string& p) { fs::create_symlink(outside.file("victim"), p); },
         1},
        {"a link to nothing outside",
         [&](const std::string& p) { fs::create_symlink(outside.file("created"), p); }, 1},
        {"a link inside", [&](const std::string& p) { fs::create_symlink("registry.db", p); }, 1},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, 2},
        {"a socket", [](const std::string& p) { MakeSocket(p); }, 2},
        {"a folder", [](const std::string& p) { fs::create_directory(p); }, 2},
    };
    struct Use {
        const char* what;
        int flags;
    };
    const std::vector<Use> uses = {{"read", O_RDONLY},
                                   {"append", O_WRONLY | O_APPEND | O_CREAT},
                                   {"write", O_WRONLY | O_CREAT | O_TRUNC},
                                   {"lock", O_RDWR | O_CREAT}};
    std::ofstream(phone.state("registry.db")) << "state";
    const auto before = outside.Snapshot();
    int tried = 0;
    for (const Plant& plant : plants) {
        const std::string name = "planted-" + std::to_string(tried++);
        plant.make(phone.state(name));
        for (const Use& use : uses) {
            SCOPED_TRACE(std::string(use.what) + " of " + plant.what);
            int outcome = -1;
            ASSERT_TRUE(ReturnsWithoutWaiting(
                [&] { return Outcome(OpenStateFile(name, use.flags)); }, &outcome))
                << "waits";
            EXPECT_EQ(outcome, plant.expected);
            if (std::string(plant.what) == "a folder") continue;  // a folder on the way is fine
            // Below the planted name, as a folder on the way: refused the same.
            ASSERT_TRUE(ReturnsWithoutWaiting(
                [&] { return Outcome(OpenStateFile(name + "/below", use.flags)); }, &outcome));
            EXPECT_NE(outcome, 0);
        }
        if (std::string(plant.what) == "a folder") continue;
        // As a folder made where it is missing: the link or file is no folder.
        EXPECT_LT(OpenStateFolder(name, true), 0);
        EXPECT_LT(OpenStateFolder(name + "/below", true), 0);
    }
    EXPECT_EQ(outside.Snapshot(), before) << "a byte outside the root changed";
    EXPECT_EQ(testing::ReadHostFile(phone.state("registry.db")), "state");
    // The error names the cause for a person, too.
    EXPECT_NE(std::string(ErrorText(kErrorLinkRefused)).find("link"), std::string::npos);
    EXPECT_NE(std::string(ErrorText(kErrorNotPlainFile)).find("FIFO"), std::string::npos);
}

TEST(StateFiles, PlainFilesAndFoldersOpenAndAreMadeWhereMissing) {
    TempHandset phone;
    const int log = OpenStateFile("log", O_WRONLY | O_APPEND | O_CREAT);
    ASSERT_GE(log, 0) << GetLastError();
    EXPECT_EQ(write(log, "line\n", 5), 5);
    EXPECT_EQ(fcntl(log, F_GETFL) & O_NONBLOCK, 0) << "handed out blocking";
    EXPECT_NE(fcntl(log, F_GETFD) & FD_CLOEXEC, 0);
    close(log);
    EXPECT_EQ(testing::ReadHostFile(phone.state("log")), "line\n");

    const int folder = OpenStateFolder("upgrade/Belltide", true);
    ASSERT_GE(folder, 0) << GetLastError();
    const int lock = OpenStateFileAt(folder, "record", O_RDWR | O_CREAT);
    EXPECT_GE(lock, 0) << GetLastError();
    close(lock);
    close(folder);
    EXPECT_TRUE(fs::is_regular_file(phone.state("upgrade/Belltide/record")));
    EXPECT_TRUE(WriteStateFile("upgrade/Belltide/record", "written whole"));
    EXPECT_EQ(testing::ReadHostFile(phone.state("upgrade/Belltide/record")), "written whole");

    const int socket = OpenStateSocket("log");
    EXPECT_LT(socket, 0) << "a plain file is no socket";
    EXPECT_EQ(GetLastError(), kErrorNotPlainFile);
    for (const char* bad : {"", "/log", "log/", "../log", "a/../log", "./log", "a//b"}) {
        EXPECT_LT(OpenStateFile(bad, O_RDONLY), 0) << bad;
        EXPECT_EQ(GetLastError(), kErrorBadPathName) << bad;
    }
}

// A state folder that is itself a link is refused, and one made anew at the same place is the
// one used from then on.
TEST(StateFiles, TheStateFolderIsNeverReachedThroughALink) {
    TempHandset phone;
    Sentinel outside;
    const auto before = outside.Snapshot();
    ASSERT_TRUE(WriteStateFile("clock", "first"));
    fs::rename(phone.state(""), phone.Host("old-state"));
    fs::create_directory_symlink(outside.path(), phone.Host(".handset"));
    EXPECT_LT(OpenStateFile("clock", O_RDONLY), 0);
    EXPECT_EQ(GetLastError(), kErrorLinkRefused);
    EXPECT_FALSE(WriteStateFile("clock", "through the link?"));
    EXPECT_LT(OpenStateFile("log", O_WRONLY | O_CREAT | O_APPEND), 0);
    EXPECT_EQ(outside.Snapshot(), before);
    fs::remove(phone.Host(".handset"));
    fs::create_directory(phone.Host(".handset"));
    ASSERT_TRUE(WriteStateFile("clock", "second"));
    EXPECT_EQ(testing::ReadHostFile(phone.state("clock")), "second");
    EXPECT_EQ(testing::ReadHostFile(phone.Host("old-state/clock")), "first");
}

// The log, the locks' folder and the state folder itself swapped with links out at random
// moments while a writer appends, makes locks and rewrites the clock: not a byte lands
// outside, and every write that was reported done is in the handset.
TEST(StateFiles, NamesSwappedForLinksOutAtRandomMomentsNeverLeadOut) {
    TempHandset phone;
    Sentinel outside;
    std::mt19937 random(testing::FaultSeed("state names"));
    fs::create_directory(phone.state("locks"));
    std::ofstream(phone.state("log")) << "";
    fs::create_symlink(outside.file("victim"), phone.state("log-away"));
    fs::create_directory_symlink(outside.file("folder"), phone.state("locks-away"));
    fs::create_directory_symlink(outside.path(), phone.Host(".away"));
    const auto before = outside.Snapshot();
    std::atomic<bool> done{false};
    std::atomic<int> appended{0}, refused{0};
    std::thread writer([&] {
        for (int i = 0; !done; ++i) {
            const int log = OpenStateFile("log", O_WRONLY | O_APPEND | O_CREAT);
            const int folder = OpenStateFolder("locks", true);
            const int lock =
                folder < 0 ? -1 : OpenStateFileAt(folder, "m-x.owner", O_RDWR | O_CREAT);
            const bool written = log >= 0 && write(log, "x", 1) == 1;
            ++(written ? appended : refused);
            if (!(log >= 0 && lock >= 0 && WriteStateFile("clock", std::to_string(i)))) ++refused;
            for (int fd : {log, folder, lock}) {
                if (fd >= 0) close(fd);
            }
        }
    });
    const int swaps = testing::FaultRounds(3000);
    int swapped = 0;
    std::uniform_int_distribution<int> pause(0, 200), which(0, 2);
    const std::string pairs[3][2] = {{phone.state("log"), phone.state("log-away")},
                                     {phone.state("locks"), phone.state("locks-away")},
                                     {phone.Host(".handset"), phone.Host(".away")}};
    for (int i = 0; i < swaps; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        const auto& pair = pairs[which(random)];
        // Each swap is undone before the next, so every pair is back in place at the end.
        if (renameat2(AT_FDCWD, pair[0].c_str(), AT_FDCWD, pair[1].c_str(), RENAME_EXCHANGE) == 0) {
            ++swapped;
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            ASSERT_EQ(
                renameat2(AT_FDCWD, pair[0].c_str(), AT_FDCWD, pair[1].c_str(), RENAME_EXCHANGE),
                0);
        }
    }
    done = true;
    writer.join();
    std::printf("state names swapped %d times: %d appends, %d refused\n", swapped, appended.load(),
                refused.load());
    EXPECT_EQ(outside.Snapshot(), before) << "a byte outside the root changed";
    EXPECT_EQ(fs::file_size(phone.state("log")), static_cast<uintmax_t>(appended.load()))
        << "every append reported done is in the handset's log";
    EXPECT_GT(swapped, 0);
    EXPECT_GT(appended.load(), 0);
}

}  // namespace
}  // namespace handset
