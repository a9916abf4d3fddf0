#include "programs/files/file_replace.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "programs/files/glberr.h"
#include "programs/files/whole_file.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Beside the file it replaces, so that the rename stays on one file system; the name shows what
// a run that was killed half-way left behind.
constexpr const char* temporary_name = ".dozu-XXXXXX";

struct file_identity {
  bool regular;
  uint64_t device;
  uint64_t index;
};

bool same_regular_file(const file_identity& a, const file_identity& b) {
  return a.regular && b.regular && a.device == b.device && a.index == b.index;
}

int32_t fail_with(int32_t code) {
  glberr = code;
  return -1;
}

#ifdef _WIN32

bool identity_of_handle(HANDLE handle, file_identity* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle, &info))
    return false;
  id->regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  id->device = info.dwVolumeSerialNumber;
  id->index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

// A handle that only asks about the file, whatever else has it open.
HANDLE open_for_query(const char* path) {
  return CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool identity_of_path(const char* path, file_identity* id) {
  const HANDLE handle = open_for_query(path);
  const bool known = identity_of_handle(handle, id);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return known;
}

bool identity_of_stream(std::FILE* stream, file_identity* id) {
  return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), id);
}

// The runtime's code for what a system call reported, for the message's text.
int32_t errno_of_system_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    default:
      return EIO;
  }
}

// The path with every link resolved, in a block of the heap that the caller frees, or null with
// glberr set.
char* resolve_path(const char* path) {
  const HANDLE handle = open_for_query(path);
  if (handle == INVALID_HANDLE_VALUE) {
    fail_with(errno_of_system_error(GetLastError()));
    return nullptr;
  }
  const DWORD needed = GetFinalPathNameByHandleA(handle, nullptr, 0, FILE_NAME_NORMALIZED);
  // One more than asked for: some implementations count the path without its terminating NUL.
  char* real = static_cast<char*>(std::malloc(static_cast<size_t>(needed) + 1));
  if (real == nullptr) {
    fail_with(errno);
    CloseHandle(handle);
    return nullptr;
  }
  const DWORD got =
      needed == 0 ? 0 : GetFinalPathNameByHandleA(handle, real, needed + 1, FILE_NAME_NORMALIZED);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (got == 0 || got > needed) {
    fail_with(errno_of_system_error(error));
    std::free(real);
    return nullptr;
  }
  real[got] = '\0';
  return real;
}

char directory_separator() {
  return '\\';
}

// A new file takes the folder's access rules; the owner and rights of the original stay with
// the system.
int32_t take_owner_and_mode(int, const char*) {
  return 0;
}

int32_t take_new_file_mode(int) {
  return 0;
}

int32_t sync_file(int descriptor) {
  return _commit(descriptor) == 0 ? 0 : fail_with(errno);
}

int32_t rename_over(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return fail_with(errno_of_system_error(GetLastError()));
}

int32_t rename_unless_taken(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH)) return 0;
  const DWORD error = GetLastError();
  return fail_with(error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
                       ? EEXIST
                       : errno_of_system_error(error));
}

#else

bool identity_of_stat(const struct stat& st, file_identity* id) {
  id->regular = S_ISREG(st.st_mode);
  id->device = static_cast<uint64_t>(st.st_dev);
  id->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool identity_of_path(const char* path, file_identity* id) {
  struct stat st;
  return stat(path, &st) == 0 && identity_of_stat(st, id);
}

bool identity_of_stream(std::FILE* stream, file_identity* id) {
  struct stat st;
  return fstat(fileno(stream), &st) == 0 && identity_of_stat(st, id);
}

// The path with every link resolved, in a block of the heap that the caller frees, or null with
// glberr set.
char* resolve_path(const char* path) {
  char* real = realpath(path, nullptr);
  if (real == nullptr) fail_with(errno);
  return real;
}

char directory_separator() {
  return '/';
}

// The owner first, since a change of owner clears the set-user and set-group bits. Only a
// privileged process may give a file away, and only to a group it is in may it give one; where
// neither is allowed the new file stays the process's own.
int32_t take_owner_and_mode(int descriptor, const char* original) {
  struct stat st;
  if (stat(original, &st) != 0) return fail_with(errno);
  if (fchown(descriptor, st.st_uid, st.st_gid) != 0 &&
      fchown(descriptor, static_cast<uid_t>(-1), st.st_gid) != 0) {
    // Neither can be given: the file stays the process's own, as a new file would be.
  }
  return fchmod(descriptor, st.st_mode & 07777) == 0 ? 0 : fail_with(errno);
}

// The process's file-creation mask. It can only be read by setting it, which would race with
// files that other threads create, so it is read once as the program starts, on one thread
// (a guarded local static would need the C++ runtime).
mode_t read_creation_mask() {
  const mode_t mask = umask(077);
  umask(mask);
  return mask;
}
const mode_t creation_mask = read_creation_mask();

// The bits that a file created with open's usual 0666 would get.
int32_t take_new_file_mode(int descriptor) {
  return fchmod(descriptor, 0666 & ~creation_mask) == 0 ? 0 : fail_with(errno);
}

int32_t sync_file(int descriptor) {
  return fsync(descriptor) == 0 ? 0 : fail_with(errno);
}

int32_t rename_over(const char* from, const char* to) {
  return std::rename(from, to) == 0 ? 0 : fail_with(errno);
}

// A rename that fails where the target exists. Where the system has no such rename (or the file
// system refuses it), a hard link does the same: it fails on an existing name too.
int32_t rename_unless_taken(const char* from, const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return fail_with(errno);
#endif
  if (link(from, to) != 0) return fail_with(errno);
  std::remove(from);
  return 0;
}

#endif

int32_t take_mode_of(int descriptor, const char* model) {
  return model != nullptr ? take_owner_and_mode(descriptor, model) : take_new_file_mode(descriptor);
}

// Fills the temporary file and makes its content durable before it can take the target's
// place: a rename that reached the disk ahead of the data could leave an empty file after a
// crash. The owner and mode (model's, or a new file's for none) follow the data, since a write
// by an unprivileged process clears the set-user-ID and set-group-ID bits. 0, or -1 with glberr
// set; the descriptor is closed either way. Without durable, the data is left to the system's
// own pace, for a new file whose loss in a crash costs nothing that is not still there.
int32_t fill_temporary(int descriptor, const char* model, const uint8_t* data, int32_t length,
                       bool durable) {
  std::FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    glberr = errno;
    close(descriptor);
    return -1;
  }
  if (write_block(file, data, length) != 0 || take_mode_of(fileno(file), model) != 0 ||
      (durable && sync_file(fileno(file)) != 0)) {
    std::fclose(file);
    return -1;
  }
  return std::fclose(file) == 0 ? 0 : fail_with(errno);
}

// The temporary file's name pattern in the folder of target, in a block of the heap that the
// caller frees, or null with glberr set.
char* temporary_beside(const char* target) {
  const char* last = std::strrchr(target, directory_separator());
  const size_t folder = last == nullptr ? 0 : static_cast<size_t>(last - target) + 1;
  const size_t name = std::strlen(temporary_name);
  auto* temporary = static_cast<char*>(std::malloc(folder + name + 1));
  if (temporary == nullptr) {
    fail_with(errno);
    return nullptr;
  }
  std::memcpy(temporary, target, folder);
  std::memcpy(temporary + folder, temporary_name, name + 1);
  return temporary;
}

// Renames the temporary file to target, over a file there only with overwrite; 0, or -1 with
// glberr set and the temporary file removed.
int32_t rename_temporary(const char* temporary, const char* target, bool overwrite) {
  if ((overwrite ? rename_over(temporary, target) : rename_unless_taken(temporary, target)) == 0)
    return 0;
  std::remove(temporary);
  return -1;
}

// Puts the data at target through a temporary file beside it; 0, or -1 with glberr set.
int32_t publish_through_temporary(const char* target, const char* model, const uint8_t* data,
                                  int32_t length, bool overwrite, bool durable) {
  char* temporary = temporary_beside(target);
  if (temporary == nullptr) return -1;
  // Created exclusively under a name of its own, so that nothing else's file is ever written.
  const int descriptor = mkstemp(temporary);
  int32_t result = descriptor < 0 ? fail_with(errno) : 0;
  if (result == 0 && fill_temporary(descriptor, model, data, length, durable) != 0) {
    std::remove(temporary);
    result = -1;
  }
  if (result == 0) result = rename_temporary(temporary, target, overwrite);
  std::free(temporary);
  return result;
}

}  // namespace

bool paths_name_same_file(const char* path, const char* other) {
  file_identity a{}, b{};
  return identity_of_path(path, &a) && identity_of_path(other, &b) && same_regular_file(a, b);
}

bool path_names_file_of_stream(const char* path, std::FILE* stream) {
  file_identity a{}, b{};
  return identity_of_path(path, &a) && identity_of_stream(stream, &b) && same_regular_file(a, b);
}

int32_t file_replace_with_data(const char* path, const uint8_t* data, int32_t length) {
  char* target = resolve_path(path);
  if (target == nullptr) return -1;
  const int32_t result = publish_through_temporary(target, target, data, length, true, true);
  std::free(target);
  return result;
}

int32_t file_publish_data(const char* path, const char* model, const uint8_t* data, int32_t length,
                          bool overwrite, bool durable) {
  return publish_through_temporary(path, model, data, length, overwrite, durable);
}

int32_t file_write_all(int descriptor, const uint8_t* data, int32_t length) {
  while (length > 0) {
    const auto wrote = write(descriptor, data, static_cast<unsigned>(length));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return fail_with(wrote < 0 ? errno : EIO);
    data += wrote;
    length -= static_cast<int32_t>(wrote);
  }
  return 0;
}

int file_publish_begin(const char* path, char** temporary) {
  *temporary = temporary_beside(path);
  if (*temporary == nullptr) return -1;
  // Created exclusively under a name of its own, so that nothing else's file is ever written.
  const int descriptor = mkstemp(*temporary);
  if (descriptor >= 0) return descriptor;
  fail_with(errno);
  std::free(*temporary);
  *temporary = nullptr;
  return -1;
}

// As fill_temporary: the owner and mode after the data, the data durable before the rename.
int32_t file_publish_end(int descriptor, char* temporary, const char* path, const char* model,
                         bool overwrite, bool durable) {
  int32_t result =
      take_mode_of(descriptor, model) != 0 || (durable && sync_file(descriptor) != 0) ? -1 : 0;
  if (close(descriptor) != 0 && result == 0) result = fail_with(errno);
  if (result != 0) {
    std::remove(temporary);
  } else {
    result = rename_temporary(temporary, path, overwrite);
  }
  std::free(temporary);
  return result;
}

void file_publish_abandon(int descriptor, char* temporary) {
  close(descriptor);
  std::remove(temporary);
  std::free(temporary);
}
