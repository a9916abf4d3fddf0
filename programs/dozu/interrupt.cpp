#include "programs/dozu/interrupt.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

namespace {

// Lock-free atomics are safe in a signal handler. The handler marks the signal first and then
// counts the outputs being written, while begin_output counts itself first and then looks for
// the mark: in either order one of them sees the other, so no output starts after the process
// has decided to end, and none is cut off by its end.
std::atomic<int> signal_caught{0};
std::atomic<int> outputs_open{0};
static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void end_by_signal(int signal_number) {
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal_number, &plain, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  kill(getpid(), signal_number);
  // Only reached where the signal does not end the process.
  _exit(128 + signal_number);
}

void on_signal(int signal_number) {
  int none = 0;
  signal_caught.compare_exchange_strong(none, signal_number);
  if (outputs_open.load() == 0) end_by_signal(signal_caught.load());
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // A write that the signal interrupts goes on, so that its output is finished.
  action.sa_flags = SA_RESTART;
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

bool begin_output() {
  outputs_open.fetch_add(1);
  if (signal_caught.load() == 0) return true;
  end_output();
  return false;
}

void end_output() {
  if (outputs_open.fetch_sub(1) == 1 && signal_caught.load() != 0)
    end_by_signal(signal_caught.load());
}

bool interrupted() {
  return signal_caught.load() != 0;
}
