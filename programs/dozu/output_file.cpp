/*
 * Small helpers around file system calls for outputs, which share no state: the tests of a path's
 * kind follow links, and opening a device or making folders leaves the error in glberr.
 */
#include "programs/dozu/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "programs/files/glberr.h"

bool names_device_or_fifo(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 &&
         (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode));
}

bool names_regular_file(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int open_device(const std::string& path) {
  // O_NOCTTY keeps a terminal used as an output from becoming the process's controlling terminal.
  const int descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (descriptor < 0) glberr = errno;
  return descriptor;
}

void take_times_of(const std::string& source, const std::string& output) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(AT_FDCWD, output.c_str(), times, 0);
}

int32_t make_folders_for(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare name such as a.dozu has no parent and needs no folder.
  if (parent.empty()) return 0;
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (!error) return 0;
  glberr = error.value();
  return -1;
}
