#include "termination/run_context.h"

#include "textio/stream_console.h"

namespace klav {

RunContext::RunContext(Platform& platform, std::size_t working_space)
    : platform(platform),
      stdin_is_console(platform.stdin_is_console()),
      stdout_is_console(platform.stdout_is_console()),
      space(working_space),
      standard_output(platform),
      console(std::make_unique<StreamConsole>(standard_output)),
      files(
          platform, space, [this] { console->flush(); }, [this](std::string_view bytes) { console->show(bytes); }),
      printer(*console, files, space) {}

}  // namespace klav
