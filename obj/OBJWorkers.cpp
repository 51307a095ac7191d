#include "obj/OBJWorkers.h"

#include <pthread.h>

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

}  // namespace WavefrontOBJ
