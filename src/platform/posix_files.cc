// Files on POSIX: opening with the locks that keep two runs apart, making
// and removing, closing, what a path or a handle is, directories; and
// errno translated into a Reason, in this one place.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix_device_paths.h"
#include "platform/posix_internal.h"
#include "platform/posix_platform.h"

namespace klav {

namespace {

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISCHR(mode)) return FileKind::char_device;
  return FileKind::other;
}

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{true, kind_of(st.st_mode), static_cast<std::uint64_t>(st.st_dev),
                      static_cast<std::uint64_t>(st.st_ino)};
}

// ENOENT says nothing of which part is missing; the program tells a missing
// file from a missing directory.
Reason missing_reason(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return Reason::not_found;
  const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
  struct stat st;
  if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Reason::path_not_found;
  return Reason::not_found;
}

Reason open_failure(const std::string& path) {
  const int error_number = errno;
  if (error_number == ENOENT) return missing_reason(path);
  return reason_from_errno(error_number);
}

// The parallel printer ports (lp) and the USB printers (usb/lp).
bool is_printer(dev_t device) {
  return major(device) == 6 || (major(device) == 180 && minor(device) < 16);
}

// Completes an open: the kind of what was opened and, for a regular file,
// the lock that keeps other runs from changing it meanwhile.
OpenResult finish_open(int fd, int lock) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const Reason reason = reason_from_errno(errno);
    ::close(fd);
    return OpenResult{-1, reason};
  }
  FileKind kind = kind_of(st.st_mode);
  if (kind == FileKind::char_device && (::isatty(fd) == 1 || is_printer(st.st_rdev))) kind = FileKind::byte_device;
  if (kind == FileKind::directory) {
    ::close(fd);
    return OpenResult{-1, Reason::is_directory, kind};
  }
  if (kind == FileKind::regular) {
    int locked;
    // A signal that cuts the call short does not answer it: ask again.
    while ((locked = ::flock(fd, lock | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const Reason reason = errno == EWOULDBLOCK ? Reason::lock_violation : reason_from_errno(errno);
      ::close(fd);
      return OpenResult{-1, reason, kind};
    }
  }
  return OpenResult{fd, Reason::ok, kind};
}

}  // namespace

Reason reason_from_errno(int error_number) {
  switch (error_number) {
    case 0:
      return Reason::ok;
    case ENOENT:
      return Reason::not_found;
    case ENOTDIR:
    case ELOOP:
      return Reason::path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
      return Reason::access_denied;
    case EISDIR:
      return Reason::is_directory;
    case EWOULDBLOCK:
    case ETXTBSY:
      return Reason::lock_violation;
    case EMFILE:
    case ENFILE:
      return Reason::too_many_open;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Reason::no_space;
    case EIO:
      return Reason::io_error;
    case ENXIO:
    case ENODEV:
      return Reason::no_device;
    case EINTR:
      return Reason::interrupted;
    default:
      return Reason::other;
  }
}

namespace {

// A serial port may wait at the open for its carrier line: open a character
// device without waiting, then make its transfers wait again as usual.
int open_existing(const std::string& path, int flags) {
  struct stat st;
  const bool device = ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | (device ? O_NONBLOCK : 0));
  if (fd >= 0 && device) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

OpenResult PosixPlatform::open_for_reading(const std::string& path) {
  const int fd = open_existing(path, O_RDONLY);
  if (fd < 0) return OpenResult{-1, open_failure(path)};
  const OpenResult opened = noted(finish_open(fd, LOCK_SH));
  if (opened.console_terminal) console_handle_ = opened.handle;
  return opened;
}

OpenResult PosixPlatform::open_for_writing(const std::string& path) {
  const int fd = open_existing(path, O_WRONLY);
  if (fd < 0) return OpenResult{-1, open_failure(path)};
  const OpenResult opened = noted(finish_open(fd, LOCK_EX));
  // A pipe or a device may take nothing for a while: its writes never wait
  // in the system, so that the wait is the program's, shown on the console
  // and cut short by a request. The flag is this open's own, shared with no
  // other process.
  if (opened.reason == Reason::ok && opened.kind != FileKind::regular) {
    ::fcntl(opened.handle, F_SETFL, ::fcntl(opened.handle, F_GETFL) | O_NONBLOCK);
  }
  return opened;
}

namespace {

// Where a path's symbolic links lead: the first path of the chain that is
// no link, or that cannot be read as one. A link's relative target is taken
// from the link's own directory. The system's own limit of links in a row.
std::string end_of_links(std::string path) {
  constexpr int MAX_LINKS = 40;
  for (int link = 0; link < MAX_LINKS; ++link) {
    std::string target(256, '\0');
    ssize_t size;
    while ((size = ::readlink(path.c_str(), target.data(), target.size())) == static_cast<ssize_t>(target.size())) {
      target.resize(target.size() * 2);
    }
    if (size < 0) return path;
    target.resize(static_cast<std::size_t>(size));
    const std::size_t slash = path.find_last_of('/');
    path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  return path;
}

}  // namespace

// Made without replacing anything that is there, so that made tells the
// truth; a link that leads nowhere yet is written through, as other
// programs do: the file is made where the link leads.
OpenResult PosixPlatform::create_file(const std::string& path) {
  const std::string target = end_of_links(path);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return OpenResult{-1, open_failure(target)};
  OpenResult opened = noted(finish_open(fd, LOCK_EX));
  opened.made = true;
  return opened;
}

// What create_file made of path: where its links lead, the links kept.
Reason PosixPlatform::remove_file(const std::string& path) {
  return ::unlink(end_of_links(path).c_str()) == 0 ? Reason::ok : reason_from_errno(errno);
}

OpenResult PosixPlatform::noted(OpenResult opened) {
  if (opened.reason != Reason::ok) return opened;
  const auto handle = static_cast<std::size_t>(opened.handle);
  if (handle >= regular_handles_.size()) regular_handles_.resize(handle + 1);
  regular_handles_[handle] = opened.kind == FileKind::regular;
  // The controlling terminal under any of its names.
  opened.console_terminal = ::isatty(opened.handle) == 1 && ::tcgetsid(opened.handle) == ::getsid(0);
  return opened;
}

bool PosixPlatform::is_regular(int handle) const {
  const auto index = static_cast<std::size_t>(handle);
  return index < regular_handles_.size() && regular_handles_[index];
}

Reason PosixPlatform::truncate(int handle) {
  return ::ftruncate(handle, 0) == 0 ? Reason::ok : reason_from_errno(errno);
}

Reason PosixPlatform::close(int handle) {
  if (is_regular(handle)) regular_handles_[static_cast<std::size_t>(handle)] = false;
  if (handle == console_handle_) console_handle_ = -1;
  return ::close(handle) == 0 ? Reason::ok : reason_from_errno(errno);
}

FileIdentity PosixPlatform::identify(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileIdentity{};
  return identity_of(st);
}

FileIdentity PosixPlatform::identify_handle(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return FileIdentity{};
  return identity_of(st);
}

FileIdentity PosixPlatform::identify_stdout() { return identify_handle(STDOUT_FILENO); }

bool PosixPlatform::list_directory(const std::string& path, std::vector<std::string>& names) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  names.clear();
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return true;
}

std::string PosixPlatform::current_directory() {
  std::string path(256, '\0');
  while (::getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return std::string();
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

// The file system has one root and no drive letters.
std::string PosixPlatform::drive_directory(char) { return std::string(); }

// The terminal of the process, the first two serial ports, the parallel
// printer ports.
std::string PosixPlatform::device_path(std::string_view device) { return posix_device_path(device); }

}  // namespace klav
