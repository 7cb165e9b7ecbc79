/*
 * Refuses an empty name, and takes name as the host path when no typed spelling is given.
 */
#include "textio/file_names.h"

#include "termination/error.h"

namespace klav {

ResolvedName resolve_file_name(std::string_view name, std::string_view typed_name, Platform&) {
  if (name.empty()) raise_error(BAD_FILE_NAME_OR_NUMBER);
  return ResolvedName{std::string(name), std::string(typed_name.empty() ? name : typed_name)};
}

}  // namespace klav
