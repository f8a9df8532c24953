// Draws every gallery screen at both screen sizes and keeps the pictures under
// <build>/artifacts/uigallery for people to look at.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "handset/uigallery/gallery_screens.h"
#include "platform/screen/screen.h"
#include "testing/temp_handset.h"

extern char** environ;

namespace handset {
namespace {

namespace fs = std::filesystem;

// Runs the gallery as a child process and waits for it. The result is the child's exit status, or
// -1 when it could not be spawned or did not exit normally, for example when a signal ended it.
int RunGallery(const std::string& shotFolder, const std::string& size, const fs::path& root) {
    std::string program = std::string(BELLTIDE_BIN_DIR) + "/uigallery";
    std::string screen = "--screen=" + size;
    std::vector<char*> args = {program.data(), const_cast<char*>("--shot"),
                               const_cast<char*>(shotFolder.c_str()), screen.data(), nullptr};
    // The new root goes in first and an inherited HANDSET_ROOT is dropped (13 is the length of the
    // prefix with its '='), so the child sees exactly one value.
    std::vector<std::string> env = {"HANDSET_ROOT=" + root.string()};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "HANDSET_ROOT=", 13) != 0) env.emplace_back(*e);
    // Pointers are taken only once env is complete: a later emplace_back could move the strings
    // and leave these dangling.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, args.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GalleryScreenshots, EveryScreenAtBothSizes) {
    const testing::TempHandset phone({"uigallery"});
    const fs::path root = phone.root();
    std::ofstream(root / "gallery.html")
        << "<html><head><title>Not shown</title></head><body><h1>Help</h1>"
           "<p>The scheduler switches the phone's profile at the times you choose.</p>"
           "<ul><li>New adds an entry</li><li>Menu opens the commands</li></ul></body></html>";
    fs::path out = fs::path(BELLTIDE_BUILD_DIR) / "artifacts" / "uigallery";
    fs::create_directories(out);
    for (const char* size : {"240x320", "176x220"}) {
        // Stops the test at once, since a failed run may have left pictures out and the checks
        // below would only repeat that.
        ASSERT_EQ(RunGallery(out.string(), size, root), 0) << size;
        int width = 0, height = 0;
        // The one string serves as option, file name part and expected size: "176x220" gives width
        // 176 and height 220.
        std::sscanf(size, "%dx%d", &width, &height);
        for (const GalleryScreen& screen : GalleryScreens()) {
            fs::path file = out / (std::string(screen.name) + "-" + size + ".png");
            std::ifstream in(file, std::ios::binary);
            ASSERT_TRUE(in) << file;
            std::stringstream bytes;
            bytes << in.rdbuf();
            Surface picture;
            ASSERT_TRUE(DecodePng(bytes.str(), &picture)) << file;
            EXPECT_EQ(picture.width, width);
            EXPECT_EQ(picture.height, height);
            // Counts distinct pixel values. A screen filled with one colour gives 1, and a picture
            // needs at least 5 to pass.
            std::set<uint32_t> colours(picture.pixels.begin(), picture.pixels.end());
            EXPECT_GT(colours.size(), 4u) << file << " looks empty";
        }
    }
}

}  // namespace
}  // namespace handset
