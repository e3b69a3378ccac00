// Whether a file is open in another process. Wine takes no Unix lock for a
// Windows program's exclusive open (it keeps its share modes inside its own
// server), and a native program may have a file open without any lock, so a
// lock alone does not say that nobody else has the file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace halvint {

// What a write lease says of an open file: the system grants one only while
// fd is the file's only open description anywhere. Taken and given back at
// once.
enum class LeaseAnswer { kOnlyHere, kOpenElsewhere, kNoAnswer };
LeaseAnswer AskForLease(int fd);

// True when a process other than this one, among those whose open files this
// user may see (/proc/<pid>/fd), has the file of that device and inode open.
bool OpenInAnotherProcess(dev_t device, ino_t inode);

// The same from a list of every file open in other processes, taken at most
// a second ago and then kept, for where the system cannot say whether a
// file is open elsewhere at all: a search for each of thousands of files
// would cost seconds. A program that opened the file since is not seen; one
// that has let it go since is, by a search made for a listed file.
bool RecentlyOpenInAnotherProcess(dev_t device, ino_t inode);

// The processes other than this one that have the file of that device and
// inode open, in the order of their ids, among those whose open files this
// user may see.
std::vector<pid_t> ProcessesHolding(dev_t device, ino_t inode);

// The name a person knows a process by: the program it was started as
// (under Wine the Windows program's, which Wine puts there), else the
// system's short name for it; empty when the process is gone.
std::string ProcessName(pid_t pid);

// Under Wine the file a Windows program opens is held by the Wine server of
// its prefix, on the program's behalf. For such a server: the Windows
// programs it serves that the user started (Wine's own services, in the
// system folder, left out), in the order of their ids; none when pid is no
// Wine server or none can be told.
std::vector<pid_t> WindowsProgramsServedBy(pid_t server);

}  // namespace halvint
