// The bad-block schemes the module offers, as the host learns them: the
// module prints its registry on the debug console when it initializes, and
// the host reads the listing from there. progsim keeps no list of its own.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace progsim {

struct SchemeEntry {
    uint32_t number = 0;
    std::string name;
    std::string file;
    bool readable = true;  // false: the module could not query this entry
};

// The entries of the module's console listing, in registration order;
// nothing when the console holds no listing.
std::optional<std::vector<SchemeEntry>> ParseSchemeListing(const std::vector<std::string>& console);

// Loads and initializes the module on the simulated programmer, destroys it
// and answers the listing it printed. Throws std::runtime_error when the
// module printed none.
std::vector<SchemeEntry> ModuleSchemes();

// progsim --list-schemes: the table on `out`; the exit status.
int PrintSchemeList(std::ostream& out, std::ostream& err);

}  // namespace progsim
