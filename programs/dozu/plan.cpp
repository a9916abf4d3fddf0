#include "programs/dozu/plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "programs/dozu/console.h"
#include "programs/dozu/output_file.h"
#include "programs/dozu/work.h"
#include "programs/files/file_replace.h"

namespace {

namespace fs = std::filesystem;

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The file name alone: a name that is only the suffix leaves no name to unpack to.
bool has_name_before_suffix(const std::string& path, const std::string& suffix) {
  if (!ends_with(path, suffix)) return false;
  const std::string rest = path.substr(0, path.size() - suffix.size());
  return !rest.empty() && rest.back() != '/';
}

bool makes_output(cli_mode mode) {
  return mode == cli_mode::pack || mode == cli_mode::unpack;
}

bool is_absolute_or_climbs(const std::string& path) {
  if (!path.empty() && path[0] == '/') return true;
  for (const fs::path& part : fs::path(path))
    if (part == "..") return true;
  return false;
}

// The output's place under an output folder; false with the refusal set where it has none.
bool place_in_output_folder(const cli_options& options, cli_job* job) {
  if (options.output_dir.empty()) return true;
  if (!options.mirror) {
    job->output = (fs::path(options.output_dir) / fs::path(job->output).filename()).string();
    return true;
  }
  if (is_absolute_or_climbs(job->source)) {
    job->refusal =
        "not mirrored under " + options.output_dir + ": its path is absolute or climbs out with ..";
    return false;
  }
  job->output = (fs::path(options.output_dir) / job->output).lexically_normal().string();
  return true;
}

// Forms the output name, or sets the refusal; `walked` marks a file found in a folder, which is
// skipped (false, with *skipped saying why) instead of refused when it is not one to work on.
bool name_output(const cli_options& options, bool walked, cli_job* job, std::string* skipped) {
  if (!makes_output(options.mode) || options.to_stdout) return true;
  if (!options.output.empty()) {
    job->output = options.output;
    return true;
  }
  if (options.mode == cli_mode::pack) {
    // A folder's packed files are skipped even with -f, which packs only those named.
    if (ends_with(job->source, options.suffix) && (walked || !options.force)) {
      *skipped = "already ends in " + options.suffix;
      if (walked) return false;
      job->refusal = *skipped + "; not packed again (-f packs it)";
      return true;
    }
    job->output = job->source + options.suffix;
    place_in_output_folder(options, job);
    return true;
  }
  if (!has_name_before_suffix(job->source, options.suffix)) {
    *skipped = ends_with(job->source, options.suffix) ? "nothing before " + options.suffix
                                                      : "does not end in " + options.suffix;
    if (walked) return false;
    job->refusal = *skipped + ": name the output with -o or -c";
    return true;
  }
  job->output = job->source.substr(0, job->source.size() - options.suffix.size());
  place_in_output_folder(options, job);
  return true;
}

void note_skipped(const cli_options& options, const std::string& path, const std::string& why) {
  if (options.verbosity >= verbosity_verbose)
    print_line("dozu: " + path + ": skipped, " + why + "\n");
}

// Folders' regular files, sorted; links are neither followed nor packed, and with -v named.
std::vector<std::string> files_under(const cli_options& options, const std::string& folder,
                                     std::string* failure) {
  std::vector<std::string> found;
  std::vector<std::string> links;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, error), end;
  for (; !error && walk != end; walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    if (entry.is_symlink(error)) {
      links.push_back(entry.path().string());
    } else if (entry.is_regular_file(error)) {
      found.push_back(entry.path().string());
    }
  }
  if (error) *failure = error.message();
  std::sort(found.begin(), found.end());
  std::sort(links.begin(), links.end());
  for (const std::string& link : links)
    note_skipped(options, link, "a symbolic link (not followed)");
  return found;
}

bool standard_input_free(const std::vector<cli_job>& jobs) {
  return std::none_of(jobs.begin(), jobs.end(),
                      [](const cli_job& j) { return j.source == "-" && j.refusal.empty(); });
}

// Asks on the terminal whether the output may be replaced.
bool answer_is_yes(const std::string& output) {
  std::fprintf(stderr, "dozu: %s already exists; overwrite (y/n)? ", output.c_str());
  std::fflush(stderr);
  char answer[64];
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::fputc('\n', stderr);
    return false;
  }
  return answer[0] == 'y' || answer[0] == 'Y';
}

// Settles an existing output: a device or FIFO is written into; a folder is refused; a file is
// replaced with -f, asked about where both the standard input and the standard error are a
// terminal (and the input is not the data), refused otherwise. With -f an output that appears
// meanwhile is replaced too.
void settle_existing_output(const cli_options& options, bool may_ask, cli_job* job) {
  if (!job->refusal.empty() || !job->notice.empty() || job->output.empty()) return;
  job->overwrite = options.force;
  struct stat st;
  if (lstat(job->output.c_str(), &st) != 0) return;
  if (names_device_or_fifo(job->output)) {
    job->output_is_device = true;
    job->keep_source = options.remove_source;
    return;
  }
  if (fs::is_directory(job->output)) {
    job->refusal = job->output + " is a folder; not replaced";
    return;
  }
  if (options.remove_source && job->source != "-" &&
      paths_name_same_file(job->source.c_str(), job->output.c_str())) {
    job->refusal = "the output " + job->output + " is this file itself; --rm would remove it";
    return;
  }
  if (options.force || (may_ask && answer_is_yes(job->output))) {
    job->overwrite = true;
    return;
  }
  job->refusal = may_ask ? job->output + " already exists; not overwritten"
                         : job->output + " already exists (-f overwrites it)";
}

// What is refused of a source before any work, by its kind; empty where it may be read.
std::string refusal_of_source(const cli_options& options, const struct stat& st) {
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
    return "not a regular file or a FIFO; not read";
  if (options.remove_source && !S_ISREG(st.st_mode))
    return "not a regular file, which alone --rm removes; not done";
  return "";
}

void add_file(const cli_options& options, const std::string& path, bool walked,
              const struct stat& st, std::vector<cli_job>* jobs) {
  cli_job job;
  job.source = path;
  job.name = path;
  job.size = S_ISREG(st.st_mode) ? st.st_size : 0;
  std::string skipped;
  if (!name_output(options, walked, &job, &skipped)) {
    note_skipped(options, path, skipped);
    return;
  }
  if (job.refusal.empty()) job.refusal = refusal_of_source(options, st);
  if (options.mode == cli_mode::pack && S_ISREG(st.st_mode) && st.st_size == 0 &&
      job.refusal.empty())
    job.notice = empty_input_notice;
  jobs->push_back(job);
}

cli_job refused(const std::string& argument, const std::string& reason) {
  cli_job job;
  job.source = argument;
  job.name = argument;
  job.refusal = reason;
  return job;
}

void add_argument(const cli_options& options, const std::string& argument,
                  std::vector<cli_job>* jobs) {
  if (argument == "-") {
    cli_job job;
    job.source = "-";
    job.name = "stdin";
    job.output = makes_output(options.mode) && !options.to_stdout ? options.output : "";
    jobs->push_back(job);
    return;
  }
  struct stat st;
  if (stat(argument.c_str(), &st) != 0) {
    jobs->push_back(refused(argument, std::strerror(errno)));
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    add_file(options, argument, false, st, jobs);
    return;
  }
  if (!options.recursive) {
    jobs->push_back(refused(argument, "is a folder (-r walks into it)"));
    return;
  }
  std::string failure;
  for (const std::string& path : files_under(options, argument, &failure)) {
    struct stat file = {};
    if (lstat(path.c_str(), &file) == 0) add_file(options, path, true, file, jobs);
  }
  if (!failure.empty()) jobs->push_back(refused(argument, failure));
}

// A file named twice (under one name or two) is done once, and said so; an output that two files
// would take goes to the first of them, and the other fails.
void refuse_repeats(std::vector<cli_job>* jobs) {
  std::map<std::pair<dev_t, ino_t>, std::string> sources;
  std::map<std::string, std::string> outputs;
  for (cli_job& job : *jobs) {
    // Files written to the standard output, tested or listed may come as often as named.
    if (!job.refusal.empty() || !job.notice.empty() || job.output.empty()) continue;
    struct stat st;
    if (job.source != "-" && stat(job.source.c_str(), &st) == 0) {
      const auto [seen, is_new] = sources.insert({{st.st_dev, st.st_ino}, job.name});
      if (!is_new) {
        job.notice = "the same file as " + seen->second + ", named before; done once";
        continue;
      }
    }
    const std::string key = fs::path(job.output).lexically_normal().string();
    const auto [taken, is_new] = outputs.insert({key, job.name});
    if (!is_new) job.refusal = job.output + " is the output of " + taken->second + " already";
  }
}

}  // namespace

int plan_jobs(const cli_options& options, std::vector<cli_job>* jobs) {
  for (const std::string& argument : options.files) add_argument(options, argument, jobs);
  const size_t from_stdin =
      std::count_if(jobs->begin(), jobs->end(), [](const cli_job& j) { return j.source == "-"; });
  if (from_stdin > 1) {
    std::fputs("dozu: the standard input can be read only once\n", stderr);
    return 1;
  }
  // Containers end to end are no container: unpacked, they would give the first one alone.
  if (options.mode == cli_mode::pack && options.to_stdout && jobs->size() > 1) {
    std::fputs(
        "dozu: -c packs one input only: containers written end to end unpack as the first alone\n",
        stderr);
    return 1;
  }
  refuse_repeats(jobs);
  const bool may_ask = isatty(STDIN_FILENO) && isatty(STDERR_FILENO) && standard_input_free(*jobs);
  for (cli_job& job : *jobs) settle_existing_output(options, may_ask, &job);
  return 0;
}
