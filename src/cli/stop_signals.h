#pragma once

namespace quillon {

// How the terminal programs take signals. SIGINT, SIGTERM and SIGHUP (the terminal closed) ask
// for a stop as Cancel does. Another one within a second is the same stop: a shell's kill and
// Ctrl-C reach the program and its process group alike, twice within microseconds. One later
// than that (Ctrl-C pressed again) ends the process at once, with exit status 128 + the signal,
// after removing the temporaries being written and the names claimed for them. SIGPIPE is
// ignored: a progress line into a closed pipe fails without ending the conversion.
// wake, when given, is called from the handler on the first stop: it must be async-signal-safe.
void CatchStopSignals(void (*wake)() = nullptr);

// Whether a stop was asked for, and by which signal (0 for none).
bool StopRequested();
int StopSignal();

}  // namespace quillon
