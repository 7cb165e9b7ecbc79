// File names: what open_file does with a name before the system is asked.
//
// A name of five or more characters whose fifth is a colon and whose first
// four are a device of the table (KYBD, SCRN, CONS, COM1, COM2, LPT1 to
// LPT3, PIPE, in any case) selects that device, opened as the host names
// it. Every other name is a disk file. On a host without drive letters it
// is on drive C:, whose root is the root of the host's file system and
// whose current directory is the process's working directory; on a host
// with them the drives are the host's, each with its own working
// directory. Its normalised name is the drive ("C:") and the full path,
// parts upper-cased and joined by "\"; two names of one file normalise
// alike. Parts are kept whole (the host keeps long names), and the
// normalised name, the working directory's parts included, holds at most
// MAX_NORMALISED_NAME characters. Without drive letters the host looks a
// name up from the working directory itself unless it begins with a
// separator, as other programs do: the directories above the working
// directory need not be searchable. With them, from the root of its drive.
//
// Refusals: 52 for an empty name, 64 for a malformed one, 68 for a drive
// the host does not have or the PIPE device, 54 for a device that does not take the mode.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace klav {

inline constexpr std::size_t MAX_NORMALISED_NAME = 129;

enum class Device { none, keyboard, screen, console, com1, com2, lpt1, lpt2, lpt3 };

struct ResolvedName {
  Device device = Device::none;
  std::string normalised;        // disk files: the full form of the name
  // Where the system finds it, or makes it: relative to the working
  // directory (".." in front where the name leads out of it) unless the
  // name begins with a separator or the host has drive letters; empty for
  // the console.
  std::string host_path;
  bool names_directory = false;  // the name ends in a separator, "." or ".."
};

// mode is 'I' or 'O' (any other letter: no device accepts it). typed_name
// is the same name with its letters as the user typed them; empty means the
// same as name. Each part of the host path is the entry of that spelling if
// there is one, else the entry whose upper-cased form matches (the first in
// byte order), else the typed spelling, which is what a new file gets.
ResolvedName resolve_file_name(std::string_view name, std::string_view typed_name, char mode,
                               Platform& platform);

}  // namespace klav
