// Window classes, registered by name for the whole program.
#include <strings.h>

#include <map>
#include <memory>
#include <string>

#include "platform/ui/ui_internal.h"

namespace handset {
namespace {

// Keeps one program-wide map from class name to shared entry, ordered without regard to case, so
// "Edit" and "EDIT" reach the same entry. RegisterClass adds to it and refuses a name already
// present; GetClassInfo reads it through FindWindowClass. The instance arguments play no part in
// any lookup.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

std::map<std::string, std::shared_ptr<WindowClass>, CaseInsensitiveLess>& Classes() {
    static std::map<std::string, std::shared_ptr<WindowClass>, CaseInsensitiveLess> classes;
    return classes;
}

}  // namespace

bool RegisterClass(const WNDCLASS* windowClass) {
    if (!windowClass || !windowClass->className || !*windowClass->className ||
        !windowClass->windowProc) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    auto& classes = Classes();
    if (classes.count(windowClass->className)) {
        SetLastError(kErrorAlreadyExists);
        return false;
    }
    auto entry = std::make_shared<WindowClass>();
    entry->info = *windowClass;
    entry->name = windowClass->className;
    // The copied record still holds the caller's className pointer, which may not outlive the
    // call, so it is repointed at the entry's own string. menuName is not copied and must stay
    // valid on the caller's side.
    entry->info.className = entry->name.c_str();
    classes.emplace(entry->name, entry);
    return true;
}

// Windows of the class keep their own reference, so they live on unharmed.
bool UnregisterClass(const char* className, HINSTANCE) {
    if (!className) return false;
    return Classes().erase(className) > 0;
}

// The className handed out points into the entry, so it lasts only while something still holds
// that entry.
bool GetClassInfo(HINSTANCE, const char* className, WNDCLASS* out) {
    auto found = FindWindowClass(className);
    if (!found || !out) return false;
    *out = found->info;
    return true;
}

std::shared_ptr<WindowClass> FindWindowClass(const char* name) {
    if (!name) return nullptr;
    auto& classes = Classes();
    auto it = classes.find(name);
    return it == classes.end() ? nullptr : it->second;
}

std::string GetClassName(HWND window) {
    Window* w = LiveWindow(window);
    return w ? w->windowClass->name : std::string();
}

}  // namespace handset
