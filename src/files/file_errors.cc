/*
 * Maps a failed operation and the system's reason to one error code. The operation is looked at
 * before the reason, because one reason can need different codes: not_found is FILE_NOT_FOUND for
 * an input, but PATH_NOT_FOUND when an output is being created.
 */
#include "files/file_errors.h"

#include "termination/error.h"

namespace klav {

int file_error_code(FileOperation operation, Reason reason, bool char_device) {
  // Tested ahead of the switch, so a lock violation gives the same code for every operation, on
  // character devices too.
  if (reason == Reason::lock_violation) return PERMISSION_DENIED;
  switch (operation) {
    case FileOperation::open_input:
      if (reason == Reason::path_not_found) return PATH_NOT_FOUND;
      if (reason == Reason::access_denied || reason == Reason::is_directory) return PATH_FILE_ACCESS_ERROR;
      if (reason == Reason::no_device) return DEVICE_UNAVAILABLE;
      return FILE_NOT_FOUND;
    case FileOperation::open_output:
      if (reason == Reason::path_not_found) return PATH_NOT_FOUND;
      if (reason == Reason::access_denied || reason == Reason::is_directory) return PATH_FILE_ACCESS_ERROR;
      if (reason == Reason::no_device) return DEVICE_UNAVAILABLE;
      return TOO_MANY_FILES;
    case FileOperation::create_output:
      if (reason == Reason::path_not_found || reason == Reason::not_found) return PATH_NOT_FOUND;
      if (reason == Reason::access_denied || reason == Reason::is_directory) return PATH_FILE_ACCESS_ERROR;
      return TOO_MANY_FILES;
    case FileOperation::read:
    case FileOperation::write:
    case FileOperation::close:
      // This comes before the space test, so no_space on a character device gives DEVICE_IO_ERROR,
      // not DISK_FULL.
      if (char_device || reason == Reason::io_error) return DEVICE_IO_ERROR;
      if (reason == Reason::no_space || reason == Reason::ok) return DISK_FULL;  // ok: a short write
      return PATH_FILE_ACCESS_ERROR;
  }
  return PATH_FILE_ACCESS_ERROR;
}

}  // namespace klav
