// A file's state as a copy of its bytes was read, and whether the copy may
// stand for the file later: the rule behind every copy the platform keeps
// of a file while it is unchanged.
#pragma once

#include <sys/stat.h>

namespace morva::platform {

// The same file (device and inode) with the same size, modification and
// change times.
bool same_file_state(const struct stat& a, const struct stat& b);

// File times tick coarsely: a file changed again within the tick of the
// read would look unchanged. Only a copy read well after the file's last
// change may stand for it (the same rule as a version-control index's racy
// entries).
bool settled_at_read(const struct stat& id);

}  // namespace morva::platform
