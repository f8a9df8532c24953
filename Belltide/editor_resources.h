// The entry editor's resources: the form (dialog template 105) and its soft-key menu (103),
// with the ids of every control on the form.
#pragma once

#include <cstdint>

namespace belltide::editor {

inline constexpr int kEditDialogId = 105;
inline constexpr int kEditMenuId = 103;

// Soft-key commands of menu 103: Done on the left key, Cancel on the right one.
inline constexpr uint16_t kCmdDone = 1;
inline constexpr uint16_t kCmdCancel = 2;

// Controls of template 105, top to bottom. A spinner is a list and the arrows after it.
inline constexpr int kProfileLabel = 1005;
inline constexpr int kProfileList = 2206;
inline constexpr int kProfileArrows = 2304;
inline constexpr int kOccursLabel = 2403;
inline constexpr int kOccursList = 2203;
inline constexpr int kOccursArrows = 2303;
inline constexpr int kDateLabel = 2405;
inline constexpr int kDatePicker = 2205;
inline constexpr int kTimeLabel = 2404;
inline constexpr int kTimePicker = 2204;
inline constexpr int kDaysLabel = 2508;
inline constexpr int kFirstDayBox = 2501;  // Monday; 2501 + k is day bit k, Sunday 2507
inline constexpr int kDayBoxCount = 7;
inline constexpr int kStatusLabel = 2401;
inline constexpr int kStatusList = 2201;
inline constexpr int kStatusArrows = 2301;

// Adds the template and the menu to the program's resources; later calls only answer.
bool RegisterEditorResources();

}  // namespace belltide::editor
