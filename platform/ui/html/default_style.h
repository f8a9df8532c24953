// The HTML viewer's master style sheet (block layout, hidden head and title).
#pragma once

namespace handset {

const char* DefaultStyleSheet();

}  // namespace handset
