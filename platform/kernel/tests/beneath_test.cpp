// Links planted on the way, special files and the state folder: what the file services of the
// handset open must lie below the root and be a plain file, whatever was put in their way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "platform/kernel/atomic_file_writer.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"
#include "platform/kernel/types.h"
#include "testing/child_process.h"
#include "testing/eventually.h"
#include "testing/sentinel.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

namespace fs = std::filesystem;
using testing::Sentinel;
using testing::TempHandset;

// Covers two ways out of the root: a link waiting at a name a writer might pick for its temporary,
// and a link at the target itself. Writes, copies and AtomicFileWriter must all succeed despite
// the links, so refusing them would not pass either.
TEST(Beneath, NoWriteLeavesTheRootThroughALinkPlantedAtTheTargetOrAnyTemporaryName) {
    TempHandset phone;
    Sentinel outside;
    phone.MakeFolder("App");
    ASSERT_TRUE(WriteWholeFile("\\App\\old.dat", "old"));
    // Targets that exist, that do not yet, and one that is itself a link out of the root.
    const std::string targets[] = {"old.dat", "fresh.dat", "lazy.dat", "copy.dat", "linked.dat"};
    for (const std::string& target : targets) {
        // Five targets times five suffixes plant 25 links, all to the same victim. A writer that
        // opened one of these names and followed it would change the victim, which the snapshot
        // comparison then shows.
        for (const std::string suffix : {".new", ".tmp", "~", ".bak", ".1.new"}) {
            fs::create_symlink(outside.file("victim"), phone.Host("App/" + target + suffix));
        }
    }
    fs::create_symlink(outside.file("victim"), phone.Host("App/linked.dat"));
    // Taken after the links are planted and before the first write, so that a difference can only
    // come from the services under test.
    const auto before = outside.Snapshot();
    EXPECT_TRUE(WriteWholeFile("\\App\\old.dat", "replaced"));
    EXPECT_TRUE(WriteWholeFile("\\App\\fresh.dat", "fresh"));
    // Without waiting for the disk, the same rename over the target.
    EXPECT_TRUE(WriteWholeFile("\\App\\lazy.dat", "lazy", Flush::Skip));
    EXPECT_TRUE(CopyFile("\\App\\old.dat", "\\App\\copy.dat", false));
    // A replaced file that is a link out is replaced itself; what it named is not touched.
    EXPECT_TRUE(WriteWholeFile("\\App\\linked.dat", "through the link?"));
    // The write before this has put a plain file where the link was. The link is planted anew for
    // each service, or CopyFile and AtomicFileWriter would meet an ordinary target and prove
    // nothing about links.
    fs::remove(phone.Host("App/linked.dat"));
    fs::create_symlink(outside.file("victim"), phone.Host("App/linked.dat"));
    EXPECT_TRUE(CopyFile("\\App\\old.dat", "\\App\\linked.dat", false));
    fs::remove(phone.Host("App/linked.dat"));
    fs::create_symlink(outside.file("victim"), phone.Host("App/linked.dat"));
    {
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Begin("\\App\\linked.dat"));
        ASSERT_TRUE(writer.Write("x", 1));
        ASSERT_TRUE(writer.Commit());
    }
    EXPECT_EQ(outside.Snapshot(), before) << "a byte outside the root changed";
    // The order of the steps gives these contents: copy.dat was copied after old.dat had become
    // "replaced", and linked.dat was written three times, the writer's "x" last.
    for (const auto& [name, bytes] : std::map<std::string, std::string>{{"old.dat", "replaced"},
                                                                        {"fresh.dat", "fresh"},
                                                                        {"lazy.dat", "lazy"},
                                                                        {"copy.dat", "replaced"},
                                                                        {"linked.dat", "x"}}) {
        std::string read;
        ASSERT_TRUE(ReadWholeFile("\\App\\" + name, &read)) << name;
        EXPECT_EQ(read, bytes) << name;
        // symlink_status looks at the entry itself. Plain status would follow a link that had been
        // left in place and report the file behind it.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(phone.Host("App/" + name)))) << name;
    }
}

TEST(Beneath, FoldersOnTheWayThatLeadOutAreRefusedByEveryService) {
    TempHandset phone;
    Sentinel outside;
    fs::create_directory_symlink(outside.path(), phone.Host("out"));
    phone.MakeFolder("a");
    // Read from inside a, the first ".." is the handset's root and the second its parent, so the
    // link climbs out by relative steps and reaches the sentinel as a sibling of the root. The
    // link "out" covers the other form, a target given by its full host path.
    fs::create_directory_symlink("../../" + fs::path(outside.path()).filename().string(),
                                 phone.Host("a/up"));
    const auto before = outside.Snapshot();
    for (const std::string folder : {"\\out", "\\a\\up"}) {
        std::string bytes;
        std::vector<std::string> names;
        FileAttributes attributes;
        std::string unique;
        EXPECT_FALSE(WriteWholeFile(folder + "\\victim", "x")) << folder;
        EXPECT_FALSE(WriteWholeFile(folder + "\\new", "x")) << folder;
        EXPECT_FALSE(ReadWholeFile(folder + "\\victim", &bytes)) << folder;
        EXPECT_FALSE(CreateFolder(folder + "\\made")) << folder;
        EXPECT_FALSE(DeleteFile(folder + "\\victim")) << folder;
        EXPECT_FALSE(FindFiles(folder, "*", &names)) << folder;
        EXPECT_FALSE(GetFileAttributes(folder + "\\victim", &attributes)) << folder;
        EXPECT_FALSE(CreateUniqueFile(folder, "cte", &unique)) << folder;
        // Here the source lies outside and the destination inside, so a wrong success would leave
        // the snapshot unchanged; the check for "stolen" at the end catches it.
        EXPECT_FALSE(CopyFile(folder + "\\victim", "\\stolen", false)) << folder;
    }
    EXPECT_EQ(outside.Snapshot(), before);
    EXPECT_FALSE(fs::exists(phone.Host("stolen")));
}

// The counterpart of the refusals: a link is judged by where it ends, not by its form. Refusing
// every absolute target or every ".." would break this test.
TEST(Beneath, LinksThatStayInsideKeepWorking) {
    TempHandset phone;
    phone.MakeFolder("data/deep");
    std::ofstream(phone.Host("data/deep/file.txt")) << "inside";
    fs::create_directory_symlink("data", phone.Host("relative"));
    fs::create_directory_symlink(phone.Host("data"), phone.Host("absolute"));
    // Resolved from data, this goes up to the root and down again to data/deep, so the ".." never
    // passes the root.
    fs::create_directory_symlink("../data/deep", phone.Host("data/updown"));
    // Two links in a row: chain leads to relative/deep/file.txt, and relative in turn leads to
    // data.
    fs::create_symlink("relative/deep/file.txt", phone.Host("chain"));
    for (const std::string path : {"\\relative\\deep\\file.txt", "\\absolute\\deep\\file.txt",
                                   "\\data\\updown\\file.txt", "\\chain"}) {
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(path, &bytes)) << path << " error " << GetLastError();
        EXPECT_EQ(bytes, "inside") << path;
        std::string host;
        EXPECT_TRUE(MapDevicePath(path, &host)) << path;
    }
    ASSERT_TRUE(WriteWholeFile("\\absolute\\deep\\written.txt", "w"));
    EXPECT_TRUE(fs::is_regular_file(phone.Host("data/deep/written.txt")));
    std::vector<std::string> names;
    ASSERT_TRUE(FindFiles("\\relative\\deep", "*.txt", &names));
    // The comparison includes the order, so FindFiles has to return the names sorted, whatever
    // order the host folder lists them in.
    EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "written.txt"}));
}

// The state folder lies below the root, so staying inside the root is not enough to be allowed. It
// has to be refused by its spelled name, in another letter case, after a "." step and through
// relative or absolute links.
TEST(Beneath, TheStateFolderIsNoDevicePathHoweverItIsReached) {
    TempHandset phone;
    std::ofstream(phone.state("registry.db")) << "state";
    phone.MakeFolder("a/b");
    fs::create_directory_symlink(".handset", phone.Host("state"));
    fs::create_directory_symlink(phone.root() + "/.handset", phone.Host("absolute"));
    fs::create_symlink("../../.handset/registry.db", phone.Host("a/b/db"));
    std::string bytes, host;
    EXPECT_FALSE(ReadWholeFile("\\a\\b\\db", &bytes)) << "a link into the state folder";
    EXPECT_FALSE(MapDevicePath("\\a\\b\\db", &host));
    const std::string refused[] = {
        "\\.handset\\registry.db", "\\.HANDSET\\registry.db", ".handset",
        "\\.\\.handset\\clock",    "\\state\\registry.db",    "\\absolute\\registry.db"};
    for (const std::string& path : refused) {
        std::string host, bytes;
        EXPECT_FALSE(MapDevicePath(path, &host)) << path;
        EXPECT_FALSE(ReadWholeFile(path, &bytes)) << path;
        EXPECT_FALSE(WriteWholeFile(path, "x")) << path;
        EXPECT_FALSE(CopyFile("\\a\\b", path, false)) << path;
        std::string unused;
        // The search starts at 1 to skip a leading separator. Only ".handset" has no later one:
        // its parent is the root, where making a file is allowed, so it is left out.
        if (path.find('\\', 1) != std::string::npos) {  // a folder inside the state folder
            EXPECT_FALSE(CreateUniqueFile(DeviceFolderOf(path), "cte", &unused)) << path;
        }
    }
    // A replacement of the link itself leaves what it named alone.
    fs::create_symlink("../../.handset/registry.db", phone.Host("a/b/replaced"));
    EXPECT_TRUE(WriteWholeFile("\\a\\b\\replaced", "replaced"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(phone.Host("a/b/replaced"))));
    EXPECT_EQ(testing::ReadHostFile(phone.state("registry.db")), "state");
    // The handset's own state is written by its state writer only.
    ASSERT_TRUE(WriteStateFile("probe", "own"));
    EXPECT_EQ(testing::ReadHostFile(phone.state("probe")), "own");
}

// The action's success from a child, bounded (testing::ReturnsWithoutWaiting).
bool ReturnsWithoutWaiting(const std::function<bool()>& action, bool* result) {
    int status = -1;
    // Two answers are kept apart: the return value tells whether the child finished in time,
    // *result whether the action succeeded (exit code 0). When the child did not finish, *result
    // is left untouched.
    if (!testing::ReturnsWithoutWaiting([&] { return action() ? 0 : 1; }, &status)) return false;
    *result = status == 0;
    return true;
}

// Opening a FIFO normally blocks until the other end is opened, and nobody opens it here. Each
// attempt therefore runs in a child, so a service that waits fails the test instead of hanging the
// whole run.
TEST(Beneath, SpecialFilesAreRefusedAtOnceNeverWaitedOn) {
    TempHandset phone;
    ASSERT_EQ(mkfifo(phone.Host("fifo").c_str(), 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = phone.Host("sock");
    // sun_path is a small fixed array. Strictly less leaves room for the closing zero; a longer
    // path would be cut by snprintf and the socket bound under another name.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding alone creates the socket's entry in the folder. Nothing listens, since only the kind
    // of file matters.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Following this link would give a read that never reaches an end of file.
    fs::create_symlink("/dev/zero", phone.Host("zero"));  // outside anyway, refused too
    const std::map<std::string, std::function<bool(const std::string&)>> services = {
        {"read",
         [](const std::string& p) {
             std::string b;
             return ReadWholeFile(p, &b);
         }},
        {"open for writing",
         [](const std::string& p) {
             File f;
             // Unlike WriteWholeFile, which replaces a link at its target, File::Open must fail on
             // a link that leads out, even with CreateAlways.
             return f.Open(p, FileAccess::Write, FileDisposition::CreateAlways);
         }},
        {"copy from", [](const std::string& p) { return CopyFile(p, "\\copy", false); }},
    };
    for (const std::string path : {"\\fifo", "\\sock", "\\zero"}) {
        for (const auto& [what, named] : services) {
            const auto& service = named;  // a lambda may not capture a structured binding here
            bool opened = true;
            ASSERT_TRUE(ReturnsWithoutWaiting([&] { return service(path); }, &opened))
                << what << " " << path << " waits";
            EXPECT_FALSE(opened) << what << " " << path;
        }
    }
    close(sock);
    // The copies ran in children, but a file they made would still be visible here.
    EXPECT_FALSE(fs::exists(phone.Host("copy")));
}

// The bound is inclusive: 1000 bytes pass a bound of 1000, and 1001 do not.
TEST(Beneath, AFileLargerThanTheBoundIsRefusedUnread) {
    TempHandset phone;
    ASSERT_TRUE(WriteWholeFile("\\exact", std::string(1000, 'x')));
    ASSERT_TRUE(WriteWholeFile("\\over", std::string(1001, 'x')));
    // Filled beforehand to show that a read replaces the string: appending would give 1009 bytes.
    // The refused read must likewise empty it, not leave the 1000 bytes of the read before.
    std::string bytes = "left over";
    EXPECT_TRUE(ReadWholeFile("\\exact", &bytes, 1000));
    EXPECT_EQ(bytes.size(), 1000u);
    EXPECT_FALSE(ReadWholeFile("\\over", &bytes, 1000));
    EXPECT_EQ(GetLastError(), kErrorFileTooLarge);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(fs::file_size(phone.Host("over")), 1001u) << "the file is left as it was";
}

TEST(Beneath, TemporariesOfEndedWritersAreClearedAndLiveOnesKept) {
    TempHandset phone;
    // A child that exits at once supplies the id of a process that really existed. It must also be
    // waited for, because an ended child keeps its id until it is reaped; _exit keeps it from
    // running the test program's exit handlers.
    pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    const std::string stale = "s.dat." + std::to_string(ended) + "-0-1f.new";
    const std::string live = "s.dat." + std::to_string(getpid()) + "-99999-1f.new";
    // Carries the same ended id as the stale one but belongs to t.dat, so saving s.dat must not
    // clear it.
    const std::string other = "t.dat." + std::to_string(ended) + "-0-1f.new";
    for (const std::string& name : {stale, live, other}) {
        std::ofstream(phone.Host(name)) << "left by a writer";
    }
    ASSERT_TRUE(WriteWholeFile("\\s.dat", "saved"));
    EXPECT_FALSE(fs::exists(phone.Host(stale))) << "left by a writer that has ended";
    EXPECT_TRUE(fs::exists(phone.Host(live))) << "a live writer's own";
    EXPECT_TRUE(fs::exists(phone.Host(other))) << "another file's";
}

// The threads share one process id, so that id alone cannot keep their temporaries apart. Every
// write and copy must succeed, although all of them replace the same two files.
TEST(Beneath, WritersOfOneFileNeverCollideOnTheTemporary) {
    TempHandset phone;
    constexpr int kWriters = 4, kWrites = 100;
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kWrites; ++i) {
                if (!WriteWholeFile("\\shared.dat", "writer " + std::to_string(w))) ++failed;
                // This thread has already written shared.dat, and replacing it by rename never
                // leaves the name empty, so the copy must find a source even while others write.
                if (!CopyFile("\\shared.dat", "\\copied.dat", false)) ++failed;
            }
        });
    }
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failed.load(), 0) << "of " << 2 * kWriters * kWrites << " replacements";
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile("\\shared.dat", &bytes));
    // Which writer came last is open, so only the beginning is checked.
    EXPECT_EQ(bytes.rfind("writer ", 0), 0u) << bytes;
    size_t entries = 0;
    for (auto it = fs::directory_iterator(phone.root()); it != fs::directory_iterator(); ++it) {
        ++entries;
    }
    EXPECT_EQ(entries, 3u) << "the state folder, the file and its copy; no temporary left";
}

}  // namespace
}  // namespace handset
