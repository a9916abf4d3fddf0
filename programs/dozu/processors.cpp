/*
 * Asks the system anew on each call and keeps no state, so any thread may call these.
 */
#include "programs/dozu/processors.h"

#include <unistd.h>

#include <thread>
#if defined(__linux__)
#include <sched.h>
#endif

int32_t processor_count() {
#if defined(__linux__)
  // taskset and cgroup cpusets narrow this; the machine's count would oversubscribe them.
  cpu_set_t set;
  // Fails where the kernel's mask is larger than cpu_set_t; the machine's count below then serves.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
  const unsigned count = std::thread::hardware_concurrency();
  // hardware_concurrency may give 0 for an unknown count.
  return count > 0 ? static_cast<int32_t>(count) : 1;
}

bool isatty_stdin() {
  return isatty(STDIN_FILENO) != 0;
}

bool isatty_stderr() {
  return isatty(STDERR_FILENO) != 0;
}

bool isatty_stdout() {
  return isatty(STDOUT_FILENO) != 0;
}
