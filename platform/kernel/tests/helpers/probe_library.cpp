// A device library for the module tests: two exports and observable load and unload hooks.
namespace {

int* detachFlag = nullptr;
int attachCount = 0;

struct Hooks {
    Hooks() { ++attachCount; }
    ~Hooks() {
        if (detachFlag != nullptr) *detachFlag = 1;
    }
} hooks;

}  // namespace

extern "C" __attribute__((visibility("default"))) int ProbeAnswer() { return 42; }

extern "C" __attribute__((visibility("default"))) int ProbeAttachCount() { return attachCount; }

// The flag is set by the unload hook, so a caller can see that it ran before FreeLibrary
// returned.
extern "C" __attribute__((visibility("default"))) void ProbeWatchDetach(int* flag) {
    detachFlag = flag;
}
