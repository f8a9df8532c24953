// A temporary handset for fuzz entries that go through device paths: made once per process,
// named by HANDSET_ROOT, removed again at exit.
#pragma once

#include <string>

#include "testing/temp_handset.h"

namespace belltide_fuzz {

inline const handset::testing::TempHandset& ProcessHandset() {
    static const handset::testing::TempHandset handset({"belltide-fuzz"});
    return handset;
}

// The host root of the process's temporary handset.
inline const std::string& UseTempHandset() {
    return ProcessHandset().root();
}

inline const std::string& TempHandsetRoot() {
    return ProcessHandset().root();
}

}  // namespace belltide_fuzz
