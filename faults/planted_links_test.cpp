// Nothing outside the root: links planted where the handset writes, and folders swapped for
// links out of the root at random moments while its file services work. A sentinel folder
// outside the root is compared byte for byte before and after.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/files.h"
#include "testing/fault_random.h"
#include "testing/installed_handset.h"
#include "testing/name_swapper.h"
#include "testing/sentinel.h"
#include "testing/temp_handset.h"

namespace {

namespace fs = std::filesystem;
using handset::testing::InstalledHandset;
using handset::testing::Sentinel;

// A count from the environment replaces a test's own. Unset, zero, negative or non-numeric text
// falls back to the normal count, as atoi gives 0 for text without a leading number: "500" gives
// 500, while "abc" and "-3" give normal.
int Rounds(int normal) {
    const char* env = std::getenv("BELLTIDE_FAULT_ROUNDS");
    int rounds = env != nullptr ? std::atoi(env) : 0;
    return rounds > 0 ? rounds : normal;
}

// Replaces every temporary that appears in the folder with a link out of the root, as an
// attacker watching the folder would, until told to stop.
class TemporaryHijacker {
  public:
    // The folder is held by descriptor, not by path, so the hijacker goes on working in the real
    // folder after a swap has given its name to the link.
    TemporaryHijacker(const std::string& hostFolder, std::string victim)
        : folder_(::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          victim_(std::move(victim)),
          thread_([this] { Run(); }) {}
    // The join comes before the close, so that Run cannot pass openat or unlinkat a closed
    // descriptor, or a number the process has since given to another file.
    ~TemporaryHijacker() {
        stop_ = true;
        thread_.join();
        ::close(folder_);
    }
    int hijacked() const { return hijacked_; }

  private:
    void Run() {
        while (!stop_) {
            // fdopendir takes this descriptor over and closedir closes it, while folder_ stays
            // open. Opening "." anew also starts each pass at the first entry; a duplicate of
            // folder_ would share its read position.
            int fd = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
            if (dir == nullptr) continue;
            while (struct dirent* entry = ::readdir(dir)) {
                std::string name = entry->d_name;
                if (name.size() < 4 || name.compare(name.size() - 4, 4, ".new") != 0) continue;
                // A name that is a link already was turned on an earlier pass; replacing it again
                // would only raise the count.
                if (entry->d_type == DT_LNK) continue;
                // The two calls are not one atomic step. If the writer has moved its temporary
                // away, unlinkat fails; if it has made the name again in between, symlinkat fails.
                // Neither case is counted.
                if (::unlinkat(folder_, name.c_str(), 0) == 0 &&
                    ::symlinkat(victim_.c_str(), folder_, name.c_str()) == 0) {
                    ++hijacked_;
                }
            }
            ::closedir(dir);
        }
    }

    // Members are initialized in the order they are declared, so thread_ has to stay last: Run
    // reads the folder, the victim and the flag as soon as the thread starts.
    int folder_;
    std::string victim_;
    std::atomic<bool> stop_{false};
    std::atomic<int> hijacked_{0};
    std::thread thread_;
};

TEST(PlantedLinks, AFolderSwappedForALinkOutAtRandomMomentsNeverLetsAByteOut) {
    handset::testing::TempHandset phone;
    Sentinel outside;
    phone.MakeFolder("App");
    // The link waits under a second name inside the root, because the exchange below needs both
    // names to exist.
    fs::create_directory_symlink(outside.path(), phone.Host("Away"));
    const auto before = outside.Snapshot();
    const int swaps = Rounds(4000);
    std::atomic<bool> done{false};
    std::atomic<int> succeeded{0}, refused{0}, swapped{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&, w] {
            // Each worker has its own file names, so a refusal does not come from the other worker
            // deleting its files. The unique files are the one shared prefix.
            const std::string mine = "\\App\\w" + std::to_string(w);
            auto count = [&](bool ok) { ++(ok ? succeeded : refused); };
            while (!done) {
                count(handset::WriteWholeFile(mine + ".dat", "schedule"));
                handset::File file;
                count(file.Open(mine + ".log", handset::FileAccess::Write,
                                handset::FileDisposition::CreateAlways) &&
                      file.Write("log", 3));
                file.Close();
                count(handset::CopyFile(mine + ".dat", mine + ".copy", false));
                count(handset::CreateFolder(mine + "-dir"));
                count(handset::RemoveFolder(mine + "-dir"));
                count(handset::DeleteFile(mine + ".copy"));
                std::string unique;
                count(handset::CreateUniqueFile("\\App", "cte", &unique) &&
                      handset::DeleteFile(unique));
            }
        });
    }
    {
        // The hijacker lives in this inner block and the workers are joined in it too, so none of
        // these threads is still writing when the sentinel is compared.
        TemporaryHijacker hijacker(phone.Host("App"), outside.file("victim"));
        std::mt19937 random(handset::testing::FaultSeed("temporary hijack"));
        std::uniform_int_distribution<int> pause(0, 300);
        for (int i = 0; i < swaps; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
            // The exchange is atomic: a service finds either the folder or the link at App, not a
            // missing name. After an odd number of exchanges App is the link, after an even number
            // the folder again.
            if (renameat2(AT_FDCWD, phone.Host("App").c_str(), AT_FDCWD, phone.Host("Away").c_str(),
                          RENAME_EXCHANGE) == 0) {
                ++swapped;
            }
        }
        done = true;
        for (std::thread& t : workers) t.join();
        std::printf(
            "planted links: %d swaps, %d temporaries hijacked, %d operations done, %d "
            "refused\n",
            swapped.load(), hijacker.hijacked(), succeeded.load(), refused.load());
    }
    EXPECT_EQ(outside.Snapshot(), before) << "a byte outside the root changed";
    // Without these two checks the test could pass having tried nothing, for instance on a file
    // system where each exchange fails.
    EXPECT_GT(swapped.load(), 0);
    EXPECT_GT(succeeded.load(), 0) << "the services worked while the folder was in place";
}

// Links out of the root at every name a command is likely to write beside a file it replaces.
void PlantBesideEveryFile(const std::string& root, const std::string& victim, int* planted) {
    // The files are gathered first, so that the walk does not run over folders that are gaining
    // links.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink() && entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    for (const fs::path& file : files) {
        for (const std::string suffix : {".new", ".tmp", "~", ".bak", "-journal.new"}) {
            // A name already taken keeps what it has and is not counted. A file "a.db" gets up to
            // five links: a.db.new, a.db.tmp, a.db~, a.db.bak and a.db-journal.new.
            std::error_code ignored;
            fs::create_symlink(victim, file.string() + suffix, ignored);
            if (!ignored) ++*planted;
        }
    }
}

// The first install provides files to plant beside; the uninstall then frees the package's own
// names for links. From the snapshot on, the commands must both succeed and leave the sentinel as
// it was.
TEST(PlantedLinks, HandsetCommandsWriteNothingOutsideThroughLinksPlantedBesideTheirFiles) {
    InstalledHandset phone;
    Sentinel outside;
    int planted = 0;
    ASSERT_EQ(phone.Run({"install", std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide"}).status,
              0);
    PlantBesideEveryFile(phone.root(), outside.file("victim"), &planted);
    // The package's own files, where a second install writes them, are links out too.
    ASSERT_EQ(phone.Run({"uninstall", "Belltide"}).status, 0);
    fs::create_directories(phone.Host("Program Files/Belltide"));
    for (const auto& entry :
         fs::directory_iterator(std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide")) {
        std::error_code ignored;
        fs::create_symlink(outside.file("victim"),
                           phone.Host("Program Files/Belltide/") + entry.path().filename().string(),
                           ignored);
        if (!ignored) ++planted;
    }
    const auto before = outside.Snapshot();

    auto set = phone.Run({"clock", "set", "2026-12-18 08:58:30"});
    EXPECT_EQ(set.status, 0) << set.err;
    // The output is compared to the minute. The clock was set to second 30, which leaves half a
    // minute before 08:58 would become 08:59.
    auto shown = phone.Run({"clock"});
    EXPECT_NE(shown.out.find("2026-12-18 08:58"), std::string::npos) << shown.out;
    auto zone = phone.Run({"clock", "zone", "+02:00"});
    EXPECT_EQ(zone.status, 0) << zone.err;
    auto install = phone.Run({"install", std::string(BELLTIDE_BUILD_DIR) + "/package/Belltide"});
    EXPECT_EQ(install.status, 0) << install.err;
    // symlink_status looks at the name itself. Asking about the path alone would follow a link
    // left there and could pass on the file it points to.
    EXPECT_TRUE(
        fs::is_regular_file(fs::symlink_status(phone.Host("Program Files/Belltide/Belltide.exe"))));
    auto created = handset::testing::RunHandset({"create", "--force", phone.root()});
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(phone.Host("Windows/autoprof.exe"))));

    std::printf("planted links: %d beside the handset's files\n", planted);
    EXPECT_EQ(outside.Snapshot(), before) << "a byte outside the root changed";
}

// The profile utility swapped with a link to a file outside at random moments while the
// handset is laid anew over and over: the installation never changes the outside file (its
// mode included), whatever the name named when it was made executable.
TEST(PlantedLinks, ARenewedHandsetNeverChangesAFileOutsideThroughItsProfileUtility) {
    InstalledHandset phone;
    Sentinel outside;
    fs::create_symlink(outside.file("victim"), phone.Host("Windows/away"));
    // With the mode at 0600, a chmod that followed the link to make the utility executable would
    // show as a difference. It is set before the snapshot so that it is part of what is compared.
    ASSERT_EQ(chmod(outside.file("victim").c_str(), 0600), 0);
    const auto before = outside.Snapshot();
    int renewed = 0, swaps = 0;
    {
        // Swapped back and forth all but without pauses: the gap between a check and a use is
        // microseconds long.
        handset::testing::NameSwapper swapper(
            phone.Host("Windows/autoprof.exe"), phone.Host("Windows/away"),
            handset::testing::FaultSeed("profile utility swap"), 20, 20);
        for (int round = 0; round < Rounds(120); ++round) {
            // A renewal may fail while the link holds the name, so successes are counted and one
            // is enough.
            renewed +=
                handset::testing::RunHandset({"create", "--force", phone.root()}).status == 0;
        }
        swaps = swapper.swaps();
    }
    std::printf("profile utility swapped %d times over %d renewals\n", swaps, renewed);
    EXPECT_EQ(outside.Snapshot(), before) << "a file outside the root changed";
    EXPECT_GT(renewed, 0);
}
}  // namespace

namespace {

TEST(PlantedLinks, TwoProcessesChangingTheClockNeverCollideOnTheTemporary) {
    InstalledHandset phone;
    const int changes = Rounds(100);
    std::atomic<int> failed{0};
    // Each writer touches its own element and the main thread reads both after the joins, so no
    // lock is needed.
    std::string said[2];  // what each writer's first failure said
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < changes; ++i) {
                // The zone is -05:00 in even rounds and +02:00 in odd ones, so each change differs
                // from the one before.
                auto run = w == 0 ? phone.Run({"clock", "set", "2026-12-18 08:58:30"})
                                  : phone.Run({"clock", "zone", i % 2 ? "+02:00" : "-05:00"});
                if (run.status == 0) continue;
                ++failed;
                if (said[w].empty())
                    said[w] = "status " + std::to_string(run.status) + ": " + run.err;
            }
        });
    }
    for (std::thread& t : writers) t.join();
    std::printf("clock writers: %d changes, %d failed\n", 2 * changes, failed.load());
    EXPECT_EQ(failed.load(), 0) << said[0] << said[1];
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(phone.Host(".handset"))) {
        const std::string name = entry.path().filename().string();
        // Adds 1 for a name that begins with "clock" and is not the lock. A leftover "clock.new"
        // beside the clock file would make the sum 2.
        entries += name.rfind("clock", 0) == 0 && name != "clock.lock";
    }
    EXPECT_EQ(entries, 1u) << "only the clock file (and its lock), no temporary left beside it";
}

}  // namespace
