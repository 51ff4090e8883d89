/*
 * Recovers the module's scheme registry from the text it prints, then shows it as a table.
 * ModuleSchemes runs a job that only initializes the module and hands its console to
 * ParseSchemeListing, which finds the heading and reads entries until a line does not fit.
 * PrintSchemeList formats the result and turns exceptions into an exit status. The parser depends
 * on the exact wording that BadBlockMgr::GetAllBBSchemes prints, so the two must change together.
 */
#include "scheme_list.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <stdexcept>

#include "job.h"

namespace progsim {

namespace {

// Both texts are compared with whole console lines, without the newline the module prints after
// them.
const char kHeading[] = "Registered Bad Blocking schemes are:";
const char kUnreadable[] = "Error querying BadBlocking Scheme";

std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
    return s;
}

// "    NAME<blanks>\tID=0x<hex>  FileName=FILE<blanks>"
std::optional<SchemeEntry> ParseEntry(const std::string& line) {
    // An entry the module could not query still takes its place in the list, with number 0 and
    // empty names, so callers must check readable first.
    if (line == kUnreadable) {
        SchemeEntry e;
        e.readable = false;
        return e;
    }
    if (line.compare(0, 4, "    ") != 0) return std::nullopt;
    const size_t id = line.find("\tID=0x");
    // The search starts at the ID field, so a scheme name containing the same text cannot be taken
    // for the file field.
    const size_t file = line.find("  FileName=", id == std::string::npos ? 0 : id);
    if (id == std::string::npos || file == std::string::npos) return std::nullopt;
    // "\tID=0x" is 6 characters long. The module pads the number to two places with a blank, so
    // scheme 6 leaves " 6" here, and strtoul skips that blank.
    const std::string hex = line.substr(id + 6, file - id - 6);
    char* end = nullptr;
    const unsigned long number = std::strtoul(hex.c_str(), &end, 16);
    // Rejects a field with no digits, or with anything but blanks after them.
    if (end == hex.c_str() || TrimRight(end) != "") return std::nullopt;
    SchemeEntry e;
    e.number = uint32_t(number);
    e.name = TrimRight(line.substr(4, id - 4));
    e.file = TrimRight(line.substr(file + 11));
    return e;
}

}  // namespace

std::optional<std::vector<SchemeEntry>> ParseSchemeListing(const std::vector<std::string>& console) {
    size_t i = 0;
    while (i < console.size() && console[i] != kHeading) ++i;
    // No heading gives nullopt, while a heading with no entries after it gives an empty vector.
    if (i == console.size()) return std::nullopt;
    std::vector<SchemeEntry> out;
    for (++i; i < console.size(); ++i) {
        std::optional<SchemeEntry> e = ParseEntry(console[i]);
        // The listing has no end mark; the first line that is not an entry closes it.
        if (!e) break;
        out.push_back(*e);
    }
    return out;
}

std::vector<SchemeEntry> ModuleSchemes() {
    JobOptions o;
    o.initialize_only = true;
    o.operations.clear();
    o.verbosity = -1;
    o.sample_blocks = 1;
    const JobResult r = RunJob(o, JobIo());
    std::optional<std::vector<SchemeEntry>> list = ParseSchemeListing(r.console);
    if (!list) throw std::runtime_error("the module printed no scheme list when it initialized");
    return *list;
}

int PrintSchemeList(std::ostream& out, std::ostream& err) {
    std::vector<SchemeEntry> list;
    try {
        // The list is complete before anything is written, so a failure leaves `out` untouched.
        list = ModuleSchemes();
    } catch (const std::exception& e) {
        err << "progsim: " << e.what() << "\n";
        return 2;
    }
    out << "Bad-block schemes of the module, in registration order (--scheme NUMBER selects one):\n";
    out << "number  hex    name                                          source file\n";
    for (const SchemeEntry& e : list) {
        if (!e.readable) {
            out << "     ?  ?      (the module could not query this scheme)\n";
            continue;
        }
        char head[32];
        // Scheme 254 gives "   254  0xFE   ", 15 characters, which lines up with the name column.
        // Even the largest 32-bit number needs only 24, so head is big enough.
        std::snprintf(head, sizeof head, "%6u  0x%-3X  ", unsigned(e.number), unsigned(e.number));
        std::string name = e.name;
        // Pads short names only; a longer one pushes the file column right instead of being cut.
        if (name.size() < 44) name.resize(44, ' ');
        out << head << name << "  " << e.file << "\n";
    }
    out << list.size() << " schemes\n";
    return 0;
}

}  // namespace progsim
