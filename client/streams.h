// The process's real standard streams as protocol I/O. Only program entry points
// (the player and the baseline players) call these; everything else takes its I/O as
// arguments.
#pragma once
#include <atomic>
#include <thread>

#include "client/protocol.h"

// Ignores SIGPIPE (a server that closed our output makes writes fail instead of killing
// the process) and makes stdin, stdout and stderr unbuffered.
void prepareStandardStreams();
// Raw reads of fd 0 (retried on EINTR), complete writes to fd 1, a 1 ms sleep, and
// skipped-message lines to fd 2.
ProtocolIO standardStreamsIO();

// Watches a descriptor (standard input) while a search runs, on a thread of its own, and
// sets *closed once the other end hangs up (a pipe whose writers are all gone, a socket
// shut down); data waiting to be read is left alone. A descriptor that never hangs up
// (a file) is watched until the watch stops.
struct HangupWatch {
    std::thread thread;
    int wake[2] = {-1, -1};  // a pipe: a byte on it ends the watch
};
void startHangupWatch(HangupWatch* watch, int fd, std::atomic<bool>* closed);
void stopHangupWatch(HangupWatch* watch);
