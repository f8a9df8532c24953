/*
 * Registers the window classes of the controls, stopping at the first failure. The basic classes,
 * list view and up-down come with any request, and only the date picker depends on the flags.
 */
#include "platform/ui/controls/common_controls.h"

#include "platform/ui/controls/checkbox.h"
#include "platform/ui/controls/datetimepicker.h"
#include "platform/ui/controls/listbox.h"
#include "platform/ui/controls/listview.h"
#include "platform/ui/controls/static.h"
#include "platform/ui/controls/updown.h"

namespace handset {

bool InitCommonControlsEx(const INITCOMMONCONTROLSEX* request) {
    // Without a request nothing is registered, not even the basic classes.
    if (!request) return false;
    bool ok = RegisterStaticClass() && RegisterButtonClass() && RegisterListBoxClass();
    // The list view and the up-down control come with every request, as the platform's do.
    ok = ok && RegisterListViewClass() && RegisterUpDownClass();
    if (request->dwICC & ICC_DATE_CLASSES) ok = ok && RegisterDateTimePickerClass();
    return ok;
}

bool RegisterAllControlClasses() {
    INITCOMMONCONTROLSEX all;
    // ICC_DATE_CLASSES is the flag that makes a difference here.
    all.dwICC = ICC_LISTVIEW_CLASSES | ICC_UPDOWN_CLASS | ICC_DATE_CLASSES | ICC_STANDARD_CLASSES;
    return InitCommonControlsEx(&all);
}

}  // namespace handset
