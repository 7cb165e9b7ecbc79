// The name resolver on names of any bytes: it raises one of its codes or
// gives a well-formed name, and never reads or writes out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "termination/error.h"
#include "fake_platform.h"
#include "files/file_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const char mode = bytes[0] & 1 ? 'I' : 'O';
  const std::string typed(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  std::string name = typed;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  klav::FakePlatform platform;
  platform.add_directory("/work/Sub.Dir");
  platform.add_file("/work/In.Txt");
  platform.add_file("/work/Sub.Dir/x");
  try {
    const klav::ResolvedName resolved = klav::resolve_file_name(name, typed, mode, platform);
    if (resolved.device == klav::Device::none) {
      if (resolved.normalised.compare(0, 3, "C:\\") != 0 || resolved.normalised.size() > klav::MAX_NORMALISED_NAME ||
          resolved.host_path.empty()) {
        std::abort();
      }
    }
  } catch (const klav::KlavError& error) {
    switch (error.code) {
      case klav::BAD_FILE_NAME_OR_NUMBER:
      case klav::BAD_FILE_NAME:
      case klav::BAD_FILE_MODE:
      case klav::DEVICE_UNAVAILABLE:
        break;
      default:
        std::abort();
    }
  }
  return 0;
}
