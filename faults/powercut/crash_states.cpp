/*
 * Replays a recorded log of file changes over a snapshot of a folder and builds the trees a power
 * cut could leave. Load parses the log and steps it once through the model, which keeps for each
 * object both what programs see and what a sync has put on the disk. ForEachState steps through it
 * again and, at chosen points, turns each modelled loss of unsynced work into a tree, hashing
 * first to skip states already seen. The snapshot must precede the recorded changes, since the log
 * names objects by device and inode. The replaying methods share one model and reset it first.
 */
#include "faults/powercut/crash_states.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string_view>

#include "faults/powercut/record_format.h"

namespace powercut {

namespace fs = std::filesystem;

namespace {

constexpr size_t kPage = 4096;
// Bounds the walk, as undoing one folder's names can make a cycle. Take a/b, move b to the root,
// then move a into b: with the names of a undone, a holds b again while b holds a.
constexpr int kMaxDepth = 32;

// Applied both when a tree is read from the disk and when the model is walked, so that such files
// are missing from both sides of a comparison.
bool LeftOut(const std::string& name) {
    return name.size() >= 4 && name.compare(name.size() - 4, 4, "-shm") == 0;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

using Key = std::pair<uint64_t, uint64_t>;

Key KeyOf(const ObjectId& id) {
    return {id.dev, id.ino};
}

// One shape for all operations; which fields are set depends on op. bytes holds a write's data, or
// the recorder's message for an unsupported operation.
struct Change {
    Op op;
    int pid = 0;
    Key object{}, folder{}, toFolder{};
    std::string name, toName, bytes;
    uint64_t offset = 0, size = 0;
    uint32_t mode = 0, flags = 0;
};

// A change to a file's bytes made since its last sync. With write false it is a truncation to
// size, and offset and bytes are not used.
struct Pending {
    bool write = false;
    uint64_t offset = 0;
    std::string bytes;  // a write's
    uint64_t size = 0;  // a truncation's
};

// data and entries are what running programs see; durable and durableEntries are what the last
// sync left on the disk. Objects refer to each other by index in the model's list, from which
// nothing is removed during a replay, so a durable name can still lead to a file deleted since.
struct Object {
    bool folder = false;
    uint32_t mode = 0;
    std::string data, durable;
    std::vector<Pending> pending;
    std::map<std::string, int> entries, durableEntries;
    int links = 0;
    // Used in descriptions and messages. The paths of a built tree come from walking the entries
    // instead.
    std::string path;
    // Hashes of data and durable, kept until they change: most variants of a point differ
    // from the last in one file, and a package's files are megabytes each.
    mutable uint64_t dataHash = 0, durableHash = 0;
    // A hash counts only while its flag is set, so code that changes data must clear dataHashed,
    // or a new state could be taken for one already seen.
    mutable bool dataHashed = false, durableHashed = false;
};

// std::hash promises equal results within one run of a program, so these hashes, and the state
// hashes made from them, are not for storing or comparing across runs.
uint64_t BytesHash(const std::string& bytes) {
    return std::hash<std::string_view>{}(bytes);
}

uint64_t DataHash(const Object& o) {
    if (!o.dataHashed) o.dataHash = BytesHash(o.data);
    o.dataHashed = true;
    return o.dataHash;
}

uint64_t DurableHash(const Object& o) {
    if (!o.durableHashed) o.durableHash = BytesHash(o.durable);
    o.durableHashed = true;
    return o.durableHash;
}

// Puts the first `bytes` bytes of a write in place, which lets a caller apply half of one. A write
// past the end fills the gap with zeros: 3 bytes at offset 10 of a 4-byte file give 13 bytes, with
// zeros at 4 to 9. A truncation is applied in full, whatever `bytes` is.
void Apply(std::string* data, const Pending& p, size_t bytes) {
    if (!p.write) {
        data->resize(p.size);
        return;
    }
    const size_t end = p.offset + bytes;
    if (data->size() < end) data->resize(end);
    std::memcpy(data->data() + p.offset, p.bytes.data(), bytes);
}

// Mixes one entry of a tree (its path, kind, mode and the hash of its bytes) into a state's
// hash; entries come in path order, as the tree holds them.
void MixEntry(uint64_t* hash, const std::string& path, bool folder, uint32_t mode, uint64_t bytes) {
    // The extra 0xFF step closes each piece, so that the end of one and the start of the next do
    // not run together.
    auto mix = [hash](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) *hash = (*hash ^ p[i]) * 1099511628211ull;
        *hash = (*hash ^ 0xFF) * 1099511628211ull;
    };
    mix(path.data(), path.size());
    // Folders count by kind alone: their modes are left out, and WriteTree does not set them
    // either.
    const uint32_t kind = folder ? 0x80000000u : (mode & 0777);
    mix(&kind, sizeof kind);
    if (!folder) mix(&bytes, sizeof bytes);
}

}  // namespace

// What each loss a variant models takes away.
struct Loss {
    // The other fields are indexes into the model's objects, with -1 for none since 0 is a real
    // index. A default Loss loses nothing.
    bool everything = false;
    int whole = -1, byPage = -1, torn = -1, folder = -1;
};

struct Recording::Model {
    Snapshot before;
    std::vector<Change> changes;

    // The replay.
    std::vector<Object> objects;
    std::map<Key, int> byId;
    int root = -1;
    std::vector<std::string> described;

    // Returns the model to the snapshot, with all of it taken as already on the disk: data equals
    // durable, entries equal durableEntries, and nothing is pending.
    void Reset() {
        objects.clear();
        byId.clear();
        described.clear();
        std::map<std::string, int> byPath;
        for (const auto& [path, id] : before.ids) {
            Object object;
            object.path = path;
            if (path.empty()) {
                object.folder = true;
            } else {
                const TreeEntry& entry = before.tree.at(path);
                object.folder = entry.folder;
                object.mode = entry.mode;
                object.data = object.durable = entry.bytes;
            }
            byPath[path] = static_cast<int>(objects.size());
            byId[id] = static_cast<int>(objects.size());
            objects.push_back(std::move(object));
        }
        // at() throws when the snapshot holds no root, which happens if TakeSnapshot could not
        // stat it.
        root = byPath.at("");
        for (const auto& [path, index] : byPath) {
            if (path.empty()) continue;
            // "a/b/c.txt" splits into parent "a/b" and name "c.txt"; a name without a slash has
            // the parent "", the root.
            const size_t slash = path.rfind('/');
            const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
            const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            Object& folder = objects[byPath.at(parent)];
            folder.entries[name] = folder.durableEntries[name] = index;
            objects[index].links++;
        }
    }

    // Gives -1 and fills why for an unknown object, so callers must check the result before using
    // it as an index.
    int Find(const Key& key, std::string* why) {
        auto found = byId.find(key);
        if (found == byId.end()) {
            *why = "a change to an object the handset did not hold (device " +
                   std::to_string(key.first) + ", inode " + std::to_string(key.second) +
                   ") after: " + (described.empty() ? "nothing" : described.back());
            return -1;
        }
        return found->second;
    }

    std::string PathIn(int folder, const std::string& name) const {
        const std::string& base = objects[folder].path;
        return base.empty() ? name : base + "/" + name;
    }

    // Applies one change to the live side of the model; only a sync touches the durable side.
    // False means the log cannot be replayed, with the reason in why.
    bool Step(const Change& c, std::string* why) {
        std::string line;
        switch (c.op) {
            case Op::Entry: {
                const int folder = Find(c.folder, why);
                if (folder < 0) return false;
                auto current = objects[folder].entries.find(c.name);
                auto known = byId.find(c.object);
                // The name already leads to this object, so nothing changes and no line is added
                // to described. That list can therefore be shorter than the list of changes.
                if (current != objects[folder].entries.end() && known != byId.end() &&
                    current->second == known->second) {
                    return true;  // an open of what was there
                }
                // The model gives an object one name at a time, so a hard link is refused. A known
                // object with no links left is a deleted one whose inode number has been used
                // again, and it passes.
                if (known != byId.end() && objects[known->second].links > 0) {
                    *why = "a second name for " + objects[known->second].path;
                    return false;
                }
                if (current != objects[folder].entries.end()) objects[current->second].links--;
                // The new object starts with empty durable bytes, and its name is missing from the
                // folder's durableEntries. Syncing the file alone saves its bytes but not its
                // name; the folder needs a sync too.
                Object made;
                made.folder = S_ISDIR(c.mode);
                made.mode = c.mode;
                made.links = 1;
                made.path = PathIn(folder, c.name);
                const int index = static_cast<int>(objects.size());
                objects.push_back(std::move(made));
                // For a reused inode this points the key at the new object. The old one keeps its
                // index, which a durable name may still use.
                byId[c.object] = index;
                objects[folder].entries[c.name] = index;
                line =
                    std::string(S_ISDIR(c.mode) ? "make folder " : "make ") + objects[index].path;
                break;
            }
            case Op::Write:
            case Op::Truncate: {
                const int index = Find(c.object, why);
                if (index < 0) return false;
                Pending p;
                p.write = c.op == Op::Write;
                p.offset = c.offset;
                p.bytes = c.bytes;
                p.size = c.size;
                Apply(&objects[index].data, p, p.bytes.size());
                objects[index].dataHashed = false;
                // Kept besides being applied to data, because a torn last write has to be rebuilt
                // from durable onwards; it cannot be worked out from data.
                objects[index].pending.push_back(std::move(p));
                line = c.op == Op::Write
                           ? "write " + objects[index].path + " at " + std::to_string(c.offset) +
                                 ", " + std::to_string(c.bytes.size()) + " bytes"
                           : "size " + objects[index].path + " " + std::to_string(c.size);
                break;
            }
            case Op::Sync: {
                const int index = Find(c.object, why);
                if (index < 0) return false;
                Object& o = objects[index];
                if (o.folder) {
                    // Covers this folder's own names, not the contents of its files or the names
                    // in folders below it.
                    o.durableEntries = o.entries;
                } else {
                    o.durable = o.data;
                    // The hash goes along with its flag, so a hash not yet worked out stays marked
                    // as such and is computed when first needed.
                    o.durableHash = o.dataHash;
                    o.durableHashed = o.dataHashed;
                    o.pending.clear();
                }
                line = "sync " + (o.path.empty() ? std::string("(root)") : o.path);
                break;
            }
            case Op::Rename: {
                // Neither folder's durable names change here. For a file moved from a to b with no
                // sync, undoing the names of a leaves it in both folders, and undoing those of b
                // leaves it in neither.
                const int from = Find(c.folder, why), to = Find(c.toFolder, why);
                if (from < 0 || to < 0) return false;
                auto source = objects[from].entries.find(c.name);
                if (source == objects[from].entries.end()) {
                    *why = "a move of a name the replay does not hold: " + PathIn(from, c.name);
                    return false;
                }
                const int moved = source->second;
                line = "move " + PathIn(from, c.name) + " -> " + PathIn(to, c.toName);
                if (c.flags & RENAME_EXCHANGE) {
                    auto target = objects[to].entries.find(c.toName);
                    if (target == objects[to].entries.end()) {
                        *why = "an exchange with a missing name";
                        return false;
                    }
                    // Swaps which objects the two names lead to, so link counts stay the same.
                    // After it, source leads to the object that was at the target, which is why
                    // the paths are set in this order.
                    std::swap(source->second, target->second);
                    objects[source->second].path = PathIn(from, c.name);
                    objects[target->second].path = PathIn(to, c.toName);
                    break;
                }
                // Moving a name onto itself must stop here: the steps below would store the entry
                // and then erase it.
                if (from == to && c.name == c.toName) break;
                auto target = objects[to].entries.find(c.toName);
                if (target != objects[to].entries.end()) objects[target->second].links--;
                objects[to].entries[c.toName] = moved;
                objects[from].entries.erase(c.name);
                objects[moved].path = PathIn(to, c.toName);
                break;
            }
            case Op::Unlink: {
                const int folder = Find(c.folder, why);
                if (folder < 0) return false;
                auto entry = objects[folder].entries.find(c.name);
                // A name the folder does not hold is passed over without an error.
                if (entry != objects[folder].entries.end()) {
                    objects[entry->second].links--;
                    objects[folder].entries.erase(entry);
                }
                line = "remove " + PathIn(folder, c.name);
                break;
            }
            case Op::Chmod: {
                const int index = Find(c.object, why);
                if (index < 0) return false;
                // Modes have no durable copy, so a change of mode is present in all variants from
                // here on.
                objects[index].mode = c.mode;
                line = "mode " + objects[index].path;
                break;
            }
            case Op::Unsupported:
                *why = "the recorder saw what cannot be replayed: " + c.bytes;
                return false;
        }
        // Syncs picks its lines out by the text "] sync ", so this prefix and the wording of the
        // sync line have to match it.
        described.push_back("[" + std::to_string(c.pid) + "] " + line);
        return true;
    }

    std::string DataOf(int index, const Loss& loss) const {
        const Object& o = objects[index];
        if (loss.everything || loss.whole == index) return o.durable;
        if (loss.byPage == index) return EveryOtherPageLost(o.durable, o.data);
        // Starts from durable, applies all pending changes but the last in full, then the first
        // half of the last write: of 11 bytes, 5 arrive. A truncation in last place is applied
        // whole, which gives the same bytes as data.
        if (loss.torn == index && !o.pending.empty()) {
            std::string out = o.durable;
            for (size_t i = 0; i + 1 < o.pending.size(); ++i)
                Apply(&out, o.pending[i], o.pending[i].bytes.size());
            const Pending& last = o.pending.back();
            Apply(&out, last, last.write ? last.bytes.size() / 2 : 0);
            return out;
        }
        return o.data;
    }

    // The hash of DataOf(index, loss), from the cached hashes where the loss leaves the file's
    // bytes as they are or as they are on the disk.
    uint64_t DataHashOf(int index, const Loss& loss) const {
        const Object& o = objects[index];
        if (loss.everything || loss.whole == index) return DurableHash(o);
        // The cases follow those of DataOf in the same order. If they differed, two different
        // states could share a hash and one would not be visited.
        if (loss.byPage == index || (loss.torn == index && !o.pending.empty()))
            return BytesHash(DataOf(index, loss));
        return DataHash(o);
    }

    // Hands every entry of the tree a loss leaves to `visit` (its path and object), folders
    // before what they hold.
    template <typename Visit>
    void Walk(int folder, const std::string& prefix, const Loss& loss, int depth,
              const Visit& visit) const {
        // The root is walked at depth 0, so names up to 33 parts deep are visited.
        if (depth > kMaxDepth) return;
        const Object& f = objects[folder];
        const auto& entries =
            loss.everything || loss.folder == folder ? f.durableEntries : f.entries;
        for (const auto& [name, index] : entries) {
            if (LeftOut(name)) continue;
            const std::string path = prefix.empty() ? name : prefix + "/" + name;
            visit(path, index);
            if (objects[index].folder) Walk(index, path, loss, depth + 1, visit);
        }
    }

    // The hash of TreeOf(loss), without building the tree.
    uint64_t HashOf(const Loss& loss) const {
        uint64_t hash = 1469598103934665603ull;
        // Uses the same walk as TreeOf, so both see the same entries in the same order.
        Walk(root, "", loss, 0, [&](const std::string& path, int index) {
            const Object& o = objects[index];
            MixEntry(&hash, path, o.folder, o.mode, o.folder ? 0 : DataHashOf(index, loss));
        });
        return hash;
    }

    Tree TreeOf(const Loss& loss) const {
        Tree tree;
        Walk(root, "", loss, 0, [&](const std::string& path, int index) {
            const Object& o = objects[index];
            TreeEntry entry;
            entry.folder = o.folder;
            entry.mode = o.mode;
            if (!o.folder) entry.bytes = DataOf(index, loss);
            tree[path] = std::move(entry);
        });
        return tree;
    }

    // The variants of this point, each with what it lost.
    std::vector<std::pair<std::string, Loss>> Variants() const {
        // For one new file holding the unsynced 8 bytes "schedule" in an otherwise synced root,
        // this gives six variants but four trees: the full file, no file, an empty file and
        // "sche". The page loss keeps the first page and equals the full file; undoing the root's
        // names equals losing everything.
        std::vector<std::pair<std::string, Loss>> variants;
        variants.push_back({"everything up to here on the disk", Loss()});
        Loss all;
        all.everything = true;
        variants.push_back({"everything not synced lost", all});
        for (size_t i = 0; i < objects.size(); ++i) {
            const Object& o = objects[i];
            const int index = static_cast<int>(i);
            if (!o.folder && !o.pending.empty()) {
                Loss whole, page, torn;
                whole.whole = page.byPage = torn.torn = index;
                variants.push_back({"unsynced writes of " + o.path + " lost whole", whole});
                variants.push_back({"unsynced writes of " + o.path + " lost by page", page});
                variants.push_back({"the last unsynced write of " + o.path + " torn", torn});
            }
            // Entries compare by name and object, so a file replaced by another of the same name
            // counts as a difference.
            if (o.folder && o.entries != o.durableEntries) {
                Loss folder;
                folder.folder = index;
                variants.push_back({"unsynced names of " +
                                        (o.path.empty() ? std::string("(root)") : o.path) +
                                        " undone",
                                    folder});
            }
        }
        return variants;
    }
};

// Of the pages that differ from the durable bytes, the first is kept, the second lost, the third
// kept and so on. The length stays that of the written bytes, and a lost page beyond the durable
// end reads as zeros: a new file of 10000 nonzero bytes keeps 0 to 4095 and 8192 to 9999, with
// zeros between.
std::string EveryOtherPageLost(const std::string& durable, const std::string& written) {
    std::string out = written;
    size_t dirty = 0;
    for (size_t page = 0; page * kPage < out.size(); ++page) {
        const size_t begin = page * kPage, length = std::min(kPage, out.size() - begin);
        std::string was = begin < durable.size() ? durable.substr(begin, length) : "";
        was.resize(length, '\0');
        if (out.compare(begin, length, was) == 0) continue;
        if (dirty++ % 2 == 1) out.replace(begin, length, was);
    }
    return out;
}

Snapshot TakeSnapshot(const std::string& root) {
    Snapshot snapshot;
    snapshot.tree = ReadTree(root);
    struct stat st;
    if (lstat(root.c_str(), &st) == 0) snapshot.ids[""] = {st.st_dev, st.st_ino};
    for (const auto& [path, entry] : snapshot.tree) {
        // An entry that is gone by now gets no id. Reset builds its objects from ids, so such an
        // entry is not in the model.
        if (lstat((root + "/" + path).c_str(), &st) == 0)
            snapshot.ids[path] = {st.st_dev, st.st_ino};
    }
    return snapshot;
}

Recording::Recording() : model_(std::make_unique<Model>()) {}
// Defined here, where Model is complete, as the unique_ptr needs to delete it.
Recording::~Recording() = default;

bool Recording::Load(const Snapshot& before, const std::string& log, std::string* why) {
    model_->before = before;
    model_->changes.clear();
    const std::string bytes = ReadAll(log);
    size_t at = 0;
    // Reads stop at the end of the current record, so a wrong length inside one cannot run into
    // the next. A failed read leaves the position where it was.
    auto take = [&](void* out, size_t size, size_t end) {
        if (at + size > end) return false;
        std::memcpy(out, bytes.data() + at, size);
        at += size;
        return true;
    };
    auto text = [&](std::string* out, size_t size, size_t end) {
        if (at + size > end) return false;
        *out = bytes.substr(at, size);
        at += size;
        return true;
    };
    while (at < bytes.size()) {
        RecordHeader header{};
        const size_t start = at;
        // A record's size includes its header. A smaller size is refused, which also ensures that
        // each round moves forward; a size of 0 would otherwise repeat the same record forever.
        if (!take(&header, sizeof header, bytes.size()) || header.size < sizeof header ||
            start + header.size > bytes.size()) {
            *why = "the log ends inside a record";
            return false;
        }
        const size_t end = start + header.size;
        Change c;
        c.op = header.op;
        c.pid = header.pid;
        bool ok = true;
        switch (header.op) {
            case Op::Entry: {
                EntryFields f{};
                // The && matters: the name's length is known only once the fixed fields have been
                // read. When they cannot be read, f stays zeroed and the change is dropped below.
                ok = take(&f, sizeof f, end) && text(&c.name, f.nameLength, end);
                c.folder = KeyOf(f.folder);
                c.object = KeyOf(f.object);
                c.mode = f.mode;
                break;
            }
            case Op::Write: {
                WriteFields f{};
                ok = take(&f, sizeof f, end) && text(&c.bytes, f.length, end);
                c.object = KeyOf(f.object);
                c.offset = f.offset;
                break;
            }
            case Op::Truncate: {
                TruncateFields f{};
                ok = take(&f, sizeof f, end);
                c.object = KeyOf(f.object);
                c.size = f.size;
                break;
            }
            case Op::Sync: {
                SyncFields f{};
                ok = take(&f, sizeof f, end);
                c.object = KeyOf(f.object);
                break;
            }
            case Op::Rename: {
                RenameFields f{};
                // The two names follow the fields one after the other, the old name first, so the
                // order of these reads is part of the format.
                ok = take(&f, sizeof f, end) && text(&c.name, f.fromLength, end) &&
                     text(&c.toName, f.toLength, end);
                c.folder = KeyOf(f.fromFolder);
                c.toFolder = KeyOf(f.toFolder);
                c.flags = f.flags;
                break;
            }
            case Op::Unlink: {
                UnlinkFields f{};
                ok = take(&f, sizeof f, end) && text(&c.name, f.nameLength, end);
                c.folder = KeyOf(f.folder);
                break;
            }
            case Op::Chmod: {
                ChmodFields f{};
                ok = take(&f, sizeof f, end);
                c.object = KeyOf(f.object);
                c.mode = f.mode;
                break;
            }
            case Op::Unsupported: {
                UnsupportedFields f{};
                ok = take(&f, sizeof f, end) && text(&c.bytes, f.length, end);
                break;
            }
            default:
                ok = false;
        }
        if (!ok) {
            *why = "a record of the log cannot be read";
            return false;
        }
        at = end;
        model_->changes.push_back(std::move(c));
    }
    model_->Reset();
    // This first replay checks the whole log. The methods that replay it later rely on that and do
    // not look at the result of Step.
    for (const Change& c : model_->changes) {
        if (!model_->Step(c, why)) return false;
    }
    return true;
}

size_t Recording::changes() const {
    return model_->changes.size();
}

size_t Recording::syncs() const {
    return static_cast<size_t>(std::count_if(model_->changes.begin(), model_->changes.end(),
                                             [](const Change& c) { return c.op == Op::Sync; }));
}

Tree Recording::Final() const {
    std::string why;
    model_->Reset();
    for (const Change& c : model_->changes) model_->Step(c, &why);
    return model_->TreeOf(Loss());
}

size_t Recording::ForEachState(size_t maxPoints,
                               const std::function<void(const CrashState&)>& visit) const {
    const size_t n = model_->changes.size();
    std::set<size_t> points;
    // A maxPoints of 0 means all points. Otherwise they are spread evenly and end at the last
    // change: 10 changes with maxPoints 4 give 2, 5, 7 and 10.
    if (maxPoints == 0 || maxPoints >= n) {
        for (size_t p = 1; p <= n; ++p) points.insert(p);
    } else {
        for (size_t i = 1; i <= maxPoints; ++i) points.insert((n * i) / maxPoints);
    }
    // Shared by all points, so a state is visited once, under the first point and variant that
    // give it, and the size is the number of states visited.
    std::set<uint64_t> seen;
    std::string why;
    model_->Reset();
    for (size_t p = 1; p <= n; ++p) {
        // Each change is applied, even at points that are not examined, since later states build
        // on it.
        model_->Step(model_->changes[p - 1], &why);
        if (!points.count(p)) continue;
        for (const auto& [variant, loss] : model_->Variants()) {
            // Only a state not seen yet is built.
            const uint64_t hash = model_->HashOf(loss);
            if (!seen.insert(hash).second) continue;
            CrashState state;
            state.point = p;
            state.variant = variant;
            state.tree = model_->TreeOf(loss);
            state.hash = hash;
            // The callback runs in the middle of the replay. Describe(state.point, ...) on this
            // recording leaves the model at the same change, but Final or Syncs would leave it at
            // the end and spoil the following steps.
            visit(state);
        }
    }
    return seen.size();
}

std::string Recording::Syncs() const {
    std::string why;
    model_->Reset();
    for (const Change& c : model_->changes) model_->Step(c, &why);
    std::string out;
    for (const std::string& line : model_->described) {
        if (line.find("] sync ") != std::string::npos) out += "  " + line + "\n";
    }
    return out;
}

std::string Recording::Describe(size_t point, size_t last) const {
    std::string why;
    model_->Reset();
    for (size_t p = 0; p < point && p < model_->changes.size(); ++p)
        model_->Step(model_->changes[p], &why);
    std::string out;
    const size_t first = model_->described.size() > last ? model_->described.size() - last : 0;
    if (first > 0) out += "  ... " + std::to_string(first) + " changes before\n";
    for (size_t i = first; i < model_->described.size(); ++i)
        out += "  " + std::to_string(i + 1) + ". " + model_->described[i] + "\n";
    return out;
}

Tree ReadTree(const std::string& root) {
    Tree tree;
    std::error_code ec;
    // Both the start and each step report errors through ec, so a folder that cannot be read ends
    // the loop with what was gathered so far, without an exception.
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = fs::relative(it->path(), root, ec).string();
        if (LeftOut(it->path().filename().string())) continue;
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0) continue;
        TreeEntry entry;
        entry.mode = st.st_mode;
        if (S_ISDIR(st.st_mode)) {
            entry.folder = true;
        } else if (S_ISREG(st.st_mode)) {
            entry.bytes = ReadAll(it->path().string());
        } else {
            continue;  // sockets, FIFOs, links: nothing a workload here writes
        }
        tree[path] = std::move(entry);
    }
    return tree;
}

// Adds to what the root holds and removes nothing, so an exact copy of the tree needs an empty
// root. Folders sort before their contents in the map and are made first.
bool WriteTree(const Tree& tree, const std::string& root) {
    std::error_code ec;
    fs::create_directories(root, ec);
    for (const auto& [path, entry] : tree) {
        const std::string host = root + "/" + path;
        if (entry.folder) {
            fs::create_directories(host, ec);
            if (ec) return false;
            continue;
        }
        fs::create_directories(fs::path(host).parent_path(), ec);
        std::ofstream out(host, std::ios::binary);
        out.write(entry.bytes.data(), static_cast<std::streamsize>(entry.bytes.size()));
        if (!out) return false;
        out.close();
        // Comes after the writing, so that a file without write permission can still be filled,
        // and sets the recorded mode whatever the umask is.
        if (::chmod(host.c_str(), entry.mode & 07777) != 0) return false;
    }
    return true;
}

// Empty when both trees hold the same paths, kinds and bytes; modes are not compared. The first
// loop finds what is missing or differs, the second what is extra.
std::string TreeDifferences(const Tree& expected, const Tree& actual, size_t maxLines) {
    std::string out;
    size_t lines = 0;
    auto say = [&](const std::string& line) {
        // Lines past the limit are still counted, so 25 differences with a limit of 20 end in "...
        // 5 more".
        if (lines++ < maxLines) out += "  " + line + "\n";
    };
    for (const auto& [path, entry] : expected) {
        auto other = actual.find(path);
        if (other == actual.end()) {
            say("missing: " + path);
        } else if (other->second.folder != entry.folder || other->second.bytes != entry.bytes) {
            say("differs: " + path + " (" + std::to_string(entry.bytes.size()) + " bytes, then " +
                std::to_string(other->second.bytes.size()) + ")");
        }
    }
    for (const auto& [path, entry] : actual) {
        if (!expected.count(path)) say("unexpected: " + path);
    }
    if (lines > maxLines) out += "  ... " + std::to_string(lines - maxLines) + " more\n";
    return out;
}

}  // namespace powercut
