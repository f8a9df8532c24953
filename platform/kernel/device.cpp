/*
 * Finds the handset's root folder and translates between device paths and host paths. Going in, a
 * device path is split into checked names, the walk in OpenDeviceFolderOf judges the links on the
 * way, and the names are joined onto the root. Coming back, path and root are both made canonical
 * before the root's prefix is cut off. Two things are remembered between calls: the root derived
 * from the program's file, behind a once flag, and the last canonical root, behind a mutex.
 */
#include "platform/kernel/device.h"

#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/kernel/types.h"

namespace handset {

namespace {

bool IsFolder(const std::string& hostPath) {
    struct stat st;
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Empty when the path does not resolve, for instance because it does not exist; callers test for
// that.
std::string Canonical(const std::string& hostPath) {
    char* real = realpath(hostPath.c_str(), nullptr);
    if (real == nullptr) return std::string();
    std::string out(real);
    std::free(real);
    return out;
}

// A lone "/" stays, since cutting it would leave an empty path.
std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The root found from the program's own file never changes while it runs.
std::string RootFromProgramFile() {
    static std::once_flag once;
    static std::string root;
    std::call_once(once, [] {
        std::string dir = Canonical("/proc/self/exe");
        // Cuts one name at a time: /opt/hs/bin/app tries /opt/hs/bin, /opt/hs, /opt and last "/".
        // Finding nothing is remembered too, as an empty root.
        while (!dir.empty()) {
            size_t slash = dir.find_last_of('/');
            if (slash == std::string::npos) break;
            dir.resize(slash);
            std::string candidate = dir.empty() ? std::string("/") : dir;
            if (IsFolder(candidate + "/.handset")) {
                root = candidate;
                break;
            }
        }
    });
    return root;
}

}  // namespace

std::string CanonicalDeviceRoot(const std::string& root) {
    static std::mutex mutex;
    static std::string lastRoot, lastCanonical;
    std::lock_guard<std::mutex> lock(mutex);
    if (root != lastRoot) {
        lastRoot = root;
        lastCanonical = Canonical(root);
    }
    return lastCanonical;
}

namespace {

bool IsStateFolderName(const std::string& name) {
    // The length test matters because strncasecmp looks at eight characters only: ".handset2" is
    // an ordinary name.
    return name.size() == 8 && strncasecmp(name.c_str(), ".handset", 8) == 0;
}

bool IsBelow(const std::string& path, const std::string& root) {
    if (path == root) return true;
    // The root "/" already ends in its separator, so the test below for a slash after the prefix
    // would not fit it. For other roots that test keeps /data/phone2 from counting as below
    // /data/phone.
    if (root == "/") return !path.empty() && path[0] == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

}  // namespace

// An empty path or a lone backslash succeeds with no names and means the root. On a refusal, parts
// may hold the names read so far.
bool SplitDevicePath(std::string_view devicePath, std::vector<std::string>* parts) {
    parts->clear();
    if (devicePath.find('\0') != std::string_view::npos) return false;
    if (!devicePath.empty() && devicePath[0] == '/') return false;     // host absolute
    if (devicePath.size() >= 2 && devicePath[1] == ':') return false;  // drive letter
    if (devicePath.size() >= 2 && devicePath[0] == '\\' && devicePath[1] == '\\') return false;
    std::string part;
    // Ends one name: "a\.\b//c" gives a, b and c, because empty names and "." are dropped.
    auto flush = [&]() -> bool {
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts->push_back(part);
        part.clear();
        return true;
    };
    for (char c : devicePath) {
        if (c == '\\' || c == '/') {
            if (!flush()) return false;
        } else {
            part.push_back(c);
        }
    }
    // The last name has no separator after it, so it is ended here; this also catches a path that
    // finishes in "..".
    if (!flush()) return false;
    // The handset's own state is no file of the phone's.
    return parts->empty() || !IsStateFolderName((*parts)[0]);
}

bool FindDeviceRoot(std::string* hostRoot) {
    // The variable is read on every call and wins over the program's own location; an empty value
    // counts as unset.
    const char* env = std::getenv("HANDSET_ROOT");
    if (env != nullptr && *env != '\0') {
        *hostRoot = StripTrailingSlashes(env);
        return true;
    }
    std::string root = RootFromProgramFile();
    if (root.empty()) {
        SetLastError(kErrorPathNotFound);
        return false;
    }
    *hostRoot = root;
    return true;
}

bool StateFolder(std::string* hostFolder) {
    std::string root;
    if (!FindDeviceRoot(&root)) return false;
    *hostFolder = (root == "/" ? std::string() : root) + "/.handset";
    return true;
}

bool MapDevicePath(std::string_view devicePath, std::string* hostPath) {
    std::vector<std::string> parts;
    if (!SplitDevicePath(devicePath, &parts)) {
        SetLastError(kErrorBadPathName);
        return false;
    }
    std::string root;
    if (!FindDeviceRoot(&root)) return false;
    // Every link on the way must lead inside the root; a path whose folders do not exist yet
    // maps all the same, since whatever creates them does so below the root.
    std::string name;
    bool missing = false;
    // The folder is opened only for the verdict on its links and closed again; the host path is
    // built from the names as text, with links left unresolved.
    int folder = OpenDeviceFolderOf(devicePath, &name, &missing);
    if (folder < 0 && !missing) return false;
    if (folder >= 0) close(folder);
    std::string host = root == "/" ? std::string() : root;
    for (const std::string& part : parts) host += "/" + part;
    *hostPath = host.empty() ? std::string("/") : host;
    return true;
}

bool HostToDevicePath(std::string_view hostPath, std::string* devicePath) {
    std::string root;
    if (!FindDeviceRoot(&root)) return false;
    std::string canonicalRoot = CanonicalDeviceRoot(root);
    std::string path(hostPath);
    std::string canonical = Canonical(path);
    if (canonical.empty()) {
        // Not there (yet): canonicalise the folder and keep the name.
        size_t slash = path.find_last_of('/');
        // Only the last name may be missing; the folder that holds it has to resolve.
        std::string folder = Canonical(slash == std::string::npos ? "." : path.substr(0, slash));
        if (folder.empty()) return false;
        canonical = folder + "/" + path.substr(slash == std::string::npos ? 0 : slash + 1);
    }
    // A root that does not resolve is empty, and IsBelow would take any absolute path as lying
    // below an empty prefix, so it is ruled out first.
    if (canonicalRoot.empty() || !IsBelow(canonical, canonicalRoot)) {
        SetLastError(kErrorBadPathName);
        return false;
    }
    // With the root /opt/hs, /opt/hs/Windows/a.exe leaves /Windows/a.exe and becomes
    // \Windows\a.exe. For the root "/" nothing is cut, which keeps the leading slash.
    std::string rest = canonical.substr(canonicalRoot == "/" ? 0 : canonicalRoot.size());
    for (char& c : rest) {
        if (c == '/') c = '\\';
    }
    *devicePath = rest.empty() ? std::string("\\") : rest;
    return true;
}

std::string DeviceFolderOf(std::string_view devicePath) {
    size_t slash = devicePath.find_last_of('\\');
    return slash == std::string_view::npos ? std::string()
                                           : std::string(devicePath.substr(0, slash + 1));
}

std::string DeviceFileNameOf(std::string_view devicePath) {
    size_t slash = devicePath.find_last_of('\\');
    return std::string(slash == std::string_view::npos ? devicePath : devicePath.substr(slash + 1));
}

}  // namespace handset
