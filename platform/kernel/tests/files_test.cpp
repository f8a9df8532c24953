/*
 * Exercises the file services on real files in a temporary handset: reading, attributes, wildcard
 * search, unique names, whole-file replacement and copying. A replacement goes to a temporary that
 * is renamed over the old file, so the tests look both at the contents left behind and at the
 * names left in the folder. Differences in FileSyncCount show which calls waited for the disk, and
 * GetLastError tells why a call failed.
 */
#include "platform/kernel/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "platform/kernel/atomic_file_writer.h"
#include "platform/kernel/types.h"
#include "testing/temp_handset.h"

namespace handset {
namespace {

using testing::TempHandset;

TEST(Files, WriteReadSeekAndAttributes) {
    TempHandset phone;
    File file;
    ASSERT_TRUE(file.Open("\\a.bin", FileAccess::Write, FileDisposition::CreateAlways));
    ASSERT_TRUE(file.Write("hello world", 11));
    file.Close();
    ASSERT_TRUE(file.Open("\\a.bin", FileAccess::Read, FileDisposition::OpenExisting));
    EXPECT_EQ(file.Size(), 11);
    // Offset 6 skips "hello " and leaves exactly the five bytes of "world"; the zeroed buffer
    // supplies the terminator that EXPECT_STREQ needs.
    ASSERT_TRUE(file.Seek(6, SEEK_SET));
    char buf[8] = {};
    EXPECT_TRUE(file.ReadExact(buf, 5));
    EXPECT_STREQ(buf, "world");
    // Starting from a value other than 0 proves that Read sets the count itself. At the end of the
    // file Read succeeds with no bytes, whereas ReadExact fails when it cannot fill the request.
    size_t got = 99;
    EXPECT_TRUE(file.Read(buf, 1, &got));
    EXPECT_EQ(got, 0u) << "end of file reads no bytes";
    EXPECT_FALSE(file.ReadExact(buf, 1));

    FileAttributes attributes;
    ASSERT_TRUE(GetFileAttributes("\\a.bin", &attributes));
    EXPECT_FALSE(attributes.isFolder);
    EXPECT_EQ(attributes.size, 11u);
    ASSERT_TRUE(GetFileAttributes("\\", &attributes));
    EXPECT_TRUE(attributes.isFolder);
    EXPECT_FALSE(GetFileAttributes("\\missing", &attributes));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    EXPECT_FALSE(file.Open("\\missing", FileAccess::Read, FileDisposition::OpenExisting));
    EXPECT_FALSE(file.Open("\\", FileAccess::Read, FileDisposition::OpenExisting)) << "a folder";
}

TEST(Files, FindsByCaseInsensitiveWildcard) {
    TempHandset phone;
    for (const char* name :
         {"cte1.tmp", "CTE2A.TMP", "cte.tmp", "events.tmp", "ctex.tmpx", "storage.dat"}) {
        ASSERT_TRUE(WriteWholeFile(std::string("\\") + name, "x"));
    }
    std::vector<std::string> names;
    ASSERT_TRUE(FindFiles("\\", "cte*.tmp", &names));
    // The star also matches nothing, so "cte.tmp" is found, and the pattern must cover the whole
    // name, which leaves out "ctex.tmpx". Names come back in byte order: "C" sorts before "c", and
    // "." before "1".
    EXPECT_EQ(names, (std::vector<std::string>{"CTE2A.TMP", "cte.tmp", "cte1.tmp"}));
    ASSERT_TRUE(FindFiles("\\", "*.tmp", &names));
    // Three cte names and "events.tmp". A search replaces the list; if it appended, there would be
    // seven.
    EXPECT_EQ(names.size(), 4u);
    ASSERT_TRUE(FindFiles("\\", "?vents.tmp", &names));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_FALSE(FindFiles("\\nofolder", "*", &names));
}

TEST(Files, UniqueFilesNeverCollide) {
    TempHandset phone;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string path;
        ASSERT_TRUE(CreateUniqueFile("\\", "cte", &path));
        EXPECT_EQ(path.rfind("\\cte", 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
        // The set's insert gives false for a path already handed out in an earlier round.
        EXPECT_TRUE(seen.insert(path).second) << path;
    }
}

// Every name in a host folder but the hidden state folder.
std::set<std::string> NamesIn(const std::string& hostFolder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(hostFolder)) {
        std::string name = entry.path().filename().string();
        if (name != ".handset") names.insert(name);
    }
    return names;
}

TEST(Files, AtomicWriteLeavesOldFileOnFailureAndNoTemporary) {
    TempHandset phone;
    const std::set<std::string> only = {"s.dat"};
    ASSERT_TRUE(WriteWholeFile("\\s.dat", "old contents"));
    {
        // The inner block ends the writer's life before the checks, since its destructor is what
        // gives up an uncommitted replacement.
        AtomicFileWriter writer;
        ASSERT_TRUE(writer.Begin("\\s.dat"));
        ASSERT_TRUE(writer.Write("new", 3));
        // abandoned without Commit
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile("\\s.dat", &bytes));
    EXPECT_EQ(bytes, "old contents");
    EXPECT_EQ(NamesIn(phone.root()), only) << "no temporary left beside the file";
    ASSERT_TRUE(WriteWholeFile("\\s.dat", "new contents"));
    ASSERT_TRUE(ReadWholeFile("\\s.dat", &bytes));
    EXPECT_EQ(bytes, "new contents");
    EXPECT_EQ(NamesIn(phone.root()), only) << "no temporary left beside the file";
}

// What each write waits for: a durable replacement syncs its temporary and then its folder, a
// lazy one or one that fails before its rename nothing, so a power cut keeps what was promised
// and nothing more is paid.
TEST(Files, EachWriteCountsTheSyncsItWaitedFor) {
    TempHandset phone;
    ASSERT_TRUE(WriteWholeFile("\\s.dat", "old"));
    ASSERT_TRUE(CreateFolder("\\full"));
    struct Case {
        const char* what;
        bool (*write)();
        bool succeeds;
        uint64_t syncs;
    };
    // The rows depend on their order: the first copy makes the file that the second must refuse to
    // replace, and the first "made" folder is what the next row finds in its way.
    const Case cases[] = {
        {"durable replacement", [] { return WriteWholeFile("\\s.dat", "new"); }, true, 2},
        {"lazy replacement", [] { return WriteWholeFile("\\s.dat", "lazy", Flush::Skip); }, true,
         0},
        {"replacement in a missing folder", [] { return WriteWholeFile("\\none\\s.dat", "x"); },
         false, 0},
        {"abandoned writer",
         [] {
             AtomicFileWriter writer;
             return writer.Begin("\\s.dat") && writer.Write("gone", 4);
         },
         true, 0},
        {"copy", [] { return CopyFile("\\s.dat", "\\copy.dat", false); }, true, 2},
        {"copy over a kept file", [] { return CopyFile("\\s.dat", "\\copy.dat", true); }, false, 0},
        {"folder", [] { return CreateFolder("\\made"); }, true, 1},
        {"folder already there", [] { return CreateFolder("\\made"); }, false, 0},
        {"folder names", [] { return FlushFolderNames("\\full"); }, true, 1},
        {"file flushed",
         [] {
             File file;
             return file.Open("\\full\\f.bin", FileAccess::Write, FileDisposition::CreateAlways) &&
                    file.Write("f", 1) && file.Flush();
         },
         true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is a running total that the setup above may already have raised, so only the
        // difference belongs to this row.
        const uint64_t before = FileSyncCount();
        EXPECT_EQ(c.write(), c.succeeds);
        EXPECT_EQ(FileSyncCount() - before, c.syncs);
    }
}

// A whole-file read sizes its buffer from the file; every size around the buffer's edges
// (the one spare byte, the smallest buffer, a limit the file just meets) reads whole, and a
// file one byte over the limit is refused unread.
TEST(Files, WholeFileReadsEverySizeAroundItsBufferAndLimit) {
    TempHandset phone;
    for (size_t size : {0, 1, 4095, 4096, 4097, 65535, 65536, 65537, 300001}) {
        SCOPED_TRACE(size);
        std::string contents(size, '\0');
        // The pattern repeats every 23 bytes, which does not divide the usual block sizes: byte
        // 4096 is "c" (4096 % 23 is 2) where byte 0 is "a", so a block read twice or out of place
        // shows.
        for (size_t i = 0; i < size; ++i) contents[i] = static_cast<char>('a' + i % 23);
        ASSERT_TRUE(WriteWholeFile("\\w.dat", contents));
        std::string bytes = "stale";
        ASSERT_TRUE(ReadWholeFile("\\w.dat", &bytes));
        EXPECT_EQ(bytes, contents);
        ASSERT_TRUE(ReadWholeFile("\\w.dat", &bytes, size)) << "a file just at the limit";
        EXPECT_EQ(bytes, contents);
        // For an empty file, size - 1 would wrap to the largest size_t and the limit would refuse
        // nothing.
        if (size > 0) {
            EXPECT_FALSE(ReadWholeFile("\\w.dat", &bytes, size - 1));
            EXPECT_EQ(GetLastError(), kErrorFileTooLarge);
        }
        // A file read part way: the rest of it, however short of its size that is.
        File file;
        ASSERT_TRUE(file.Open("\\w.dat", FileAccess::Read, FileDisposition::OpenExisting));
        // For 4097 bytes this skips 1365 and leaves 2732, so the file's size overstates what is
        // left to read.
        const size_t skipped = size / 3;
        ASSERT_TRUE(file.Seek(static_cast<int64_t>(skipped), SEEK_SET));
        ASSERT_TRUE(ReadOpenedFile(file, &bytes, UINT64_MAX));
        EXPECT_EQ(bytes, contents.substr(skipped));
    }
}

TEST(Files, CopyKeepsModeAndHonoursFailIfExists) {
    TempHandset phone;
    ASSERT_TRUE(WriteWholeFile("\\prog.exe", "#!"));
    chmod(phone.Host("prog.exe").c_str(), 0755);
    ASSERT_TRUE(CreateFolder("\\Shared"));
    // The target is still absent, so asking to fail on an existing one does no harm here; the same
    // call fails below once the copy is there.
    ASSERT_TRUE(CopyFile("\\prog.exe", "\\Shared\\prog.exe", true));
    struct stat st;
    ASSERT_EQ(stat(phone.Host("Shared/prog.exe").c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(CopyFile("\\prog.exe", "\\Shared\\prog.exe", true));
    EXPECT_TRUE(CopyFile("\\prog.exe", "\\Shared\\prog.exe", false));
    EXPECT_FALSE(CopyFile("\\missing", "\\Shared\\x", false));
    EXPECT_FALSE(RemoveFolder("\\Shared")) << "not empty";
    EXPECT_TRUE(DeleteFile("\\Shared\\prog.exe"));
    EXPECT_TRUE(RemoveFolder("\\Shared"));
    EXPECT_FALSE(DeleteFile("\\Shared\\prog.exe"));
}

}  // namespace
}  // namespace handset
