#pragma once
// Opens interrupted by a signal, as a host's handler installed without
// SA_RESTART interrupts a slow open (a file on a network or FUSE file
// system): this executable's open64, which the library's opens call in
// this build of 64-bit file offsets, stands in front of the C library's
// and fails with EINTR once told to.
#include <string>

namespace FaultTest {

// From now on every other open of a path that starts with prefix fails
// with EINTR, beginning with the first: an open retried goes through.
void InterruptOpensUnder(const std::string& prefix);
// No open is interrupted any more. Returns the opens interrupted.
unsigned StopInterruptingOpens();

}  // namespace FaultTest
