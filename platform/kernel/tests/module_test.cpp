/*
 * Loads a probe library from a temporary handset, resolves its exports by name and calls them
 * through casts, so each cast must match the signature the library really has. The library tests
 * hand it the addresses of local counters before freeing it and read them afterwards, which means
 * those locals have to outlive the last FreeLibrary. One further test starts a program that
 * reports its own path, and the last needs no handset and checks how an argument vector becomes
 * one command line.
 */
#include "platform/kernel/module.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/kernel/process.h"
#include "platform/kernel/types.h"
#include "testing/probe.h"

namespace handset {
namespace {

// Must stay the device spelling of the place SetUp installs to, because the path reported for a
// loaded address is compared with this exact text.
constexpr const char* kLibrary = "\\Program Files\\Probe Lib\\ProbeLibrary.dll";

class ModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a library that was not installed.
        ASSERT_TRUE(handset_.Install(std::string(BELLTIDE_BIN_DIR) + "/ProbeLibrary.dll",
                                     "Program Files/Probe Lib/ProbeLibrary.dll"));
    }
    testing::TempHandset handset_;
};

TEST_F(ModuleTest, ALibraryLoadsByDevicePathExportsByNameAndDetachesOnFree) {
    ModuleHandle module = LoadLibrary(kLibrary);
    ASSERT_NE(module, nullptr);
    auto answer = reinterpret_cast<int (*)()>(GetProcAddress(module, "ProbeAnswer"));
    auto attachCount = reinterpret_cast<int (*)()>(GetProcAddress(module, "ProbeAttachCount"));
    auto watchDetach =
        reinterpret_cast<void (*)(int*, int*)>(GetProcAddress(module, "ProbeWatchDetach"));
    // Checked before the first call, since calling a null export would crash the whole test
    // program instead of failing one test.
    ASSERT_TRUE(answer && attachCount && watchDetach);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(attachCount(), 1);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "probeanswer"), nullptr);  // names are exact

    std::string path;
    ASSERT_TRUE(GetModulePathOfAddress(reinterpret_cast<const void*>(answer), &path));
    EXPECT_EQ(path, kLibrary);

    // Starts at -1 so that the 0 expected below can only come from the library writing it; no work
    // was queued here.
    int detached = 0, handled = -1;
    watchDetach(&detached, &handled);
    // After this call the three function pointers lead into unloaded code, so only the local
    // counters may be used.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(detached, 1);  // the unload hook ran before FreeLibrary returned
    EXPECT_EQ(handled, 0);   // and its worker had ended
}

TEST_F(ModuleTest, ALibrarysWorkerFinishesQueuedWorkBeforeTheUnloadReturns) {
    ModuleHandle module = LoadLibrary(kLibrary);
    ASSERT_NE(module, nullptr);
    auto queueWork = reinterpret_cast<int (*)(int)>(GetProcAddress(module, "ProbeQueueWork"));
    auto watchDetach =
        reinterpret_cast<void (*)(int*, int*)>(GetProcAddress(module, "ProbeWatchDetach"));
    ASSERT_TRUE(queueWork && watchDetach);
    // Six requests in a burst: the worker takes the first (or all) and coalesces the rest.
    ASSERT_EQ(queueWork(200), 1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(queueWork(0), 1);
    int detached = 0, handled = 0;
    watchDetach(&detached, &handled);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(detached, 1);
    EXPECT_GE(handled, 1);  // the quit came after the work, so the work was done first
    // One pass if the worker found all six requests together, two if it took the first alone and
    // the other five merged.
    EXPECT_LE(handled, 2);
}

TEST_F(ModuleTest, LoadsAreCountedAndAReloadAttachesAgain) {
    ModuleHandle first = LoadLibrary(kLibrary);
    // Names the same file without the leading backslash and with forward slashes. Equal handles
    // show that a second spelling adds to the count of the first load instead of making a second
    // one.
    ModuleHandle second = LoadLibrary("Program Files/Probe Lib/ProbeLibrary.dll");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    int detached = 0, handled = 0;
    reinterpret_cast<void (*)(int*, int*)>(GetProcAddress(first, "ProbeWatchDetach"))(&detached,
                                                                                      &handled);
    ASSERT_TRUE(FreeLibrary(second));
    EXPECT_EQ(detached, 0);  // still loaded once
    ASSERT_TRUE(FreeLibrary(first));
    EXPECT_EQ(detached, 1);

    ModuleHandle again = LoadLibrary(kLibrary);
    ASSERT_NE(again, nullptr);
    // A count of 1 instead of 2 shows that the library's own data started afresh, so the earlier
    // copy was really unloaded.
    EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(again, "ProbeAttachCount"))(), 1);
    FreeLibrary(again);
}

TEST_F(ModuleTest, LibrariesThatCannotLoadAreRefusedWithTheReason) {
    std::ofstream(handset_.Host("Program Files/Probe Lib/text.dll")) << "not a library";
    struct Case {
        const char* path;
        uint32_t error;
    } cases[] = {
        {"\\Program Files\\Probe Lib\\missing.dll", kErrorFileNotFound},
        {"\\Program Files\\Probe Lib\\text.dll", kErrorInvalidParameter},
        {"\\Program Files\\Probe Lib", kErrorAccessDenied},
        {"\\..\\..\\lib\\x86_64-linux-gnu\\libc.so.6", kErrorBadPathName},
        {"/lib/x86_64-linux-gnu/libc.so.6", kErrorBadPathName},
    };
    for (const Case& c : cases) {
        // Clears the previous case's code. The last two cases expect the same error, so a leftover
        // could otherwise satisfy the second.
        SetLastError(kErrorSuccess);
        EXPECT_EQ(LoadLibrary(c.path), nullptr) << c.path;
        EXPECT_EQ(GetLastError(), c.error) << c.path;
    }
    EXPECT_EQ(GetProcAddress(nullptr, "ProbeAnswer"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(ModuleTest, AProgramKnowsItsOwnDevicePath) {
    ASSERT_TRUE(testing::InstallProbe(handset_));
    // Set before CreateProcess so that the child starts with it, and removed after the wait
    // because the environment is shared by every test in this program.
    setenv("PROBE_MODE", "paths", 1);
    std::string out = testing::ExpectReport(handset_, "paths");
    ProcessInfo info;
    ASSERT_TRUE(CreateProcess(testing::kProbeDevicePath, "", &info, true));
    int exitCode = -1;
    ASSERT_TRUE(WaitForProcess(info, 30'000, &exitCode));
    unsetenv("PROBE_MODE");
    std::string report;
    ASSERT_TRUE(testing::ReadReport(out, &report));
    EXPECT_EQ(report, std::string(testing::kProbeDevicePath) + "\n" + testing::kProbeDevicePath);

    // This test program lives outside the handset, so it has no device path.
    std::string path;
    EXPECT_FALSE(GetProgramPath(&path));
}

TEST(StartArgumentTest, IsTheWholeCommandLine) {
    // Writable arrays, because an argument vector holds char* and string literals do not convert
    // to that.
    char program[] = "BelltideUtil.exe", line[] = "/F=\"a b\"", extra[] = "more";
    char* none[] = {program, nullptr};
    char* one[] = {program, line, nullptr};
    char* three[] = {program, line, extra, nullptr};
    // With a count of 0 the vector may be null, so it must not be read. Otherwise the program name
    // is dropped and the rest is joined by single spaces with quotes left as they are.
    EXPECT_EQ(CommandLineFromArgs(0, nullptr), "");
    EXPECT_EQ(CommandLineFromArgs(1, none), "");
    EXPECT_EQ(CommandLineFromArgs(2, one), "/F=\"a b\"");
    EXPECT_EQ(CommandLineFromArgs(3, three), "/F=\"a b\" more");  // typed by hand
}

}  // namespace
}  // namespace handset
