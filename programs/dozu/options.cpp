#include "programs/dozu/options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef DOZU_VERSION
#define DOZU_VERSION "unknown"
#endif

namespace {

const char help_text[] =
    "Usage: dozu [OPTIONS] [FILE...]\n"
    "Packs each FILE into FILE.dozu, or with -d unpacks FILE.dozu into FILE.\n"
    "With no FILE, or when FILE is -, reads the standard input and writes the standard output.\n"
    "\n"
    "  -d, --decompress   unpack\n"
    "  -t, --test         check that each container decodes whole; write nothing\n"
    "  -l, --list         list each container's sizes from its header (-v: and check it)\n"
    "  -c, --stdout       write to the standard output\n"
    "  -o FILE            write the one input's output to FILE\n"
    "  -k, --keep         keep each source file (the default)\n"
    "      --rm           remove each source file once its output is written\n"
    "  -f, --force        overwrite existing outputs\n"
    "  -r, --recursive    walk into folders (symbolic links are not followed)\n"
    "  -S SUF, --suffix=SUF  use SUF instead of .dozu\n"
    "  -T N, --threads=N  use N threads; 0: one for every processor (default 1)\n"
    "  -v, --verbose      say more\n"
    "  -q, --quiet        print only failures\n"
    "  -h, --help         print this help\n"
    "  -V, --version      print the version\n"
    "  --                 every argument after it is a FILE\n"
    "\n"
    "The status is 0 when every file succeeded, 1 otherwise.\n";

// A thread count: decimal digits only, at most 9 of them, so that it fits a signed 32-bit int.
bool parse_threads(const std::string& text, int32_t* threads) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  *threads = static_cast<int32_t>(std::atoi(text.c_str()));
  return true;
}

bool set_suffix(const std::string& text, cli_options* options) {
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
      return std::fflush(stdout) == 0 ? 0 : 1;
    case 'V':
      std::fputs("dozu " DOZU_VERSION "\n", stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    default:
      return refuse_command_line(std::string("unknown option -") + letter);
  }
}

struct long_option {
  const char* name;
  char letter;
  bool takes_value;
};

const long_option long_options[] = {
    {"decompress", 'd', false}, {"test", 't', false},    {"list", 'l', false},
    {"stdout", 'c', false},     {"keep", 'k', false},    {"force", 'f', false},
    {"recursive", 'r', false},  {"verbose", 'v', false}, {"quiet", 'q', false},
    {"help", 'h', false},       {"version", 'V', false}, {"suffix", 'S', true},
    {"threads", 'T', true},     {"output", 'o', true},
};

// One argument of the form --name or --name=value; the value may also be the next argument.
int take_long(const std::string& argument, int argc, char** argv, int* index,
              cli_options* options) {
  const size_t equals = argument.find('=');
  const std::string name = argument.substr(2, equals == std::string::npos ? equals : equals - 2);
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
  if (options->files.empty()) options->files.push_back("-");
  if (!options->output.empty() && options->files.size() > 1)
    return refuse_command_line("-o names the output of one input, and there are several");
  if (!options->output.empty() && options->to_stdout)
    return refuse_command_line("-o and -c both name the output");
  if (!options->output.empty() && options->recursive)
    return refuse_command_line("-o names the output of one input; -r may find several");
  return -1;
}
