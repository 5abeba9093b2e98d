#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace tavrin::os {

// What spawnDetached reports: the started process's pid, or the errno of the failure.
struct DetachedSpawnResult {
    pid_t pid = 0;
    int error = 0;
};

// Starts program as a grandchild that init adopts at once (so no zombie of it is ever the caller's), in a session of
// its own, with standard input, output and error on the null device, every other descriptor closed, default signal
// dispositions, an empty signal mask and "/" as its working directory. arguments excludes argv[0]; environment is
// the whole "NAME=value" list the program gets. Everything is prepared before fork, so the intermediate child only
// calls posix_spawn, write and _exit, which is what a multi-threaded caller may do after fork.
DetachedSpawnResult spawnDetached(const std::string& program, const std::vector<std::string>& arguments,
                                  const std::vector<std::string>& environment);

// The calling process's environment without the variables whose names are listed.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names);

} // namespace tavrin::os
