// Bringing the screen up: options, the front-end choice, the socket, key names.
#include "platform/screen/screen.h"

#include <strings.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "platform/screen/screen_call.h"
#include "platform/screen/screen_client.h"
#include "platform/screen/screen_socket.h"
#include "platform/screen/sdl_window.h"
#include "platform/ui/window.h"

namespace handset {
namespace {

struct ScreenState {
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<ScreenSocketServer> socket;
};

// One state for the whole process, created on first use.
ScreenState& State() {
    static ScreenState state;
    return state;
}

// Takes exactly these two sizes. Anything else leaves width and height alone, so a bad value keeps
// whatever was set before.
bool ParseSize(std::string_view text, int32_t* width, int32_t* height) {
    if (text == "240x320") {
        *width = 240;
        *height = 320;
        return true;
    }
    if (text == "176x220") {
        *width = 176;
        *height = 220;
        return true;
    }
    return false;
}

bool DisplayPresent() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}

void ApplyEnvironment(ScreenOptions* options) {
    // An unknown word leaves the mode as it was; the comparison ignores case.
    if (const char* mode = std::getenv("HANDSET_SCREEN")) {
        if (strcasecmp(mode, "offscreen") == 0) options->mode = ScreenMode::Offscreen;
        if (strcasecmp(mode, "window") == 0) options->mode = ScreenMode::Window;
    }
    if (const char* size = std::getenv("HANDSET_SCREEN_SIZE")) {
        ParseSize(size, &options->width, &options->height);
    }
}

struct KeyName {
    const char* name;
    uint32_t key;
};

constexpr KeyName kKeyNames[] = {
    {"F1", VK_F1},       {"F2", VK_F2},        {"Up", VK_UP},         {"Down", VK_DOWN},
    {"Left", VK_LEFT},   {"Right", VK_RIGHT},  {"Enter", VK_RETURN},  {"Escape", VK_ESCAPE},
    {"Back", VK_ESCAPE}, {"Space", VK_SPACE},  {"Tab", VK_TAB},       {"Home", VK_HOME},
    {"End", VK_END},     {"PageUp", VK_PRIOR}, {"PageDown", VK_NEXT}, {"Delete", VK_DELETE},
};

}  // namespace

ScreenOptions ScreenOptionsFrom(std::string_view commandLine) {
    ScreenOptions options;
    // The environment goes first so that the command line wins: HANDSET_SCREEN=window with
    // --headless ends up off-screen.
    ApplyEnvironment(&options);
    std::istringstream words{std::string(commandLine)};
    std::string word;
    while (words >> word) {
        if (word == "--headless") options.mode = ScreenMode::Offscreen;
        if (word.rfind("--screen=", 0) == 0)
            ParseSize(std::string_view(word).substr(9), &options.width, &options.height);
    }
    return options;
}

bool StartScreen(const ScreenOptions& options) {
    // Makes a second start a restart, with the old window and socket gone before the new display
    // opens.
    StopScreen();
    if (!OpenDisplay(options.width, options.height)) return false;
    ScreenState& state = State();
    bool wantWindow = options.mode == ScreenMode::Window ||
                      (options.mode == ScreenMode::Auto && DisplayPresent());
    if (wantWindow) {
        auto window = std::make_unique<SdlWindow>();
        // In Auto mode a window that fails to open is not an error: the display carries on
        // off-screen. Only an explicit Window mode undoes the display and fails.
        if (window->Open(options.width, options.height, options.scale < 1 ? 1 : options.scale)) {
            state.window = std::move(window);
            // The driver gets a plain pointer while state.window keeps ownership, so StopScreen
            // must clear the driver before it destroys the window.
            SetDisplayDriver(state.window.get());
        } else if (options.mode == ScreenMode::Window) {
            CloseDisplay();
            return false;
        }
    }
    if (options.serveSocket) {
        auto socket = std::make_unique<ScreenSocketServer>();
        // A socket that does not start is dropped without failing the screen; ScreenSocketPath
        // then returns an empty string.
        if (socket->Start(options.clientBudgetMs)) state.socket = std::move(socket);
    }
    return true;
}

bool StartScreen(std::string_view commandLine) {
    return StartScreen(ScreenOptionsFrom(commandLine));
}

// Takes things down in the reverse of the order StartScreen brought them up. Works with nothing
// started too, which StartScreen relies on at its first call.
void StopScreen() {
    ScreenState& state = State();
    state.socket.reset();
    EndScreenCalls();
    if (state.window) {
        SetDisplayDriver(nullptr);
        state.window.reset();
    }
    if (HasScreen()) CloseDisplay();
}

SdlWindow* ScreenSdlWindow() {
    return State().window.get();
}

bool ScreenIsWindow() {
    return State().window != nullptr;
}

std::string ScreenSocketPath() {
    return State().socket ? State().socket->path() : std::string();
}

// False when there is no window, in which case out is left untouched.
bool ReadScreenWindow(Surface* out) {
    return State().window && State().window->ReadBack(out);
}

bool VirtualKeyFromName(std::string_view name, uint32_t* virtualKey) {
    for (const KeyName& k : kKeyNames) {
        // The lengths are compared first because a string_view need not end in a NUL, and so that
        // "Page" does not match "PageUp".
        if (name.size() == strlen(k.name) && strncasecmp(name.data(), k.name, name.size()) == 0) {
            *virtualKey = k.key;
            return true;
        }
    }
    if (name.size() == 1) {
        char c = name[0];
        // Virtual key codes of digits and letters equal their ASCII codes, with letters in upper
        // case: "a" and "A" both give 0x41.
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
            *virtualKey = uint32_t(c);
            return true;
        }
    }
    // The caller's virtualKey is unchanged when the name is unknown or empty.
    return false;
}

}  // namespace handset
