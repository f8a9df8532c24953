// The files of the handset's own state folder, <root>/.handset.
//
// Whoever can write the handset's folder can plant a link, a FIFO or a socket where the
// services keep their state (the log, the clock, the locks, the databases). So the state
// folder is opened as device paths are: from a descriptor of the state folder (which is itself
// never reached through a link), one name at a time, no link followed at any step, and only a
// plain file handed out (a folder where a folder is asked for); a FIFO, socket or device is
// refused at once, never waited on. A refusal sets the last error to what was found:
// kErrorLinkRefused for a link, kErrorNotPlainFile for anything that is no plain file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace handset {

// Opens a file of the state folder, named by one name ("log") or by names below it joined by
// '/' ("locks/m-x.owner"); no name may be empty, "." or "..". Flags as open(2): O_CREAT makes
// a plain file (never through a link, dangling or not); O_PATH only looks. The descriptor is
// close-on-exec and blocking. -1 with the last error set.
int OpenStateFile(std::string_view name, int flags, mode_t mode = 0644);

// The same for one name in a folder that OpenStateFolder opened (the locks' folder, where
// each lock opens three files).
int OpenStateFileAt(int folder, std::string_view name, int flags, mode_t mode = 0644);
// The same, naming the folder ("locks"; empty for the state folder itself) for
// StateFileOfLastFailure.
int OpenStateFileAt(int folder, std::string_view folderName, std::string_view name, int flags,
                    mode_t mode);

// A folder of the state folder as an O_PATH descriptor: the state folder itself for an empty
// name, else a folder below it ("locks", "upgrade/Belltide"), made with every missing folder
// on the way when create is set. -1 with the last error set.
int OpenStateFolder(std::string_view name = {}, bool create = false, mode_t mode = 0755);

// A socket of the state folder (the screen's) as an O_PATH descriptor, which a client
// connects to through /proc/self/fd (no name is looked up again, and no path is too long).
// -1 with the last error set.
int OpenStateSocket(std::string_view name);

// A descriptor of the state folder that stays open while anyone holds it, for code that
// opens state files by name (the databases): "/proc/self/fd/N/<name>" looks up nothing but the
// names below it, and while the hold lasts no other folder can take the number N. nullptr,
// with the last error set, when there is no usable state folder.
struct StateFolderHold {
    explicit StateFolderHold(int descriptor) : fd(descriptor) {}
    ~StateFolderHold();
    StateFolderHold(const StateFolderHold&) = delete;
    StateFolderHold& operator=(const StateFolderHold&) = delete;
    std::string ByDescriptor() const;  // "/proc/self/fd/N"
    const int fd;
};
std::shared_ptr<const StateFolderHold> HoldStateFolder();

// The host path of a state file, for messages only ("<root>/.handset/log").
std::string StateFileHostPath(std::string_view name);

// The state file (host path) whose open last failed on this thread, so that a message can
// name it beside the cause ("<root>/.handset/locks: a link, refused"); empty when none has.
std::string StateFileOfLastFailure();

// A failure's cause for a message: the words for the code, and for a state file refused (a
// link, no plain file) the file's path before them; "error N" for a code without words.
std::string DescribeFailure(uint32_t code);

}  // namespace handset
