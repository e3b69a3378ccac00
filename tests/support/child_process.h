// Runs a program as a child process, for tests in which a run has to end
// abruptly or a second process has to try something: this test program
// again (the child does the run and ends itself, the parent looks at what is
// left on the disk), or a helper program built beside it.
#pragma once

#include <string>
#include <vector>

namespace halvint::test {

// Starts program with args (argv[1] on), waits for it and returns its exit
// code; -1 when it could not be started.
int RunProgram(const std::string& program, const std::vector<std::string>& args);

// The full path of this program; "" when it cannot be found.
std::string ThisProgram();

// The path of the program called name in this program's folder; "" when
// this program cannot be found.
std::string ProgramBeside(const std::string& name);

// RunProgram on this program.
int RunThisProgram(const std::vector<std::string>& args);

}  // namespace halvint::test
