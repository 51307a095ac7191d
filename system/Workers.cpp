#include "system/Workers.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "system/platform/Descriptors.h"

namespace {

constexpr unsigned kMaxThreads = 16;

// HARLUNE_THREADS as a number from 1 on, or 0 (no limit of its own).
unsigned long ThreadsSetting() {
  const char* text = std::getenv("HARLUNE_THREADS");
  if (!text) return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(text, &end, 10);
  const bool readable = end != text && *end == '\0' && errno == 0 && std::strchr(text, '-') == nullptr;
  return readable ? n : 0;
}

// The CPUs this thread may run on, or 0 when the system does not say.
unsigned AffinityThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 0;
}

// The tightest cpu.max quota from this process's cgroup up to the root of
// the cgroup v2 hierarchy, or 0 when there is none (or no memory to look).
unsigned CgroupQuotaThreads() noexcept try {
  std::string cgroup;
  if (!Sys_ReadSmallFile("/proc/self/cgroup", cgroup, 4096)) return 0;
  // The v2 entry is "0::/path".
  const std::size_t at = cgroup.rfind("0::/", std::string::npos);
  if (at == std::string::npos || (at > 0 && cgroup[at - 1] != '\n')) return 0;
  std::string path = cgroup.substr(at + 3);
  path = path.substr(0, path.find('\n'));
  unsigned least = 0;
  for (;;) {
    std::string text;
    if (Sys_ReadSmallFile(("/sys/fs/cgroup" + path + "/cpu.max").c_str(), text, 256)) {
      const unsigned n = Sys_CpuQuotaThreads(text.c_str());
      if (n > 0 && (least == 0 || n < least)) least = n;
    }
    if (path.empty() || path == "/") break;
    const std::size_t slash = path.rfind('/');
    path.resize(slash == std::string::npos ? 0 : slash);
  }
  return least;
} catch (...) {
  return 0;
}

// The quota, read again at most once a second: a transfer takes a fraction
// of a millisecond, reading the hierarchy tens of microseconds.
unsigned CachedQuotaThreads() {
  static std::mutex mutex;
  static std::int64_t readAt = INT64_MIN;
  static unsigned quota = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::lock_guard<std::mutex> lock(mutex);
  if (now.tv_sec != readAt) {
    quota = CgroupQuotaThreads();
    readAt = now.tv_sec;
  }
  return quota;
}

unsigned Least(unsigned a, unsigned long b) { return b != 0 && b < a ? static_cast<unsigned>(b) : a; }

}  // namespace

unsigned Sys_CpuQuotaThreads(const char* cpuMax) {
  if (!cpuMax || std::strncmp(cpuMax, "max", 3) == 0) return 0;
  char* end = nullptr;
  errno = 0;
  const unsigned long long quota = std::strtoull(cpuMax, &end, 10);
  if (end == cpuMax || *end != ' ' || errno != 0 || std::strchr(cpuMax, '-')) return 0;
  const char* periodText = end + 1;
  const unsigned long long period = std::strtoull(periodText, &end, 10);
  if (end == periodText || errno != 0 || period == 0 || quota == 0) return 0;
  const unsigned long long cpus = quota / period + (quota % period != 0);
  return cpus < kMaxThreads ? static_cast<unsigned>(cpus) : kMaxThreads;
}

unsigned Sys_WorkerThreads() {
  unsigned n = kMaxThreads;
  n = Least(n, ThreadsSetting());
  n = Least(n, AffinityThreads());
  n = Least(n, CachedQuotaThreads());
  return n;
}

namespace {

// One started thread: its id and the mapping of its stack and guard page.
struct Started {
  pthread_t thread;
  void* mapping;
};

constexpr std::size_t kStack = std::size_t(512) << 10;
constexpr std::size_t kGuard = 4096;  // below each stack, unmapped on overflow

struct Launch {
  const std::function<void(const Sys_Crew&)>* work;
  const Sys_Crew* crew;
  static void* Run(void* argument) {
    const Launch& launch = *static_cast<const Launch*>(argument);
    (*launch.work)(*launch.crew);
    return nullptr;
  }
};

// Starts one thread on a stack of the call's own, with every signal blocked
// (the new thread inherits the mask in place while it is created).
bool Start(Launch& launch, std::vector<Started>& started) {
  void* mapping =
      mmap(nullptr, kGuard + kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return false;
  pthread_attr_t attributes;
  bool made = mprotect(mapping, kGuard, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0;
  if (made) {
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    pthread_t thread;
    made = pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + kGuard, kStack) == 0 &&
           pthread_create(&thread, &attributes, &Launch::Run, &launch) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attributes);
    if (made) started.push_back({thread, mapping});  // reserved: cannot throw
  }
  if (!made) munmap(mapping, kGuard + kStack);
  return made;
}

// Joins every started thread and gives its stack back, however the calling
// thread's share ended.
struct JoinAll {
  std::vector<Started>& started;
  ~JoinAll() {
    for (const Started& s : started) {
      pthread_join(s.thread, nullptr);
      munmap(s.mapping, kGuard + kStack);
    }
  }
};

}  // namespace

unsigned Sys_RunOnThreads(unsigned threads, const std::function<void(const Sys_Crew&)>& work) {
  std::vector<Started> started;
  try {
    started.reserve(threads > 1 ? threads - 1 : 0);
  } catch (...) {
    threads = 1;  // no room to keep the threads: the calling thread does it all
  }
  std::atomic<unsigned> size{1};
  const Sys_Crew workerCrew(false, &size), callerCrew(true, &size);
  Launch launch{&work, &workerCrew};
  {
    const JoinAll join{started};
    // A refused start is not retried: the next would most likely be refused
    // too, and the threads that did start share the work.
    for (unsigned i = 1; i < threads && Start(launch, started); ++i) {
      size.fetch_add(1, std::memory_order_release);
    }
    work(callerCrew);
  }
  return size.load(std::memory_order_relaxed);
}

void Sys_ForEachChunkInPhases(unsigned threads, const std::vector<std::size_t>& counts,
                              const std::function<void(std::size_t, std::size_t)>& task) {
  struct Phase {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
  };
  std::unique_ptr<Phase[]> phases(new (std::nothrow) Phase[counts.size()]);
  if (!phases) threads = 1;  // no room for the phases' counters: one thread, phase after phase
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t most = 1;
  for (std::size_t count : counts) most = count > most ? count : most;
  if (threads <= 1 || most <= 1) {
    for (std::size_t p = 0; p < counts.size(); ++p) {
      for (std::size_t i = 0; i < counts[p]; ++i) task(p, i);
    }
    return;
  }
  // A thread that starts late finds the early phases done and joins in
  // where the others are; a thread waits only for indices already claimed,
  // which their threads are working on.
  Sys_RunOnThreads(threads < most ? threads : static_cast<unsigned>(most), [&](const Sys_Crew&) {
    for (std::size_t p = 0; p < counts.size(); ++p) {
      Phase& phase = phases[p];
      // Each index is counted done under the mutex, and every thread takes
      // the mutex before it goes on to the next phase, so that the phase's
      // writes are seen in the next one as a race detector sees it too (an
      // atomic count alone orders them, but tools such as DRD do not see it).
      for (std::size_t i; (i = phase.next.fetch_add(1)) < counts[p];) {
        task(p, i);
        const std::lock_guard<std::mutex> lock(mutex);
        if (phase.done.fetch_add(1) + 1 == counts[p]) finished.notify_all();
      }
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return phase.done.load() == counts[p]; });
    }
  });
}
