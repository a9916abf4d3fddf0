#include "programs/dozu/run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "dozu/dozu.h"
#include "programs/dozu/console.h"
#include "programs/dozu/job_source.h"
#include "programs/dozu/processors.h"
#include "programs/dozu/work.h"
#include "programs/files/glberr.h"

namespace {

struct run_state {
  run_state(const cli_options& o, const std::vector<cli_job>& j)
      : options(o), jobs(j), results(j.size()), done(j.size(), 0) {}
  const cli_options& options;
  const std::vector<cli_job>& jobs;
  std::vector<cli_result> results;
  std::vector<size_t> queue;  // the jobs that the threads share, largest first
  std::atomic<size_t> next_in_queue{0};
  std::mutex lock;
  std::condition_variable finished;
  std::vector<char> done;
  size_t next_report = 0;
  int64_t total_unpacked = 0;
  int64_t total_packed = 0;
  size_t summed = 0;  // the files in the totals: those that succeeded, or have a row
  bool failed = false;
  // Where the outputs go to the standard output, each is held until those before it are
  // written; no file starts this far or more past the next one to report.
  size_t held_window = 0;
};

void work_on(run_state* run, size_t index, int32_t codec_threads) {
  const cli_job& job = run->jobs[index];
  progress_begin_file(job.name);
  const int64_t read_before = bytes_read_on_this_thread();
  do_job(job, run->options, codec_threads, &run->results[index]);
  // The bytes read are on the line already; a file refused, left or not read to its end still
  // counts whole in the total, so the rest of its length is added.
  const int64_t read = bytes_read_on_this_thread() - read_before;
  if (job.size > read) progress_add_done(job.size - read);
  std::lock_guard<std::mutex> hold(run->lock);
  run->done[index] = 1;
  run->finished.notify_all();
}

std::string output_name(const cli_job& job) {
  return job.output.empty() ? "stdout" : job.output;
}

void print_list_heading(const cli_options& options) {
  const bool check = options.verbosity >= verbosity_verbose;
  std::fprintf(stderr, "%15s %15s %8s  %s%s\n", "Packed", "Unpacked", "Ratio",
               check ? "Check    " : "", "Name");
}

// One row of the list; check is "whole", "damaged" or "" where there is nothing to say.
void print_list_row(const cli_options& options, const std::string& name, const cli_result& r,
                    const char* check) {
  char line[512];
  std::snprintf(line, sizeof line, "%15s %15s %8s  ", with_thousands(r.packed).c_str(),
                with_thousands(r.unpacked).c_str(), ratio_text(r.packed, r.unpacked).c_str());
  std::string row = line;
  if (options.verbosity >= verbosity_verbose) {
    std::snprintf(line, sizeof line, "%-9s", check);
    row += line;
  }
  print_line(row + name + "\n");
}

// The summary of one job that succeeded.
void print_summary(const cli_options& options, const cli_job& job, const cli_result& r) {
  const std::string ratio = ratio_text(r.packed, r.unpacked);
  switch (options.mode) {
    case cli_mode::pack:
      print_line(job.name + " : " + ratio + " (" + with_thousands(r.unpacked) + " => " +
                 with_thousands(r.packed) + " bytes, " + output_name(job) + ")\n");
      return;
    case cli_mode::unpack:
      print_line(job.name + " : " + ratio + " (" + with_thousands(r.packed) + " => " +
                 with_thousands(r.unpacked) + " bytes, " + output_name(job) + ")\n");
      return;
    case cli_mode::test:
      print_line(job.name + " : whole (" + with_thousands(r.packed) + " => " +
                 with_thousands(r.unpacked) + " bytes)\n");
      return;
    case cli_mode::list:
      print_list_row(options, job.name, r, r.whole ? "whole" : "damaged");
      return;
  }
}

// Writes what the job held for the standard output; false with the reason set on failure.
bool write_held(cli_result* r) {
  if (!r->holds_output) return true;
  std::fflush(stdout);
  const bool written = copy_job_output(&r->held, STDOUT_FILENO) == 0;
  drop_job_output(&r->held);
  r->holds_output = false;
  if (!written) {
    r->ok = false;
    r->reason = std::string("stdout: ") + std::strerror(glberr);
  }
  return written;
}

// Whether a file that succeeded has its own line: with -v; otherwise only where it is the one
// file of the run and its output does not go to the standard output. A listed file always has
// its row.
bool has_own_line(const run_state& run, const cli_job& job) {
  const cli_options& options = run.options;
  if (options.verbosity >= verbosity_verbose || options.mode == cli_mode::list)
    return options.verbosity >= verbosity_normal;
  const bool to_stdout =
      job.output.empty() && (options.mode == cli_mode::pack || options.mode == cli_mode::unpack);
  return options.verbosity >= verbosity_normal && run.jobs.size() == 1 && !to_stdout;
}

void report(run_state* run, size_t index) {
  const cli_job& job = run->jobs[index];
  cli_result& r = run->results[index];
  if (r.ok) write_held(&r);
  const bool quiet = run->options.verbosity < verbosity_normal;
  if (r.ok && r.left) {
    if (!quiet) print_failure(job.name, r.notice);
    return;
  }
  // A listed file that is not exactly its containers has its row, and then the reason.
  const bool has_row = run->options.mode == cli_mode::list && r.has_row;
  if (r.ok || has_row) {
    if (!r.ok || has_own_line(*run, job)) print_summary(run->options, job, r);
    ++run->summed;
    run->total_unpacked += r.unpacked;
    run->total_packed += r.packed;
  }
  if (!r.ok) {
    print_failure(job.name, r.reason);
    run->failed = true;
  } else if (!r.notice.empty() && !quiet) {
    print_failure(job.name, r.notice);
  }
}

// Reports the jobs that are done, in order, up to the first that is not; with wait, all.
void report_ready(run_state* run, bool wait) {
  std::unique_lock<std::mutex> hold(run->lock);
  while (run->next_report < run->jobs.size()) {
    if (!run->done[run->next_report]) {
      if (!wait) return;
      run->finished.wait(hold, [&] { return run->done[run->next_report] != 0; });
    }
    const size_t index = run->next_report++;
    hold.unlock();
    report(run, index);
    hold.lock();
    // A thread may wait for its turn.
    run->finished.notify_all();
  }
}

// Waits until the job is within the window of held outputs, reporting meanwhile on the thread
// that reports, so that the outputs held at a time stay few, each of them memory or a file.
void wait_for_turn(run_state* run, size_t index, bool reports) {
  if (run->held_window == 0) return;
  std::unique_lock<std::mutex> hold(run->lock);
  while (index >= run->next_report + run->held_window) {
    if (reports) {
      hold.unlock();
      report_ready(run, false);
      hold.lock();
      if (index < run->next_report + run->held_window) return;
    }
    run->finished.wait(hold);
  }
}

// Takes jobs from the queue until it is empty; the thread that reports does so between them.
void work_through_queue(run_state* run, bool reports) {
  for (;;) {
    const size_t at = run->next_in_queue.fetch_add(1);
    if (at >= run->queue.size()) return;
    wait_for_turn(run, run->queue[at], reports);
    work_on(run, run->queue[at], 1);
    if (reports) report_ready(run, false);
  }
}

// Whether the run writes to the standard output, where a total is left to -v.
bool writes_stdout(const run_state& run) {
  const cli_mode mode = run.options.mode;
  if (mode != cli_mode::pack && mode != cli_mode::unpack) return false;
  return std::any_of(run.jobs.begin(), run.jobs.end(),
                     [](const cli_job& j) { return j.output.empty(); });
}

void print_total(const run_state& run) {
  const cli_options& options = run.options;
  if (options.verbosity < verbosity_normal || run.jobs.size() < 2 || run.summed == 0) return;
  if (writes_stdout(run) && options.verbosity < verbosity_verbose) return;
  const std::string files =
      with_thousands(static_cast<int64_t>(run.summed)) + (run.summed == 1 ? " file" : " files");
  const std::string ratio = ratio_text(run.total_packed, run.total_unpacked);
  if (options.mode == cli_mode::list) {
    cli_result sum;
    sum.unpacked = run.total_unpacked;
    sum.packed = run.total_packed;
    print_list_row(options, files, sum, "");
  } else if (options.mode == cli_mode::unpack || options.mode == cli_mode::test) {
    print_line(files + " : " + ratio + " (" + with_thousands(run.total_packed) + " => " +
               with_thousands(run.total_unpacked) + " bytes)\n");
  } else {
    print_line(files + " : " + ratio + " (" + with_thousands(run.total_unpacked) + " => " +
               with_thousands(run.total_packed) + " bytes)\n");
  }
}

// Starts up to count threads on the queue; fewer where the system refuses more, whose share
// the others then take.
std::vector<std::thread> start_threads(run_state* run, int32_t count) {
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < count; ++i) {
    // The one failure that std::thread reports by an exception; it ends nothing here.
    try {
      threads.emplace_back(work_through_queue, run, false);
    } catch (const std::system_error&) {
      break;
    }
  }
  return threads;
}

// -T, capped at the processors that the process may run on: more threads only cost memory.
int32_t thread_count(const cli_options& options) {
  const int32_t processors = processor_count();
  const int32_t threads = options.threads == 0 ? processors : std::min(options.threads, processors);
  if (threads != options.threads && options.verbosity >= verbosity_verbose)
    print_line("dozu: " + std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
               ", one for every processor this process may run on\n");
  return threads;
}

}  // namespace

int run_jobs(const cli_options& options, const std::vector<cli_job>& jobs) {
  run_state run(options, jobs);
  const int32_t threads = thread_count(options);

  int64_t total = 0;
  for (const cli_job& job : jobs) total += job.size;
  // A file to pack larger than one thread's share of the whole goes first, alone, streaming on
  // every thread. The others stream on one thread each, side by side; largest first, so that no
  // long file starts last and keeps the others waiting. The reports still come in the command
  // line's order. An output for the standard output is held until those before it are written, so
  // there the command line's order is kept, and few are held at a time.
  const int64_t large = std::max<int64_t>(DOZU_PARALLEL_MIN_INPUT, total / std::max(threads, 1));
  std::vector<size_t> large_jobs;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const bool on_threads = threads > 1 && options.mode == cli_mode::pack &&
                            jobs[i].size >= large && jobs[i].refusal.empty();
    (on_threads ? large_jobs : run.queue).push_back(i);
  }
  if (writes_stdout(run)) {
    run.held_window = static_cast<size_t>(std::max(threads, 1)) * 2;
  } else {
    std::stable_sort(run.queue.begin(), run.queue.end(),
                     [&](size_t a, size_t b) { return jobs[a].size > jobs[b].size; });
  }

  // Bytes unpacked onto the terminal would run through the line.
  const bool show_progress = options.verbosity >= verbosity_normal && isatty_stderr() &&
                             !(writes_stdout(run) && isatty_stdout());
  if (show_progress) start_progress(total);
  if (options.mode == cli_mode::list && options.verbosity >= verbosity_normal)
    print_list_heading(options);
  for (size_t index : large_jobs) {
    work_on(&run, index, threads);
    report_ready(&run, false);
  }
  const int32_t helpers =
      static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(threads), run.queue.size())) - 1;
  std::vector<std::thread> started = start_threads(&run, std::max(helpers, 0));
  // This thread takes its share too.
  work_through_queue(&run, true);
  report_ready(&run, true);
  for (std::thread& t : started) t.join();
  if (show_progress) stop_progress();
  print_total(run);
  return run.failed ? 1 : 0;
}
