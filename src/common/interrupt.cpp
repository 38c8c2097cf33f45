#include "common/interrupt.hpp"

#include <csignal>

namespace vk {

namespace {

// The one process-wide flag: written only by the handler.
volatile std::sig_atomic_t g_interrupt = 0;

extern "C" void on_termination_signal(int sig) {
  if (g_interrupt != 0) {
    // Second request: end now, as the signal would without a handler.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_interrupt = sig;
}

}  // namespace

void install_interrupt_handlers() {
  struct sigaction sa {};
  sa.sa_handler = on_termination_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

int pending_interrupt() { return static_cast<int>(g_interrupt); }

const char* signal_name(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    default:
      return "SIGNAL";
  }
}

}  // namespace vk
