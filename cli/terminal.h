#pragma once
// The command line's terminal and signals: the password read from standard input (not echoed at
// a terminal, and the terminal always given back), and the stop signals that reach the event
// loop through a pipe.
#include <QString>
#include <csignal>

namespace tavolux {

// One line from standard input; at a terminal it is asked for and not echoed. It reads no more
// than a password field takes plus a little.
bool ReadSecretLine(QString* text);

// SIGINT, SIGTERM and SIGHUP: noted here, and a byte written to the pipe's write end so a
// notifier on gStopPipe[0] wakes the event loop. A second signal ends the process outright.
extern volatile std::sig_atomic_t gStopRequested;
extern int gStopPipe[2];
bool InstallStopSignals();

}  // namespace tavolux
