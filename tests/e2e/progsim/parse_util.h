// The command line parsed as progsim parses it, with what it wrote: the
// options tests' one way in.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "options.h"

namespace progsimtest {

struct Parsed {
    std::optional<int> status;
    progsim::JobOptions o;
    std::string out, err;
};

inline Parsed Parse(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"progsim"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    Parsed p;
    std::ostringstream out, err;
    p.status = progsim::ParseCommandLine(int(argv.size()), argv.data(), p.o, out, err);
    p.out = out.str();
    p.err = err.str();
    return p;
}

}  // namespace progsimtest
