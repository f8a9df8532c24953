// The store's file layer (inside platform/store only).
#pragma once

#include <cstdint>

namespace handset::store {

// The name of the file layer every store database is opened through: the system's own, with
// each sync counted, and a log file that exists opened as it is rather than re-created.
const char* FileLayerName();

// What the layer refused on this thread since the last ClearRefusal (a link, a FIFO or a
// folder at a database's name), kErrorSuccess when nothing.
void ClearRefusal();
uint32_t LastRefusal();

}  // namespace handset::store
