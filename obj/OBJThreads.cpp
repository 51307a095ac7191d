/*
 * Runs a callable on the calling thread and extra POSIX threads, and builds on that a loop over
 * numbered chunks grouped in phases. No chunk starts before those of earlier phases have finished.
 * Started threads are joined before a normal return, so they can borrow the caller's objects by
 * reference.
 */
#include "obj/OBJThreads.h"

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace WavefrontOBJ {

void RunOnThreads(unsigned threads, const std::function<void()>& work) {
  constexpr std::size_t kStack = std::size_t(512) << 10;
  std::vector<pthread_t> started;
  started.reserve(threads);
  pthread_attr_t attributes;
  const bool haveAttributes = pthread_attr_init(&attributes) == 0;
  if (haveAttributes) pthread_attr_setstacksize(&attributes, kStack);
  struct Entry {
    static void* Run(void* argument) {
      (*static_cast<const std::function<void()>*>(argument))();
      return nullptr;
    }
  };
  // Counts from 1 because the caller runs work too; if a thread cannot be created, fewer share the
  // work.
  for (unsigned i = 1; i < threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, haveAttributes ? &attributes : nullptr, &Entry::Run,
                       const_cast<std::function<void()>*>(&work)) != 0) {
      break;
    }
    started.push_back(thread);
  }
  if (haveAttributes) pthread_attr_destroy(&attributes);
  work();
  for (pthread_t thread : started) pthread_join(thread, nullptr);
}

void ForEachChunkInPhases(unsigned threads, const std::vector<std::size_t>& counts,
                          const std::function<void(std::size_t, std::size_t)>& task) {
  struct Phase {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
  };
  const std::unique_ptr<Phase[]> phases(new Phase[counts.size()]);
  std::mutex mutex;
  std::condition_variable finished;
  std::size_t most = 1;
  // With counts {3, 1} and 8 threads, most is 3: the caller plus two started threads.
  for (std::size_t count : counts) most = count > most ? count : most;
  // A thread that starts late finds the early phases done and joins in
  // where the others are.
  RunOnThreads(threads < most ? threads : static_cast<unsigned>(most), [&] {
    for (std::size_t p = 0; p < counts.size(); ++p) {
      Phase& phase = phases[p];
      // Each index is handed out once; one at or past the count ends the loop, so an empty phase
      // passes straight through.
      for (std::size_t i; (i = phase.next.fetch_add(1)) < counts[p];) {
        task(p, i);
        if (phase.done.fetch_add(1) + 1 == counts[p]) {
          // Without the lock, the notification could fall between a waiter's check of done and its
          // sleep, and be lost.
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

}  // namespace WavefrontOBJ
