/*
 * Compares two stat snapshots of a file and tells whether one was taken well after the file's last
 * change.
 */
#include "kernel/file_state.h"

#include <ctime>

namespace morva::platform {

bool same_file_state(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool settled_at_read(const struct stat& id) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Example: mtime and ctime at second 100 settle only once now reaches second 103.
  return id.st_mtim.tv_sec + 2 < now.tv_sec && id.st_ctim.tv_sec + 2 < now.tv_sec;
}

}  // namespace morva::platform
