// File names: what open_file does with a name before the system is asked.
#pragma once

#include <string>
#include <string_view>

#include "textio/platform.h"

namespace klav {

struct ResolvedName {
  std::string normalised;  // the full form that tells two names of one file
  std::string host_path;   // where the system finds it
};

ResolvedName resolve_file_name(std::string_view name, std::string_view typed_name, Platform& platform);

}  // namespace klav
