// Files on Windows: names between UTF-8 and UTF-16, opening with the
// share modes that keep two runs apart, making and removing, closing, what
// a path or a handle is, directories, drives and devices; and
// GetLastError translated into a Reason, in this one place.
#include <string>
#include <vector>

#include "platform/windows_internal.h"
#include "platform/windows_platform.h"

namespace klav {

Reason reason_from_error(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return Reason::ok;
    case ERROR_FILE_NOT_FOUND:
      return Reason::not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
    // A name the system cannot take is a path that cannot be found.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return Reason::path_not_found;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return Reason::access_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Reason::lock_violation;
    case ERROR_TOO_MANY_OPEN_FILES:
      return Reason::too_many_open;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Reason::no_space;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return Reason::io_error;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_FILE_INVALID:
      return Reason::no_device;
    case ERROR_OPERATION_ABORTED:
      return Reason::interrupted;
    default:
      return Reason::other;
  }
}

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), size, nullptr,
                        nullptr);
  return text;
}

// The long form takes a path as it stands: "." and ".." are gone from it
// first, as the system would take them out.
std::wstring system_path(const std::string& path) {
  std::wstring text = wide(path);
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  if (text.size() < 3 || text[1] != L':' || text[2] != L'\\') return text;
  std::vector<std::wstring> parts;
  for (std::size_t start = 3; start <= text.size();) {
    std::size_t end = text.find(L'\\', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring part = text.substr(start, end - start);
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != L".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::wstring full = L"\\\\?\\" + text.substr(0, 3);
  for (std::size_t i = 0; i < parts.size(); ++i) full += (i == 0 ? L"" : L"\\") + parts[i];
  return full;
}

namespace {

// The console's own devices and those named \\.\ are opened as devices:
// shared, as the system shares them.
bool is_device_path(const std::string& path) {
  return path == "CONIN$" || path == "CONOUT$" || path.rfind("\\\\.\\", 0) == 0;
}

bool is_directory_path(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A name the system cannot find: a missing file, or a missing directory on
// its way, which the system tells apart itself.
OpenResult open_failure(const std::wstring& path) {
  const DWORD error = ::GetLastError();
  // A directory opened as a file is refused as access denied.
  if (error == ERROR_ACCESS_DENIED && is_directory_path(path)) {
    return OpenResult{-1, Reason::is_directory, FileKind::directory};
  }
  return OpenResult{-1, reason_from_error(error)};
}

FileKind kind_of(HANDLE handle, bool device) {
  const DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_DISK) return FileKind::regular;
  if (type != FILE_TYPE_CHAR) return FileKind::other;
  DWORD mode = 0;
  // The console, a serial port and a printer take a byte a call; the null
  // device takes anything at once.
  if (device || ::GetConsoleMode(handle, &mode)) return FileKind::byte_device;
  return FileKind::char_device;
}

}  // namespace

// Completes an open: the kind of what was opened, remembered by handle.
OpenResult WindowsPlatform::opened(HANDLE handle, bool device) {
  OpenResult result{from_handle(handle), Reason::ok, kind_of(handle, device)};
  kinds_[result.handle] = result.kind;
  DWORD mode = 0;
  result.console_terminal = ::GetConsoleMode(handle, &mode) != 0;
  return result;
}

bool WindowsPlatform::is_regular(int handle) const {
  const auto found = kinds_.find(handle);
  return found != kinds_.end() && found->second == FileKind::regular;
}

// Others may read the input meanwhile, but no one may write it.
OpenResult WindowsPlatform::open_for_reading(const std::string& path) {
  const bool device = is_device_path(path);
  const std::wstring name = system_path(path);
  const DWORD share = device ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  const DWORD access = path == "CONIN$" ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const HANDLE handle = ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  // A directory is refused by the open itself (see open_failure).
  if (handle == INVALID_HANDLE_VALUE) return open_failure(name);
  OpenResult result = opened(handle, device);
  if (result.console_terminal) console_handle_ = result.handle;
  return result;
}

// No one else opens the output while the run writes it.
OpenResult WindowsPlatform::open_for_writing(const std::string& path) {
  const bool device = is_device_path(path);
  const std::wstring name = system_path(path);
  const HANDLE handle =
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_failure(name);
  OpenResult result = opened(handle, device);
  result.console_terminal = false;
  return result;
}

// Made without replacing anything that is there, so that made tells the
// truth.
OpenResult WindowsPlatform::create_file(const std::string& path) {
  const std::wstring name = system_path(path);
  const HANDLE handle =
      ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return open_failure(name);
  OpenResult result = opened(handle, false);
  result.console_terminal = false;
  result.made = true;
  return result;
}

Reason WindowsPlatform::remove_file(const std::string& path) {
  return ::DeleteFileW(system_path(path).c_str()) ? Reason::ok : reason_from_error(::GetLastError());
}

Reason WindowsPlatform::truncate(int handle) {
  LARGE_INTEGER start{};
  const HANDLE file = to_handle(handle);
  if (::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) && ::SetEndOfFile(file)) return Reason::ok;
  return reason_from_error(::GetLastError());
}

Reason WindowsPlatform::close(int handle) {
  kinds_.erase(handle);
  if (handle == console_handle_) console_handle_ = -1;
  return ::CloseHandle(to_handle(handle)) ? Reason::ok : reason_from_error(::GetLastError());
}

namespace {

// A file is one file under any of its names: the volume's serial number
// and the file's index on it.
FileIdentity identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  const DWORD type = ::GetFileType(handle);
  if (type == FILE_TYPE_CHAR) return FileIdentity{true, FileKind::char_device, 0, 0};
  if (type != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &information)) return FileIdentity{};
  const bool directory = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return FileIdentity{true, directory ? FileKind::directory : FileKind::regular, information.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

}  // namespace

FileIdentity WindowsPlatform::identify(const std::string& path) {
  const HANDLE handle =
      ::CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FileIdentity{};
  const FileIdentity identity = identity_of(handle);
  ::CloseHandle(handle);
  return identity;
}

FileIdentity WindowsPlatform::identify_handle(int handle) { return identity_of(to_handle(handle)); }

FileIdentity WindowsPlatform::identify_stdout() { return identity_of(out_); }

bool WindowsPlatform::list_directory(const std::string& path, std::vector<std::string>& names) {
  std::wstring pattern = system_path(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return false;
  names.clear();
  do {
    names.push_back(narrow(entry.cFileName));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return true;
}

std::string WindowsPlatform::current_directory() {
  const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring path(size, L'\0');
  const DWORD written = ::GetCurrentDirectoryW(size, path.data());
  if (written == 0 || written >= size) return std::string();
  path.resize(written);
  return narrow(path);
}

// Each drive keeps a working directory of its own, which the system gives
// as the full path of the drive's name alone.
std::string WindowsPlatform::drive_directory(char drive) {
  const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
  const UINT type = ::GetDriveTypeW(root);
  if (type == DRIVE_UNKNOWN || type == DRIVE_NO_ROOT_DIR) return std::string();
  const wchar_t name[] = {static_cast<wchar_t>(drive), L':', L'\0'};
  wchar_t full[MAX_PATH];
  DWORD size = ::GetFullPathNameW(name, MAX_PATH, full, nullptr);
  if (size == 0 || size >= MAX_PATH) return std::string();
  // A directory below the root, as current_directory writes it: with no
  // separator at its end.
  if (size > 3 && full[size - 1] == L'\\') --size;
  return narrow(std::wstring_view(full, size));
}

// The console's input, and the system's own serial and printer ports.
std::string WindowsPlatform::device_path(std::string_view device) {
  if (device == "KYBD") return "CONIN$";
  for (std::string_view port : {"COM1", "COM2", "LPT1", "LPT2", "LPT3"}) {
    if (device == port) return "\\\\.\\" + std::string(port);
  }
  return std::string();
}

}  // namespace klav
