#pragma once
// What a plug-in library exports, as the substitute host tells its user: the
// functions with plain names in the library file's dynamic symbol table, the
// seventeen the host calls, and the exported names closest to one that is
// not exported.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace HostExports {

// The plug-in functions the host calls, in the order of its table.
extern const char* const kHostFunctions[17];

// The defined, visible functions whose names are plain (not C++-mangled)
// in the dynamic symbol table of an ELF shared object (32- or 64-bit,
// little-endian) held in bytes, sorted and without repeats. False when the
// bytes are not such a file, its tables do not fit in it, or a symbol
// table's string table does not end with a NUL.
bool ExportedFunctions(std::string_view bytes, std::vector<std::string>& names);

// The --list report: every exported function, one a line, the ones the host
// does not call marked, then the host's functions that are missing, marked.
std::string ListText(const std::string& library, const std::vector<std::string>& exported);

// Edit distance (insertions, deletions, substitutions) between two names
// compared without regard to case.
std::size_t NameDistance(std::string_view a, std::string_view b);

// Up to three of the names closest to name, nearest first (by distance,
// then by the distance with case, then alphabetically); only names within
// a third of name's length, and at least 2, of it.
std::vector<std::string> ClosestNames(std::string_view name, const std::vector<std::string>& names);

}  // namespace HostExports
