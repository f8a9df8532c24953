/*
 * Passes each message box to the installed presenter, or writes it to standard error and picks the
 * answer from the flags when there is none.
 */
#include "platform/shell/message_box.h"

#include <atomic>
#include <cstdio>

namespace handset {

namespace {

std::atomic<MessageBoxPresenter> gPresenter{nullptr};

int WriteToStandardError(std::string_view text, std::string_view caption, uint32_t flags) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
    // The low four bits hold the button set; icon and default-button flags lie above them.
    if ((flags & 0xF) == kMbYesNo) return (flags & kMbDefButton2) ? kIdNo : kIdYes;
    return kIdOk;
}

}  // namespace

int MessageBox(void* owner, std::string_view text, std::string_view caption, uint32_t flags) {
    // Loaded once, so the pointer tested is the one called.
    MessageBoxPresenter presenter = gPresenter.load();
    if (presenter != nullptr) return presenter(owner, text, caption, flags);
    return WriteToStandardError(text, caption, flags);
}

void SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    gPresenter.store(presenter);
}

}  // namespace handset
