// The store's file layer (inside platform/store only).
#pragma once

namespace handset::store {

// The name of the file layer every store database is opened through: the system's own, with
// each sync counted, and a log file that exists opened as it is rather than re-created.
const char* FileLayerName();

}  // namespace handset::store
