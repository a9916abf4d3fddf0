// dozu: packs and unpacks many files in one run, side by side on several threads, with the
// command-line conventions of the common compressors.
#include <string>
#include <vector>

#include "programs/dozu/interrupt.h"
#include "programs/dozu/options.h"
#include "programs/dozu/plan.h"
#include "programs/dozu/processors.h"
#include "programs/dozu/run.h"
#include "programs/files/binary_mode.h"
#include "programs/files/command.h"

namespace {

bool writes_to_stdout(const cli_options& options) {
  if (options.mode != cli_mode::pack) return false;
  if (options.to_stdout) return true;
  for (const std::string& file : options.files)
    if (file == "-" && options.output.empty()) return true;
  return false;
}

// -d, -t and -l of the standard input read a container, which no one types.
bool reads_container_from_stdin(const cli_options& options) {
  if (options.mode == cli_mode::pack) return false;
  for (const std::string& file : options.files)
    if (file == "-") return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  set_standard_streams_binary();
  ignore_file_size_signal();
  cli_options options;
  const int parsed = parse_command_line(argc, argv, &options);
  if (parsed >= 0) return parsed;
  // A container is bytes for a program, never text for a screen.
  if (writes_to_stdout(options) && isatty_stdout()) {
    return refuse_command_line(
        "not writing a container to a terminal: redirect the standard output, or use -o FILE");
  }
  if (reads_container_from_stdin(options) && isatty_stdin()) {
    return refuse_command_line(
        "not reading a container from a terminal: redirect the standard input, or name a file");
  }
  install_interrupt_handlers();
  std::vector<cli_job> jobs;
  const int planned = plan_jobs(options, &jobs);
  if (planned != 0) return planned;
  return run_jobs(options, jobs);
}
