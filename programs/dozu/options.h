// The command line of dozu: what to do, to which files, with which outputs.
#ifndef PROGRAMS_DOZU_OPTIONS_H
#define PROGRAMS_DOZU_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

enum class cli_mode { pack, unpack, test, list };

enum cli_verbosity { verbosity_quiet = 0, verbosity_normal = 1, verbosity_verbose = 2 };

struct cli_options {
  cli_mode mode = cli_mode::pack;
  bool to_stdout = false;
  bool remove_source = false;
  bool force = false;
  bool recursive = false;
  std::string output;      // -o; empty when not given
  std::string output_dir;  // --output-dir-flat or --output-dir-mirror; empty when not given
  bool mirror = false;     // the outputs keep their sources' folders under output_dir
  std::string suffix = ".dozu";
  int32_t threads = 1;  // 0: one per processor the process may run on; capped at those
  int verbosity = verbosity_normal;
  std::vector<std::string> files;  // "-" is the standard input; none given means it alone
};

// Reads the command line into options. The result is -1 to go on, or the status to end with at
// once: 0 after the help or the version, 1 after a message for a wrong command line.
int parse_command_line(int argc, char** argv, cli_options* options);

// The message for a wrong command line, naming what is wrong; returns 1.
int refuse_command_line(const std::string& what);

#endif
