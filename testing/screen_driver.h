// The screen driver: a program's screen on a handset, driven through the handset's screen
// socket as the handset command's "key" and "screenshot" do.
#pragma once

#include <string>
#include <vector>

#include "platform/screen/screen.h"
#include "platform/screen/screen_client.h"

namespace handset::testing {

class ScreenDriver {
  public:
    explicit ScreenDriver(std::string root) : socket_(std::move(root) + "/.handset/screen.sock") {}

    // One request; true when it was answered with "OK".
    bool Request(const std::string& request, std::string* line, std::string* payload) const {
        return ScreenRequest(socket_, request, line, payload) && line->rfind("OK", 0) == 0;
    }
    // Whether a program's screen answers now.
    bool Answers() const {
        std::string line;
        return Request("SCREENSHOT", &line, nullptr);
    }
    // Presses a key and lets it be handled; false when the screen did not answer (the program
    // may end on the key before it answers).
    bool Key(const std::string& name) const {
        std::string line;
        bool answered = Request("KEY " + name, &line, nullptr);
        Settle();
        return answered;
    }
    // The screen as it is once what is posted has been handled; false when it cannot be had.
    bool Shot(Surface* surface, std::string* line) const {
        Settle();
        std::string png;
        return Request("SCREENSHOT", line, &png) && DecodePng(png, surface);
    }
    // A screenshot is taken on the program's own thread, so a few of them in a row let every
    // message posted before (a key, the command it posts, the menu refresh) be handled first.
    void Settle() const {
        std::string line, png;
        for (int i = 0; i < 3; ++i) Request("SCREENSHOT", &line, &png);
    }

  private:
    std::string socket_;
};

}  // namespace handset::testing
