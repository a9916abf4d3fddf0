/*
 * Builds short texts for people and writes them to standard error, which they share with a
 * progress line redrawn by a background thread. Callers leave the current name and byte count in
 * one shared state, and the drawer thread picks them up at each redraw. The state's own lock
 * covers the name and the stop flag, while console_lock covers the stream and the width drawn on
 * it. A started drawer must be stopped before the process exits, since a thread that is still
 * joinable may not be destroyed.
 */
#include "programs/dozu/console.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using progress_clock = std::chrono::steady_clock;

// The work a run takes before the line shows, and how often it is redrawn then.
constexpr auto progress_delay = std::chrono::seconds(1);
constexpr auto progress_period = std::chrono::milliseconds(200);

std::mutex console_lock;
size_t progress_width = 0;  // characters of the progress line on the screen; 0: none shown

struct progress_state {
  std::thread drawer;
  std::mutex lock;
  std::condition_variable stopped;
  bool stopping = false;
  std::string name;
  int64_t total = 0;
  std::atomic<int64_t> done{0};
  progress_clock::time_point start;
};
progress_state progress;

// Must be called with console_lock held.
void clear_progress_line() {
  if (progress_width == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(progress_width), "");
  progress_width = 0;
}

std::string megabytes(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

void draw_progress(const std::string& name) {
  const double seconds =
      std::chrono::duration<double>(progress_clock::now() - progress.start).count();
  const int64_t done = progress.done.load();
  std::string line = megabytes(done);
  if (progress.total > 0) line += " of " + megabytes(progress.total);
  char speed[64];
  // The first draw comes at least progress_delay after start, so seconds is not zero here.
  std::snprintf(speed, sizeof speed, ", %.1f MB/s, %.0f s, ",
                static_cast<double>(done) / 1e6 / seconds, seconds);
  line += speed + name;
  std::lock_guard<std::mutex> hold(console_lock);
  // The line is padded over the one before, so that nothing of a longer one stays behind.
  const size_t width = line.size();
  std::fprintf(stderr, "\r%s%*s", line.c_str(),
               static_cast<int>(progress_width > width ? progress_width - width : 0), "");
  std::fflush(stderr);
  // The widest line since the last clear counts: after 60 characters, a line of 50 is padded with
  // 10 spaces and the width stays 60.
  progress_width = width > progress_width ? width : progress_width;
}

void run_drawer() {
  std::unique_lock<std::mutex> hold(progress.lock);
  if (progress.stopped.wait_until(hold, progress.start + progress_delay,
                                  [] { return progress.stopping; }))
    return;
  do {
    // The name is copied under the lock and drawn without it, so that progress_begin_file need not
    // wait for the terminal.
    const std::string name = progress.name;
    hold.unlock();
    draw_progress(name);
    hold.lock();
  } while (!progress.stopped.wait_for(hold, progress_period, [] { return progress.stopping; }));
}

}  // namespace

std::string with_thousands(int64_t value) {
  const std::string digits = std::to_string(value < 0 ? -value : value);
  std::string grouped = value < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is left: in 1234567 before index 1 (six
    // left) and index 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string ratio_text(int64_t packed, int64_t unpacked) {
  if (unpacked == 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f%%",
                100.0 * static_cast<double>(packed) / static_cast<double>(unpacked));
  return text;
}

void print_line(const std::string& line) {
  std::lock_guard<std::mutex> hold(console_lock);
  clear_progress_line();
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void print_failure(const std::string& name, const std::string& reason) {
  print_line("dozu: " + name + ": " + reason + "\n");
}

void start_progress(int64_t total) {
  progress.total = total;
  // Set before the thread exists, so the drawer reads start and total without the lock.
  progress.start = progress_clock::now();
  // A thread that cannot be had costs the line, not the run.
  try {
    progress.drawer = std::thread(run_drawer);
  } catch (const std::system_error&) {
  }
}

void progress_begin_file(const std::string& name) {
  if (!progress.drawer.joinable()) return;
  std::lock_guard<std::mutex> hold(progress.lock);
  progress.name = name;
}

void progress_add_done(int64_t bytes) {
  progress.done += bytes;
}

void stop_progress() {
  if (!progress.drawer.joinable()) return;
  {
    // Without the lock, the flag could change between the drawer's check and its sleep, and the
    // wake-up would be lost.
    std::lock_guard<std::mutex> hold(progress.lock);
    progress.stopping = true;
  }
  progress.stopped.notify_all();
  // Joined before console_lock is taken: the drawer may need that lock to finish its last draw.
  progress.drawer.join();
  std::lock_guard<std::mutex> hold(console_lock);
  clear_progress_line();
  std::fflush(stderr);
}
