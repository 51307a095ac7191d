#pragma once
// Thread starts refused, as a process at its limit (pids.max, RLIMIT_NPROC,
// a crowded 32-bit address space) refuses them: this executable's
// pthread_create stands in front of the C library's and fails with EAGAIN
// once told to. Used by the tests that check a call finishes on the threads
// it got.
namespace FaultTest {

// From now on the first `allowed` thread starts succeed and every later one
// fails with EAGAIN (0: every start fails).
void RefuseThreadStartsAfter(unsigned allowed);
// Every thread start succeeds again.
void AllowThreadStarts();
// The starts refused since the last RefuseThreadStartsAfter.
unsigned RefusedThreadStarts();

// Refuses starts after `allowed` while it lives.
class ThreadStartsRefused {
 public:
  explicit ThreadStartsRefused(unsigned allowed) { RefuseThreadStartsAfter(allowed); }
  ~ThreadStartsRefused() { AllowThreadStarts(); }
  ThreadStartsRefused(const ThreadStartsRefused&) = delete;
  ThreadStartsRefused& operator=(const ThreadStartsRefused&) = delete;
};

}  // namespace FaultTest
