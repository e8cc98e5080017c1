#pragma once
// A shell command line run by the program tests: its exit status and its standard output.

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace orvo::test {

struct ShellOutcome {
    int status = -1;  // -1: the command could not start or did not exit
    std::string out;
};

inline ShellOutcome run_shell(const std::string& command) {
    ShellOutcome run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 65536> buffer;
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) run.out.append(buffer.data(), n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

} // namespace orvo::test
