#include "system/Workers.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <new>
#include <vector>

unsigned Sys_WorkerThreads() {
  constexpr unsigned long kMaxThreads = 16;
  unsigned long n = 0;
  if (const char* text = std::getenv("HARLUNE_THREADS")) {
    char* end = nullptr;
    errno = 0;
    n = std::strtoul(text, &end, 10);
    const bool readable = end != text && *end == '\0' && errno == 0 && std::strchr(text, '-') == nullptr;
    if (!readable) n = 0;
  }
  if (n == 0) n = std::thread::hardware_concurrency();
  if (n == 0) n = 1;
  return static_cast<unsigned>(n < kMaxThreads ? n : kMaxThreads);
}

void Sys_RunOnThreads(unsigned threads, const std::function<void()>& work) {
  constexpr std::size_t kStack = std::size_t(512) << 10;
  constexpr std::size_t kGuard = 4096;  // below each stack, unmapped on overflow
  struct Started {
    pthread_t thread;
    void* mapping;
  };
  std::vector<Started> started;
  try {
    started.reserve(threads);
  } catch (...) {
    threads = 1;  // no room to keep the threads: the calling thread does it all
  }
  struct Entry {
    static void* Run(void* argument) {
      (*static_cast<const std::function<void()>*>(argument))();
      return nullptr;
    }
  };
  for (unsigned i = 1; i < threads; ++i) {
    void* mapping = mmap(nullptr, kGuard + kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                         -1, 0);
    if (mapping == MAP_FAILED) break;
    pthread_attr_t attributes;
    bool made = mprotect(mapping, kGuard, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0;
    if (made) {
      pthread_t thread;
      made = pthread_attr_setstack(&attributes, static_cast<char*>(mapping) + kGuard, kStack) == 0 &&
             pthread_create(&thread, &attributes, &Entry::Run, const_cast<std::function<void()>*>(&work)) == 0;
      pthread_attr_destroy(&attributes);
      if (made) started.push_back({thread, mapping});
    }
    if (!made) {
      munmap(mapping, kGuard + kStack);
      break;
    }
  }
  work();
  for (const Started& s : started) {
    pthread_join(s.thread, nullptr);
    munmap(s.mapping, kGuard + kStack);
  }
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
  // where the others are.
  Sys_RunOnThreads(threads < most ? threads : static_cast<unsigned>(most), [&] {
    for (std::size_t p = 0; p < counts.size(); ++p) {
      Phase& phase = phases[p];
      for (std::size_t i; (i = phase.next.fetch_add(1)) < counts[p];) {
        task(p, i);
        if (phase.done.fetch_add(1) + 1 == counts[p]) {
          const std::lock_guard<std::mutex> lock(mutex);
          finished.notify_all();
        }
      }
      if (phase.done.load() < counts[p]) {
        std::unique_lock<std::mutex> lock(mutex);
        finished.wait(lock, [&] { return phase.done.load() == counts[p]; });
      }
    }
  });
}
