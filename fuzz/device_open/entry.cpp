// Fuzz entry: links planted by the input, then one device path opened, its folder opened and
// the path written.
//
// The input's first byte says how many links to plant (up to three, two bytes each: where,
// and what the link names: a folder or file inside, the root's parent, the host's root, a
// folder outside, the state folder, itself); the rest is the device path. Whatever was
// planted, every descriptor handed out must name something below the root and outside its
// state folder, and the folder outside the root must not change by a byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/support/temp_handset.h"
#include "platform/kernel/device.h"
#include "platform/kernel/files.h"

namespace {

namespace fs = std::filesystem;

constexpr char kVictimBytes[] = "outside the root";

struct Tree {
    std::string root;     // canonical
    std::string outside;  // canonical, a sibling of the root
    std::set<std::string> fixed;
};

// Kept past the tree's own destruction at exit, for the handler that removes the folder.
std::string& OutsideFolder() {
    static std::string* folder = new std::string;
    return *folder;
}

void RemoveOutsideFolder() {
    std::error_code ignored;
    fs::remove_all(OutsideFolder(), ignored);
}

const Tree& TheTree() {
    static const Tree tree = [] {
        Tree t;
        const std::string root = belltide_fuzz::UseTempHandset();
        fs::create_directories(root + "/a/b");
        std::ofstream(root + "/a/f") << "inside";
        std::ofstream(root + "/.handset/state") << "state";
        t.root = fs::canonical(root).string();
        t.outside = t.root + "-outside";
        fs::create_directories(t.outside);
        std::ofstream(t.outside + "/victim") << kVictimBytes;
        for (const auto& entry : fs::recursive_directory_iterator(t.root)) {
            t.fixed.insert(entry.path().string());
        }
        OutsideFolder() = t.outside;
        std::atexit(RemoveOutsideFolder);
        return t;
    }();
    return tree;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool IsBelow(const std::string& path, const std::string& root) {
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// A descriptor must name the root or something below it, and nothing in the state folder.
void CheckDescriptor(int fd) {
    if (fd < 0) return;
    const Tree& tree = TheTree();
    std::error_code error;
    const std::string named =
        fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
    ::close(fd);
    if (error) std::abort();
    if (!IsBelow(named, tree.root)) std::abort();
    if (IsBelow(named, tree.root + "/.handset")) std::abort();
}

void CheckOutsideUnchanged() {
    const Tree& tree = TheTree();
    size_t entries = 0;
    for (auto it = fs::directory_iterator(tree.outside); it != fs::directory_iterator(); ++it) {
        ++entries;
    }
    if (entries != 1) std::abort();
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(tree.outside + "/victim", error))) std::abort();
    if (ReadAll(tree.outside + "/victim") != kVictimBytes) std::abort();
    if (ReadAll(tree.root + "/.handset/state") != "state") std::abort();
}

void Plant(uint8_t where, uint8_t what) {
    const Tree& tree = TheTree();
    static const char* const kWhere[] = {"x", "a/x", "a/b/x", "a/f.new", "a/b/y", "y"};
    const std::string targets[] = {"..",
                                   "../..",
                                   "/",
                                   tree.outside,
                                   tree.outside + "/victim",
                                   tree.root + "/a",
                                   "b",
                                   "x",
                                   ".handset",
                                   "../.handset",
                                   tree.root + "/.handset/state",
                                   "../../a/f",
                                   "a/f",
                                   "/proc/self/fd/0"};
    const std::string link = tree.root + "/" + kWhere[where % std::size(kWhere)];
    const std::string& target = targets[what % std::size(targets)];
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_symlink(target, link, ignored);
}

// Back to the fixed tree: what the input planted or wrote goes.
void Reset() {
    const Tree& tree = TheTree();
    std::vector<fs::path> extra;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(tree.root, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (!tree.fixed.count(it->path().string())) {
            extra.push_back(it->path());
            if (fs::is_directory(it->symlink_status(error))) it.disable_recursion_pending();
        }
    }
    for (const fs::path& path : extra) fs::remove_all(path, error);
    std::ofstream(tree.root + "/a/f", std::ios::trunc) << "inside";
}

}  // namespace

int FuzzDeviceOpen(const uint8_t* data, size_t size) {
    TheTree();
    size_t at = 0;
    const unsigned links = size > 0 ? data[at++] % 4 : 0;
    for (unsigned i = 0; i < links && at + 1 < size; ++i, at += 2) Plant(data[at], data[at + 1]);
    const std::string_view devicePath(reinterpret_cast<const char*>(data) + at, size - at);

    CheckDescriptor(handset::OpenDeviceFile(devicePath, O_RDONLY | O_NONBLOCK));
    CheckDescriptor(handset::OpenDeviceFile(devicePath, O_PATH));
    std::string name;
    CheckDescriptor(handset::OpenDeviceFolderOf(devicePath, &name));
    if (name.find('/') != std::string::npos) std::abort();
    CheckDescriptor(
        handset::OpenDeviceFolderOf(devicePath, &name, nullptr, handset::LastLink::Replaced));
    // Refusals are fine here: what counts is that nothing outside the root changes.
    (void)handset::WriteWholeFile(devicePath, "written");
    handset::File file;
    if (file.Open(devicePath, handset::FileAccess::Write, handset::FileDisposition::OpenAlways)) {
        (void)file.Write("w", 1);
    }
    file.Close();
    (void)handset::CreateFolder(devicePath);
    CheckOutsideUnchanged();
    Reset();
    return 0;
}
