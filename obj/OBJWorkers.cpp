#include "obj/OBJWorkers.h"

#include <pthread.h>

namespace WavefrontOBJ {
namespace {

// Starting a thread takes tens of microseconds, most of it in the thread
// that starts it; so the workers are started as a tree: each thread starts
// the upper half of the workers it stands for and keeps the lower half, so
// that the last one starts after log2(threads) steps instead of threads - 1.
struct Team {
  const std::function<void()>* work;
  pthread_attr_t* attributes;
};

struct Share {
  const Team* team;
  unsigned workers;  // this thread and the ones it is to start
};

void* RunShare(void* argument);

void Run(const Team& team, unsigned workers) {
  constexpr unsigned kMaxStarts = 32;  // halving from at most 2^32 workers
  pthread_t started[kMaxStarts];
  Share shares[kMaxStarts];
  unsigned count = 0;
  while (workers > 1 && count < kMaxStarts) {
    const unsigned upper = workers / 2;
    shares[count] = Share{&team, upper};
    // A thread that cannot be started leaves its share to the others.
    if (pthread_create(&started[count], team.attributes, &RunShare, &shares[count]) != 0) break;
    ++count;
    workers -= upper;
  }
  (*team.work)();
  for (unsigned i = 0; i < count; ++i) pthread_join(started[i], nullptr);
}

void* RunShare(void* argument) {
  const Share& share = *static_cast<const Share*>(argument);
  Run(*share.team, share.workers);
  return nullptr;
}

}  // namespace

void RunOnThreads(unsigned threads, const std::function<void()>& work) {
  // Small stacks: address space is scarce in a 32-bit process.
  constexpr std::size_t kStack = std::size_t(512) << 10;
  pthread_attr_t attributes;
  const bool haveAttributes = pthread_attr_init(&attributes) == 0;
  if (haveAttributes) pthread_attr_setstacksize(&attributes, kStack);
  const Team team{&work, haveAttributes ? &attributes : nullptr};
  Run(team, threads ? threads : 1);
  if (haveAttributes) pthread_attr_destroy(&attributes);
}

}  // namespace WavefrontOBJ
