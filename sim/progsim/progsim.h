// progsim as a whole program, callable in-process: parses the command line,
// runs the job, prints the event log (-v), the per-socket lines, and writes
// the read-out and the report. Answers the exit status: 0 every socket
// taking part passed every operation, 1 a socket failed, 2 a usage error, an
// unreadable file or an error the algorithm raised.
// With --list-schemes it prints the module's scheme list instead of a job.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "job.h"

namespace progsim {

int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const JobHooks& hooks = JobHooks());
// The same with the arguments after the program name.
int Main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
         const JobHooks& hooks = JobHooks());

}  // namespace progsim
