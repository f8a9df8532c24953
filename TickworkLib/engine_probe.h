// Test-only observation of arming runs, compiled in only by the probe build of the engine
// (TICKWORK_PROBE). The probe works through files in the engine folder so that separate
// processes can be watched:
//   probe.marker         exists while a run is inside the lock; finding it at the start of a
//                        run means two runs overlapped, which appends to probe_overlap.log
//   probe_runs.log       one line per run
//   probe_hold           when present, a run creates probe_holding and then sleeps the
//                        milliseconds the file holds (default 60 000) in the middle of the
//                        run: after the time-change notification is armed and recorded
#pragma once

#include "TickworkLib/engine_paths.h"

namespace tickwork {

#ifdef TICKWORK_PROBE
void ProbeRunBegins(const EnginePaths& paths);
void ProbeInsideRun(const EnginePaths& paths);
void ProbeRunEnds(const EnginePaths& paths);
#else
inline void ProbeInsideRun(const EnginePaths&) {}
inline void ProbeRunBegins(const EnginePaths&) {}
inline void ProbeRunEnds(const EnginePaths&) {}
#endif

}  // namespace tickwork
