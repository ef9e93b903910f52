// Child processes of the supervisor: started without a shell in a process group of their own,
// ended with their whole group.
#pragma once

#include <string>
#include <vector>

namespace timed {

// Starts `arguments` (the program first) with standard input from /dev/null, standard output onto
// standard error, default signal handling and no other inherited descriptor. std::system_error
// when the program cannot be started.
int spawnChild(const std::vector<std::string>& arguments);

// Whether the child has ended; it stays a zombie (its group cannot be reused) until reaped.
bool hasEnded(int pid);

// Kills what is left of the child's process group and reaps the child. Returns its wait status.
int reapChild(int pid);

// SIGTERM to the children's groups; SIGKILL to those that have not ended after
// `graceMilliseconds`. Then reaps them.
void endChildren(const std::vector<int>& pids, int graceMilliseconds);

// "exited with status 1", "was killed by signal 9"
std::string describeWaitStatus(int status);

}  // namespace timed
