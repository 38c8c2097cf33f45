// Termination requests: SIGTERM (what a batch scheduler sends at its time
// limit) and SIGINT (Ctrl-C). A handler cannot reach the State, so the first
// signal only sets one process-wide flag; the time-stepping executive copies
// it into the State at each step and iteration and ends the run in order. A
// second signal ends the process at once by its default action: every file
// then is the old or the new complete version, as after any kill.
#pragma once

namespace vk {

// Installs the handlers for SIGTERM and SIGINT (interrupted system calls are
// restarted, so that a signal during input changes nothing of the reading).
void install_interrupt_handlers();
// The first termination signal received, 0 when none.
int pending_interrupt();
// "SIGTERM", "SIGINT", or "SIGNAL n".
const char* signal_name(int sig);

}  // namespace vk
