/*
 * Turns the arguments into cli_options in one pass from left to right, then refuses combinations
 * that contradict each other. Long names are mapped to letters, so both spellings end in the same
 * two handlers, one for flags and one for options with a value. They share one status: -1 means
 * carry on, and 0 or more ends the run with that status. Options are stored as they come, so a
 * repeated one replaces its earlier value, and the checks on combinations wait until everything is
 * read.
 */
#include "programs/dozu/options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef DOZU_VERSION
// Must be a string literal, since -V joins it to the text around it at compile time.
#define DOZU_VERSION "unknown"
#endif

namespace {

const char help_text[] =
    "Usage: dozu [OPTIONS] [FILE...]\n"
    "Packs each FILE into FILE.dozu, or with -d unpacks FILE.dozu into FILE.\n"
    "With no FILE, or when FILE is -, reads the standard input and writes the standard output.\n"
    "\n"
    "  -d, --decompress   unpack; containers that follow one another in a file are unpacked\n"
    "                     in turn, and other bytes after them are named in a warning\n"
    "  -t, --test         check that each file is exactly its containers, each decoding whole;\n"
    "                     write nothing\n"
    "  -l, --list         list each file's size and its containers' unpacked size, from their\n"
    "                     headers (-v: and check them as -t does)\n"
    "  -c, --stdout       write to the standard output\n"
    "  -o FILE            write the one input's output to FILE\n"
    "      --output-dir-flat=DIR    write every output into DIR\n"
    "      --output-dir-mirror=DIR  write every output under DIR, in its source's folders\n"
    "  -k, --keep         keep each source file (the default)\n"
    "      --rm           remove each source file once its output is written (regular files\n"
    "                     only, and only into a regular file)\n"
    "  -f, --force        overwrite existing outputs\n"
    "  -r, --recursive    walk into folders (symbolic links are not followed)\n"
    "  -S SUF, --suffix=SUF  use SUF instead of .dozu\n"
    "  -T N, --threads=N  use N threads (default 1), at most one for every processor the\n"
    "                     process may run on; 0: that many\n"
    "  -v, --verbose      say more: a line for every file\n"
    "  -q, --quiet        print only failures\n"
    "  -h, --help         print this help\n"
    "  -V, --version      print the version\n"
    "  --                 every argument after it is a FILE\n"
    "\n"
    "An empty file is not packed, since a container holds one byte or more: it is named and\n"
    "left as it is, and the run does not fail for it. An output that is a device or a FIFO is\n"
    "written into. Outputs keep their sources' modification times. Containers are neither read\n"
    "from nor written to a terminal.\n"
    "The status is 0 when every file succeeded, 1 otherwise.\n";

// A thread count: decimal digits only; a count beyond a signed 32-bit int is as large as one,
// since the run caps it anyway.
bool parse_threads(const std::string& text, int32_t* threads) {
  if (text.empty()) return false;
  int64_t count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // Capped at every digit, so the next multiplication fits in 64 bits however long the text is:
    // 9999999999 becomes 2147483647 at its tenth digit, and one more 9 gives 21474836479, which is
    // capped again.
    count = std::min<int64_t>(count * 10 + (c - '0'), INT32_MAX);
  }
  *threads = static_cast<int32_t>(count);
  return true;
}

bool set_suffix(const std::string& text, cli_options* options) {
  // An empty suffix would give a packed file its source's own name, and a '/' would change the
  // folder that the output name leads to.
  if (text.empty() || text.find('/') != std::string::npos) return false;
  options->suffix = text;
  return true;
}

// The option that takes a value, given as its letter or long name, and that value.
int take_value(char letter, const std::string& value, cli_options* options) {
  switch (letter) {
    case 'o':
      if (value.empty()) return refuse_command_line("-o needs a file name");
      options->output = value;
      return -1;
    case 'F':
    case 'M':
      if (value.empty()) return refuse_command_line("an output folder needs a name");
      options->output_dir = value;
      // Set together with the folder, so the later of the two folder options wins whole: flat
      // after mirror turns mirror off again.
      options->mirror = letter == 'M';
      return -1;
    case 'S':
      if (!set_suffix(value, options))
        return refuse_command_line("a suffix must be one or more characters without '/'");
      return -1;
    default:  // 'T'
      if (!parse_threads(value, &options->threads))
        return refuse_command_line("the thread count must be a number from 0 on: '" + value + "'");
      return -1;
  }
}

// Options without a value; -1 to go on, or the status to end with.
int take_flag(char letter, cli_options* options) {
  switch (letter) {
    case 'd':
      // Changes the default mode alone, so -t and -l hold in either order: -t -d and -d -t both
      // test. Between -t and -l the later one wins.
      if (options->mode == cli_mode::pack) options->mode = cli_mode::unpack;
      return -1;
    case 't':
      options->mode = cli_mode::test;
      return -1;
    case 'l':
      options->mode = cli_mode::list;
      return -1;
    case 'c':
      options->to_stdout = true;
      return -1;
    case 'k':
      // Already the default, so -k matters only after --rm, which it takes back; a --rm after it
      // wins in turn.
      options->remove_source = false;
      return -1;
    case 'f':
      options->force = true;
      return -1;
    case 'r':
      options->recursive = true;
      return -1;
    case 'v':
      options->verbosity = verbosity_verbose;
      return -1;
    case 'q':
      options->verbosity = verbosity_quiet;
      return -1;
    case 'h':
      std::fputs(help_text, stdout);
      // The flush brings out a write error, such as a full disk, while the status can still report
      // it.
      return std::fflush(stdout) == 0 ? 0 : 1;
    case 'V':
      std::fputs("dozu " DOZU_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    default:
      return refuse_command_line(std::string("unknown option -") + letter);
  }
}

// The letter is what take_flag or take_value switches on, and takes_value picks between them. F
// and M have no short form: take_short hands them to take_flag, which refuses them as unknown.
struct long_option {
  const char* name;
  char letter;
  bool takes_value;
};

const long_option long_options[] = {
    {"decompress", 'd', false},     {"test", 't', false},
    {"list", 'l', false},           {"stdout", 'c', false},
    {"keep", 'k', false},           {"force", 'f', false},
    {"recursive", 'r', false},      {"verbose", 'v', false},
    {"quiet", 'q', false},          {"help", 'h', false},
    {"version", 'V', false},        {"suffix", 'S', true},
    {"threads", 'T', true},         {"output", 'o', true},
    {"output-dir-flat", 'F', true}, {"output-dir-mirror", 'M', true},
};

// One argument of the form --name or --name=value; the value may also be the next argument.
int take_long(const std::string& argument, int argc, char** argv, int* index,
              cli_options* options) {
  const size_t equals = argument.find('=');
  // In --threads=4 the '=' is at index 9, so the name is the 7 characters from index 2; without
  // one, npos takes the rest.
  const std::string name = argument.substr(2, equals == std::string::npos ? equals : equals - 2);
  // Has no letter, so it stands outside the table. --rm=x goes on to the table, matches nothing
  // there and is refused as unknown.
  if (name == "rm" && equals == std::string::npos) {
    options->remove_source = true;
    return -1;
  }
  for (const long_option& o : long_options) {
    if (name != o.name) continue;
    if (!o.takes_value) {
      if (equals != std::string::npos) return refuse_command_line("--" + name + " takes no value");
      return take_flag(o.letter, options);
    }
    if (equals != std::string::npos)
      return take_value(o.letter, argument.substr(equals + 1), options);
    if (*index + 1 >= argc) return refuse_command_line("--" + name + " needs a value");
    // Advancing the caller's index keeps its loop from reading the value again as an argument. The
    // next argument is taken whatever it looks like: --output -d names a file called -d.
    return take_value(o.letter, argv[++*index], options);
  }
  return refuse_command_line("unknown option --" + name);
}

// One argument of single-letter options, which may stand together (-dkf); a letter that takes a
// value takes the rest of the argument, or the next argument.
int take_short(const std::string& argument, int argc, char** argv, int* index,
               cli_options* options) {
  for (size_t i = 1; i < argument.size(); ++i) {
    const char letter = argument[i];
    if (letter == 'o' || letter == 'S' || letter == 'T') {
      // The value ends the group, so -dT4 sets -d and then 4 threads, while -Td is refused because
      // d is not a number.
      if (i + 1 < argument.size()) return take_value(letter, argument.substr(i + 1), options);
      if (*index + 1 >= argc)
        return refuse_command_line(std::string("-") + letter + " needs a value");
      return take_value(letter, argv[++*index], options);
    }
    const int status = take_flag(letter, options);
    if (status >= 0) return status;
  }
  return -1;
}

}  // namespace

int refuse_command_line(const std::string& what) {
  std::fprintf(stderr, "dozu: %s\nTry 'dozu --help'.\n", what.c_str());
  return 1;
}

int parse_command_line(int argc, char** argv, cli_options* options) {
  bool only_files = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    int status = -1;
    // The order of these tests matters. A lone - would pass through take_short as a group without
    // letters and be lost, and -- would reach take_long as an empty name. An empty argument counts
    // as a FILE.
    if (only_files || argument == "-" || argument.empty() || argument[0] != '-') {
      options->files.push_back(argument);
    } else if (argument == "--") {
      only_files = true;
    } else if (argument[1] == '-') {
      status = take_long(argument, argc, argv, &i, options);
    } else {
      status = take_short(argument, argc, argv, &i, options);
    }
    if (status >= 0) return status;
  }
  // Added before the checks below, so that -o without a FILE counts as one input.
  if (options->files.empty()) options->files.push_back("-");
  if (!options->output.empty() && options->files.size() > 1)
    return refuse_command_line("-o names the output of one input, and there are several");
  if (!options->output.empty() && options->to_stdout)
    return refuse_command_line("-o and -c both name the output");
  // -o together with -c has been refused just above, so the message has only one of them to name.
  if (!options->output_dir.empty() && (!options->output.empty() || options->to_stdout))
    return refuse_command_line("an output folder and " +
                               std::string(options->to_stdout ? "-c" : "-o") +
                               " both name the outputs");
  if (!options->output.empty() && options->recursive)
    return refuse_command_line("-o names the output of one input; -r may find several");
  return -1;
}
