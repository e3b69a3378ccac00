// Runs this test program again as a child process, for tests in which a run
// has to end abruptly: the child does the run and ends itself, the parent
// looks at what is left on the disk.
#pragma once

#include <string>
#include <vector>

namespace halvint::test {

// Starts this program with args (argv[1] on), waits for it and returns its
// exit code; -1 when it could not be started.
int RunThisProgram(const std::vector<std::string>& args);

}  // namespace halvint::test
