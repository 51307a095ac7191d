#include "system/Workers.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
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
