// The process's real standard streams as protocol I/O. Only program entry points
// (the player and the baseline players) call these; everything else takes its I/O as
// arguments.
#pragma once
#include "client/protocol.h"

// Ignores SIGPIPE (a server that closed our output makes writes fail instead of killing
// the process) and makes stdin, stdout and stderr unbuffered.
void prepareStandardStreams();
// Raw reads of fd 0 (retried on EINTR), complete writes to fd 1, a 1 ms sleep, and
// skipped-message lines to fd 2.
ProtocolIO standardStreamsIO();
