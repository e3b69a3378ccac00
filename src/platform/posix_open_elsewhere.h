// Whether a file is open in another process. Wine takes no Unix lock for a
// Windows program's exclusive open (it keeps its share modes inside its own
// server), and a native program may have a file open without any lock, so a
// lock alone does not say that nobody else has the file.
#pragma once

#include <sys/types.h>

namespace halvint {

// True when a process other than this one, among those whose open files this
// user may see (/proc/<pid>/fd), has the file of that device and inode open.
bool OpenInAnotherProcess(dev_t device, ino_t inode);

}  // namespace halvint
