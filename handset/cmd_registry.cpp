// handset registry: shows a registry key with its values and, below it, every subkey.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "handset/cli_util.h"
#include "handset/json_writer.h"
#include "platform/kernel/state_files.h"
#include "platform/kernel/utf16.h"
#include "platform/registry/registry.h"

namespace handset::cli {

namespace {

// Reads whole registry keys into memory and prints them as indented text or JSON. RunRegistry
// turns the arguments into a list of paths, ReadKeyPath resolves each one to a root and an
// optional subkey, and ReadKey copies the snapshot into a KeyNode tree. The printers then walk
// that tree recursively without going back to the registry. All paths are read before anything is
// printed, so an error on one of them yields no partial output.
constexpr const char* kName = "registry";

// FindRoot accepts either name, but output uses the long one.
struct Root {
    const char* name;
    const char* shortName;
    HKEY key;
};
// The sequence here is also the one in which the roots are printed when no key is given.
constexpr Root kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_USERS", "HKU", HKEY_USERS},
};

void PrintHelp() {
    std::printf(
        "usage: handset registry [KEY] [--json]\n\n"
        "Shows KEY (e.g. HKEY_CURRENT_USER\\ControlPanel\\Profiles; HKCU, HKLM, HKCR and HKU\n"
        "abbreviate the roots) with its values and all keys below it; without KEY, all\n"
        "four roots. --json prints the key as one object with its values and subkeys (a\n"
        "list of the four roots without KEY): strings as text, 32-bit values as numbers,\n"
        "other data as hexadecimal text (the fields are listed in docs/cli.md).\n");
}

struct Value {
    std::string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

// Owns its values and subkeys outright, so a node stays usable after the registry key it came from
// is closed.
struct KeyNode {
    std::string path;
    std::vector<Value> values;
    std::vector<KeyNode> subkeys;
};

std::string TypeName(uint32_t type) {
    switch (type) {
        case REG_NONE:
            return "REG_NONE";
        case REG_SZ:
            return "REG_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        default:
            return "type " + std::to_string(type);
    }
}

std::string Utf16Data(const std::vector<uint8_t>& data) {
    std::u16string text = handset::DecodeUtf16Le(data.data(), data.size());
    // Drops a single terminating null, which belongs to the stored form and not to the text.
    // Further nulls before it stay in.
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return Utf16ToUtf8(text);
}

std::string HexData(const std::vector<uint8_t>& data) {
    std::string out;
    // Room for two digits and the terminating null. The leading zero matters: byte 0x0a must give
    // "0a", or the bytes would run together ambiguously.
    char byte[4];
    for (uint8_t b : data) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        out += byte;
    }
    return out;
}

// The size is checked as well as the type, because the stored type alone does not promise four
// bytes. A value that fails is shown as hexadecimal.
bool IsDword(const Value& value) {
    return value.type == REG_DWORD && value.data.size() == 4;
}
// UTF-16 takes two bytes a unit, so data of odd length is not treated as text and falls through to
// hexadecimal.
bool IsString(const Value& value) {
    return value.type == REG_SZ && value.data.size() % 2 == 0;
}

// Call only after IsDword has agreed, since four bytes are copied without a check here. The bytes
// 05 00 00 00 give 5.
uint32_t DwordData(const Value& value) {
    uint32_t number = 0;
    std::memcpy(&number, value.data.data(), 4);  // the registry stores little-endian, as we run
    return number;
}

// Moves names and data out of the tree instead of copying them, so the caller must not use the
// tree afterwards. ReadKey's tree is a local that ends right after.
void TakeTree(RegTree& tree, const std::string& path, KeyNode* node) {
    node->path = path;
    for (RegValueData& value : tree.values) {
        node->values.push_back({std::move(value.name), value.type, std::move(value.data)});
    }
    for (RegTree& subkey : tree.subkeys) {
        KeyNode child;
        // The child is filled completely before it is moved into its parent, and its path is the
        // parent's plus a backslash and its own name.
        TakeTree(subkey, path + "\\" + subkey.name, &child);
        node->subkeys.push_back(std::move(child));
    }
}

// The key and everything below it as one snapshot, so writers working meanwhile never make a
// key vanish between its listing and its reading.
bool ReadKey(HKEY key, const std::string& path, KeyNode* node, std::string* error) {
    RegTree tree;
    const RegResult result = RegReadTree(key, &tree);
    if (result != kErrorSuccess) {
        *error = "cannot read " + path + ": " + DescribeFailure(result) + " (error " +
                 std::to_string(result) + ")";
        return false;
    }
    TakeTree(tree, path, node);
    return true;
}

// Letter case does not matter. The result points into kRoots, or is null when the name matches no
// root.
const Root* FindRoot(std::string_view name) {
    for (const Root& root : kRoots) {
        if (EqualsIgnoringCase(name, root.name) || EqualsIgnoringCase(name, root.shortName)) {
            return &root;
        }
    }
    return nullptr;
}

void ValueJson(const Value& value, JsonWriter* out) {
    out->BeginObject();
    out->Key("name").String(value.name);
    out->Key("type").String(TypeName(value.type));
    out->Key("data");
    if (IsDword(value)) {
        out->Unsigned(DwordData(value));
    } else {
        out->String(IsString(value) ? Utf16Data(value.data) : HexData(value.data));
    }
    out->End();
}

void KeyJson(const KeyNode& node, JsonWriter* out) {
    out->BeginObject();
    out->Key("key").String(node.path);
    out->Key("values").BeginArray();
    for (const Value& value : node.values) ValueJson(value, out);
    // The first End closes the values list, so that subkeys becomes its sibling within the same
    // object.
    out->End().Key("subkeys").BeginArray();
    for (const KeyNode& child : node.subkeys) KeyJson(child, out);
    out->End().End();
}

std::string ValueText(const Value& value) {
    char dword[32];
    std::string data;
    if (IsDword(value)) {
        std::snprintf(dword, sizeof dword, "0x%08x (%u)", DwordData(value), DwordData(value));
        data = dword;
    } else {
        // Text is quoted and hexadecimal is not, so the string "0a" and the byte 0a look
        // different.
        data = IsString(value) ? JsonString(Utf16Data(value.data)) : HexData(value.data);
    }
    // A key's unnamed value has an empty name, which would otherwise leave a gap in the line.
    std::string name = value.name.empty() ? "(default)" : PrintableText(value.name);
    return "    " + name + "  " + TypeName(value.type) + "  " + data + "\n";
}

void PrintKeyText(const KeyNode& node) {
    std::printf("%s\n", PrintableText(node.path).c_str());
    for (const Value& value : node.values) std::fputs(ValueText(value).c_str(), stdout);
    for (const KeyNode& child : node.subkeys) PrintKeyText(child);
}

// Reads the key named by a path such as "HKEY_CURRENT_USER\ControlPanel\Profiles".
int ReadKeyPath(const std::string& path, KeyNode* node) {
    std::string trimmed = path;
    while (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    // With no backslash this is npos, and the substr below then takes the whole text as the root's
    // name.
    size_t slash = trimmed.find('\\');
    const Root* root = FindRoot(std::string_view(trimmed).substr(0, slash));
    if (root == nullptr) {
        return Misuse(kName, "'" + path + "' does not start with a registry root (HKEY_...)");
    }
    std::string subKey = slash == std::string::npos ? std::string() : trimmed.substr(slash + 1);
    // An abbreviated root is written out, so HKCU\ControlPanel is shown as
    // HKEY_CURRENT_USER\ControlPanel, as are the paths of all keys below it.
    std::string shown = std::string(root->name) + (subKey.empty() ? "" : "\\" + subKey);
    HKEY key = root->key;
    if (!subKey.empty()) {
        RegResult result = RegOpenKey(root->key, subKey, &key);
        if (result == kErrorFileNotFound) return Fail(kName, "no such key: " + shown);
        if (result != kErrorSuccess) {
            return Fail(kName, "cannot open " + shown + ": " + DescribeFailure(result) +
                                   " (error " + std::to_string(result) + ")");
        }
    }
    std::string error;
    bool ok = ReadKey(key, shown, node, &error);
    // Only a key opened above is closed; without a subkey, key is the predefined root from the
    // table.
    if (!subKey.empty()) RegCloseKey(key);
    return ok ? 0 : Fail(kName, error);
}

int RunRegistry(const Args& args) {
    ParsedArgs parsed;
    int status = 0;
    if (!ParseCommand(kName, args, {{"--json", false}}, PrintHelp, &parsed, &status)) return status;
    if (parsed.positionals.size() > 1) {
        return Misuse(kName, "one key at most (quote a path with spaces)");
    }
    // Checked here as well as in ReadKeyPath, so that a mistyped root is refused before the
    // handset is prepared.
    if (!parsed.positionals.empty() &&
        !FindRoot(parsed.positionals[0].substr(0, parsed.positionals[0].find('\\')))) {
        return Misuse(kName, "'" + parsed.positionals[0] +
                                 "' does not start with a registry root (HKEY_...)");
    }
    if (!PrepareHandset(kName)) return kFailure;
    bool json = parsed.Has("--json");
    std::vector<KeyNode> nodes;
    std::vector<std::string> paths;
    if (parsed.positionals.empty()) {
        for (const Root& root : kRoots) paths.push_back(root.name);
    } else {
        paths.push_back(parsed.positionals[0]);
    }
    for (const std::string& path : paths) {
        KeyNode node;
        status = ReadKeyPath(path, &node);
        if (status != 0) return status;
        nodes.push_back(std::move(node));
    }
    if (!json) {
        for (const KeyNode& node : nodes) PrintKeyText(node);
    } else {
        JsonWriter out;
        // The list brackets depend on whether a key was named, not on how many nodes there are: a
        // named key prints as a bare object.
        if (parsed.positionals.empty()) out.BeginArray();
        for (const KeyNode& node : nodes) KeyJson(node, &out);
        if (parsed.positionals.empty()) out.End();
        out.Print();
    }
    return 0;
}

}  // namespace

HANDSET_SUBCOMMAND(registry, "registry", "show registry keys and values", RunRegistry);

}  // namespace handset::cli
