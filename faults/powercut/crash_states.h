// The states a power cut can leave a recorded workload's handset in, under the rules the file
// system promises and no more: a file's bytes and size are safe only up to its last sync, a
// folder's new names, moves and removals only up to that folder's own sync. From the handset
// as it was before the workload (every byte of it on the disk) and the recorder's log, each
// crash point (after every recorded change) gives these states: everything up to it on the
// disk; everything unsynced lost; and, one at a time, each file's unsynced writes lost whole,
// by page and in part, and each folder's unsynced names undone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace powercut {

// One entry of a handset tree: a folder or a plain file with its bytes.
struct TreeEntry {
    bool folder = false;
    uint32_t mode = 0;
    std::string bytes;
};
// Relative path ("Program Files/Belltide/storage.dat") to entry.
using Tree = std::map<std::string, TreeEntry>;

struct CrashState {
    size_t point = 0;     // how many recorded changes had happened
    std::string variant;  // what was lost ("everything up to the point on the disk", ...)
    Tree tree;
    uint64_t hash = 0;
};

// The handset's folder before the workload: its tree and the identity of every object in it,
// to which the log's records refer.
struct Snapshot {
    Tree tree;
    std::map<std::string, std::pair<uint64_t, uint64_t>> ids;  // path ("" the root) to dev, ino
};
Snapshot TakeSnapshot(const std::string& root);

// A file whose bytes on the disk were `durable` and that was then written to `written`, when
// every other 4 KiB page that differs reached the disk (the first did) and the rest did not.
std::string EveryOtherPageLost(const std::string& durable, const std::string& written);

class Recording {
  public:
    Recording();
    ~Recording();
    // The log written while the workload ran, over the snapshot taken before. False with *why
    // when the log holds what cannot be replayed.
    bool Load(const Snapshot& before, const std::string& log, std::string* why);

    size_t changes() const;
    size_t syncs() const;
    // The tree after every change, as the workload left it.
    Tree Final() const;
    // Hands every distinct crash state of the points chosen to `visit`, one at a time (the
    // states of a long workload do not fit in memory together): all points (maxPoints 0),
    // else that many spread evenly, the last always among them. How many there were.
    size_t ForEachState(size_t maxPoints,
                        const std::function<void(const CrashState&)>& visit) const;
    // Every sync of the workload, one line each, in order.
    std::string Syncs() const;
    // The changes up to a point, one line each, the last `last` of them.
    std::string Describe(size_t point, size_t last = 40) const;

    struct Model;

  private:
    std::unique_ptr<Model> model_;
};

// The tree of a host folder (sockets, FIFOs and the stores' shared-memory indexes left out).
Tree ReadTree(const std::string& root);
// Writes a tree into an empty host folder.
bool WriteTree(const Tree& tree, const std::string& root);
// The differences of two trees, one line each (empty when equal).
std::string TreeDifferences(const Tree& expected, const Tree& actual, size_t maxLines = 20);

}  // namespace powercut
