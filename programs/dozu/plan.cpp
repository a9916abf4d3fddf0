#include "programs/dozu/plan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "programs/dozu/work.h"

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

// Forms the output name, or sets the refusal; `walked` marks a file found in a folder, which is
// skipped (false) instead of refused when it is not one to work on.
bool name_output(const cli_options& options, bool walked, cli_job* job) {
  if (!makes_output(options.mode) || options.to_stdout) return true;
  if (!options.output.empty()) {
    job->output = options.output;
    return true;
  }
  if (options.mode == cli_mode::pack) {
    // A folder's packed files are skipped even with -f, which packs only those named.
    if (ends_with(job->source, options.suffix) && (walked || !options.force)) {
      if (walked) return false;
      job->refusal = "already ends in " + options.suffix + "; not packed again (-f packs it)";
      return true;
    }
    job->output = job->source + options.suffix;
    return true;
  }
  if (!has_name_before_suffix(job->source, options.suffix)) {
    if (walked) return false;
    job->refusal = "does not end in " + options.suffix + ": name the output with -o or -c";
    return true;
  }
  job->output = job->source.substr(0, job->source.size() - options.suffix.size());
  return true;
}

// Folders' regular files, sorted; links are neither followed nor packed.
std::vector<std::string> files_under(const std::string& folder, std::string* failure) {
  std::vector<std::string> found;
  std::error_code error;
  fs::recursive_directory_iterator walk(folder, error), end;
  for (; !error && walk != end; walk.increment(error)) {
    const fs::directory_entry& entry = *walk;
    if (!entry.is_symlink(error) && entry.is_regular_file(error))
      found.push_back(entry.path().string());
  }
  if (error) *failure = error.message();
  std::sort(found.begin(), found.end());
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

// Settles an existing output: replaced with -f, asked about where both the standard input and
// the standard error are a terminal (and the input is not the data), refused otherwise.
void settle_existing_output(const cli_options& options, bool may_ask, cli_job* job) {
  if (!job->refusal.empty() || job->output.empty()) return;
  struct stat st;
  if (lstat(job->output.c_str(), &st) != 0) return;
  if (options.force || (may_ask && answer_is_yes(job->output))) {
    job->overwrite = true;
    return;
  }
  job->refusal = may_ask ? job->output + " already exists; not overwritten"
                         : job->output + " already exists (-f overwrites it)";
}

void add_file(const cli_options& options, const std::string& path, bool walked,
              const struct stat& st, std::vector<cli_job>* jobs) {
  cli_job job;
  job.source = path;
  job.name = path;
  job.size = S_ISREG(st.st_mode) ? st.st_size : 0;
  if (!name_output(options, walked, &job)) return;
  // The whole-file reader refuses an empty file with no reason of its own.
  if (options.mode == cli_mode::pack && S_ISREG(st.st_mode) && st.st_size == 0 &&
      job.refusal.empty())
    job.refusal = empty_input_reason;
  jobs->push_back(job);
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
    jobs->push_back({argument, argument, "", false, 0, std::strerror(errno)});
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    add_file(options, argument, false, st, jobs);
    return;
  }
  if (!options.recursive) {
    jobs->push_back({argument, argument, "", false, 0, "is a folder (-r walks into it)"});
    return;
  }
  std::string failure;
  for (const std::string& path : files_under(argument, &failure)) {
    struct stat file = {};
    if (lstat(path.c_str(), &file) == 0) add_file(options, path, true, file, jobs);
  }
  if (!failure.empty()) jobs->push_back({argument, argument, "", false, 0, failure});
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
  const bool may_ask = isatty(STDIN_FILENO) && isatty(STDERR_FILENO) && standard_input_free(*jobs);
  for (cli_job& job : *jobs) settle_existing_output(options, may_ask, &job);
  return 0;
}
