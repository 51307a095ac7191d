#pragma once
// Conditions a host process may put the library in, for the tests that check
// it behaves there: a timer signal every millisecond whose handler is
// installed without SA_RESTART, threads that keep the signal away from
// themselves, and HARLUNE_THREADS set for a while. Header only, so that the
// plug-in tests (which load the library by path) can use it too.
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace TestSupport {

// A SIGALRM every millisecond while it lives, as a host's profiler or timer
// may send: a blocking open, read or write is then interrupted with EINTR.
class AlarmEveryMillisecond {
 public:
  AlarmEveryMillisecond() {
    sCount = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { ++sCount; };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &_previous);
    const itimerval every{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every, nullptr);
  }
  ~AlarmEveryMillisecond() {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &_previous, nullptr);
  }
  AlarmEveryMillisecond(const AlarmEveryMillisecond&) = delete;
  AlarmEveryMillisecond& operator=(const AlarmEveryMillisecond&) = delete;

  // The alarms since the last one began (a test checks that they came).
  static unsigned Count() { return sCount.load(); }

 private:
  static inline std::atomic<unsigned> sCount{0};
  struct sigaction _previous;
};

// Runs body on a thread of its own with SIGALRM and SIGPIPE blocked, so that
// the alarms interrupt the thread under test, and a pipe's reader that goes
// away signals the writer only.
inline std::thread QuietThread(std::function<void()> body) {
  sigset_t quiet, previous;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGALRM);
  sigaddset(&quiet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &quiet, &previous);
  std::thread t(std::move(body));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return t;
}

// HARLUNE_THREADS set while it lives; as it was afterwards.
class ThreadsSetting {
 public:
  explicit ThreadsSetting(const char* threads) {
    const char* before = std::getenv("HARLUNE_THREADS");
    _had = before != nullptr;
    if (before) _before = before;
    setenv("HARLUNE_THREADS", threads, 1);
  }
  ~ThreadsSetting() {
    if (_had) {
      setenv("HARLUNE_THREADS", _before.c_str(), 1);
    } else {
      unsetenv("HARLUNE_THREADS");
    }
  }
  ThreadsSetting(const ThreadsSetting&) = delete;
  ThreadsSetting& operator=(const ThreadsSetting&) = delete;

 private:
  bool _had;
  std::string _before;
};

}  // namespace TestSupport
