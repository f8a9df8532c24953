// Fuzz entry: the localized text table over an arbitrary "local.dat" (UTF-16LE). Loaded for a
// language and for the default section only; every text it gives must be well-formed UTF-8, a
// second load of the same file must give the same table, and a key no line names must look
// up as the placeholder.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "Belltide/text_keys.h"
#include "Belltide/text_table.h"
#include "fuzz/support/temp_handset.h"
#include "fuzz/support/utf8_check.h"

namespace {

constexpr std::string_view kKeys[] = {belltide::keys::kAppName,
                                      belltide::keys::kHelpFile,
                                      belltide::keys::kBtnNew,
                                      belltide::keys::kMenuDelete,
                                      "x",
                                      ""};

void WriteHostFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!out) std::abort();
}

// Entry lines hold ", "; a table never has more entries than the file has of those.
size_t SeparatorCount(const uint8_t* data, size_t size) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < size; i += 2) {
        if (data[i] == ',' && data[i + 1] == 0 && data[i + 2] == ' ' && data[i + 3] == 0) ++count;
    }
    return count;
}

void CheckTable(const belltide::TextTable& table, size_t separators) {
    if (table.size() > separators) std::abort();
    for (std::string_view key : kKeys) {
        if (!belltide_fuzz::IsWellFormedUtf8(table.Lookup(key))) std::abort();
    }
    if (!belltide_fuzz::IsWellFormedUtf8(table.HelpFileName())) std::abort();
    // No line of the file can name a key with a line feed in it.
    if (!belltide::TextTable::IsUndefined(table.Lookup("NO\nSUCH"))) std::abort();
}

// The tables are made once: construction reads the locale, which costs more than a load.
void LoadTwice(std::string_view language, size_t separators) {
    static belltide::TextTable table, again;
    table.Clear();
    again.Clear();
    if (!table.LoadFile("\\local.dat", language)) std::abort();
    CheckTable(table, separators);
    if (!again.LoadFile("\\local.dat", language) || again.size() != table.size()) std::abort();
    for (std::string_view key : kKeys) {
        if (again.Lookup(key) != table.Lookup(key)) std::abort();
    }
}

}  // namespace

int FuzzTextTable(const uint8_t* data, size_t size) {
    const std::string& root = belltide_fuzz::UseTempHandset();
    WriteHostFile(root + "/local.dat", data, size);
    const size_t separators =
        SeparatorCount(data + (size >= 2 ? 2 : size), size >= 2 ? size - 2 : 0);
    LoadTwice("German", separators);
    LoadTwice("", separators);
    return 0;
}
