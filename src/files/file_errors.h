// The one table from the system's refusal reasons to the program's error
// codes, for each kind of file operation.
#pragma once

#include "platform/platform.h"

namespace klav {

enum class FileOperation { open_input, open_output, create_output, read, write, close };

// The code to raise when operation failed for reason; character devices
// turn every read and write failure into 57 "Device I/O error".
int file_error_code(FileOperation operation, Reason reason, bool char_device = false);

}  // namespace klav
