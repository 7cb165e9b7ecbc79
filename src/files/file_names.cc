#include "files/file_names.h"

#include <algorithm>
#include <array>
#include <vector>

#include "termination/error.h"

namespace klav {

namespace {

struct DeviceEntry {
  const char* name;
  Device device;
  bool reads;
  bool writes;
  bool on_host;  // opened as the host names it; the console is not opened
};

// PIPE is in the table but has no device behind it.
constexpr std::array<DeviceEntry, 9> DEVICE_TABLE = {{
    {"KYBD", Device::keyboard, true, false, true},
    {"SCRN", Device::screen, false, true, false},
    {"CONS", Device::console, false, true, false},
    {"COM1", Device::com1, true, true, true},
    {"COM2", Device::com2, true, true, true},
    {"LPT1", Device::lpt1, false, true, true},
    {"LPT2", Device::lpt2, false, true, true},
    {"LPT3", Device::lpt3, false, true, true},
    {"PIPE", Device::none, false, false, false},
}};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; }

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = upper(c);
  return result;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Text after the colon is ignored, so com1:x selects COM1. A null result means the name is to be
// treated as a disk file.
const DeviceEntry* device_entry(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return nullptr;
  const std::string word = upper(name.substr(0, 4));
  for (const DeviceEntry& entry : DEVICE_TABLE) {
    if (word == entry.name) return &entry;
  }
  return nullptr;
}

std::vector<std::string_view> split_parts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the end of the path closes the last part.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The syntax checks look at the name as given, never at the working
// directory put in front of it.
void check_name_syntax(std::string_view path) {
  constexpr std::string_view FORBIDDEN = "\"+,:;<=>[]|";
  for (char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || FORBIDDEN.find(c) != std::string_view::npos) {
      raise_error(BAD_FILE_NAME);
    }
  }
  const std::size_t last_separator = path.find_last_of("\\/");
  const std::string_view last = last_separator == std::string_view::npos ? path : path.substr(last_separator + 1);
  if (last.find_first_of("*?") != std::string_view::npos) raise_error(BAD_FILE_NAME);
  for (std::string_view part : split_parts(path)) {
    if (part == "." || part == "..") continue;
    if (part.front() == '.') raise_error(BAD_FILE_NAME);
    const std::size_t dot = part.find('.');
    if (dot != std::string_view::npos && part.find('.', dot + 1) != std::string_view::npos) {
      raise_error(BAD_FILE_NAME);
    }
  }
}

// Where the system finds a name: from the root for a name that begins
// with a separator, else from the working directory, as other programs
// open it, so that the directories above the working directory need not
// be searchable. ups counts the ".." that lead out of the working
// directory. On a host with drive letters every name is found from the
// root of its drive, which is then in front.
struct HostPath {
  char drive = 0;
  bool from_root = false;
  std::size_t ups = 0;
  std::vector<std::string> parts;

  std::string text() const {
    std::string path = drive ? std::string{drive, ':', '/'} : from_root ? "/" : "";
    for (std::size_t up = 0; up < ups; ++up) path = joined(path, "..");
    for (const std::string& part : parts) path = joined(path, part);
    return path.empty() ? "." : path;
  }
  static std::string joined(const std::string& dir, const std::string& part) {
    if (dir.empty() || dir == ".") return part;
    return dir.back() == '/' ? dir + part : dir + "/" + part;
  }
};

// The entry of dir that part names: as spelled, else the first whose
// upper-cased form is the same, else the spelling itself.
std::string host_entry(Platform& platform, const std::string& dir, const std::string& part) {
  if (platform.identify(HostPath::joined(dir, part)).exists) return part;
  std::vector<std::string> names;
  if (!platform.list_directory(dir, names)) return part;
  std::sort(names.begin(), names.end());
  const std::string wanted = upper(part);
  for (const std::string& entry : names) {
    if (entry.size() == wanted.size() && upper(entry) == wanted) return entry;
  }
  return part;
}

// The drive of a directory as the platform writes it: its letter in front
// ("D:\\work"), or C for a host whose paths start at its one root; 0 for
// anything else (a network path, or none).
char drive_of(std::string_view directory) {
  if (!directory.empty() && directory.front() == '/') return 'C';
  const char letter = directory.empty() ? 0 : upper(directory.front());
  if (directory.size() >= 3 && letter >= 'A' && letter <= 'Z' && directory[1] == ':' && is_separator(directory[2])) {
    return letter;
  }
  return 0;
}

}  // namespace

ResolvedName resolve_file_name(std::string_view name, std::string_view typed_name, char mode,
                               Platform& platform) {
  if (name.empty()) raise_error(BAD_FILE_NAME_OR_NUMBER);
  if (typed_name.size() != name.size()) typed_name = name;

  if (const DeviceEntry* entry = device_entry(name)) {
    if (entry->device == Device::none) raise_error(DEVICE_UNAVAILABLE);
    const bool accepted = (mode == 'I' && entry->reads) || (mode == 'O' && entry->writes);
    if (!accepted) raise_error(BAD_FILE_MODE);
    return ResolvedName{entry->device, std::string(), entry->on_host ? platform.device_path(entry->name) : "", false};
  }

  // The name's drive, or the working directory's: on a host without drive
  // letters only C, whose root is the host's root.
  std::string_view path = typed_name;
  const std::string working = platform.current_directory();
  const char working_drive = drive_of(working);
  char drive = working_drive ? working_drive : 'C';
  const bool drive_named = path.size() >= 2 && path[1] == ':';
  if (drive_named) {
    drive = upper(path[0]);
    path.remove_prefix(2);
  }
  // Where a name that does not begin with a separator starts: the working
  // directory on its own drive, the other drive's own on another; none
  // where the working directory is on no drive (a network path).
  const std::string base = drive == working_drive ? working
                           : drive_named          ? platform.drive_directory(drive)
                                                  : std::string();
  if (base.empty() && drive != 'C') raise_error(DEVICE_UNAVAILABLE);
  check_name_syntax(path);

  // The normalised name's upper-cased parts start at the root, the working
  // directory's included; the host's spelling starts where it is looked up.
  std::vector<std::string> normal_parts;
  HostPath host;
  host.from_root = !path.empty() && is_separator(path.front());
  if (!base.empty() && base.front() != '/') host.drive = drive;
  if (!host.from_root) {
    if (drive_of(base) != drive) raise_error(DEVICE_UNAVAILABLE);
    for (std::string_view part : split_parts(std::string_view(base).substr(host.drive ? 2 : 0))) {
      normal_parts.push_back(upper(part));
      if (host.drive) host.parts.emplace_back(part);
    }
  }
  const std::vector<std::string_view> parts = split_parts(path);
  ResolvedName resolved;
  resolved.names_directory = path.empty() || is_separator(path.back()) ||
                             (!parts.empty() && (parts.back() == "." || parts.back() == ".."));
  for (std::string_view part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (normal_parts.empty()) raise_error(BAD_FILE_NAME);
      normal_parts.pop_back();
      if (host.parts.empty()) {
        ++host.ups;  // never where the drive is in front: its parts lead there
      } else {
        host.parts.pop_back();
      }
      continue;
    }
    normal_parts.push_back(upper(part));
    host.parts.push_back(host_entry(platform, host.text(), std::string(part)));
  }

  resolved.normalised = std::string{drive, ':'};
  for (const std::string& part : normal_parts) resolved.normalised += "\\" + part;
  if (normal_parts.empty()) resolved.normalised += "\\";
  if (resolved.normalised.size() > MAX_NORMALISED_NAME) raise_error(BAD_FILE_NAME);
  resolved.host_path = host.text();
  return resolved;
}

}  // namespace klav
