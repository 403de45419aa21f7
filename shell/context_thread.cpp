/*
 * Runs one callable on a fresh pthread with a chosen stack size and blocks until it ends,
 * returning strerror text when the attributes or the thread cannot be set up.
 */
#include "shell/context_thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace dorvi::shell {

namespace {
struct ThreadArgs {
  std::string name;
  std::function<void()> work;
};

void* thread_main(void* p) {
  auto* args = static_cast<ThreadArgs*>(p);
  // Linux takes at most 15 characters plus the terminating null and refuses a longer name, so
  // "context-thread-main" is cut to "context-thread-".
  pthread_setname_np(pthread_self(), args->name.substr(0, 15).c_str());
  args->work();
  return nullptr;
}

struct AttrDeleter {
  void operator()(pthread_attr_t* attr) const {
    pthread_attr_destroy(attr);
    delete attr;
  }
};
}  // namespace

std::expected<void, std::string> run_on_thread_with_stack(const std::string& name,
                                                          std::size_t stack_size,
                                                          std::function<void()> work) {
  auto* raw_attr = new pthread_attr_t;
  if (int err = pthread_attr_init(raw_attr); err != 0) {
    // Init failed, so there is nothing to destroy; AttrDeleter takes over only once init has
    // succeeded.
    delete raw_attr;
    return std::unexpected(std::string(std::strerror(err)));
  }
  std::unique_ptr<pthread_attr_t, AttrDeleter> attr(raw_attr);
  if (int err = pthread_attr_setstacksize(attr.get(), stack_size); err != 0) {
    return std::unexpected(std::string(std::strerror(err)));
  }
  // Lives in this stack frame and is passed by pointer; the join below keeps it valid until the
  // thread is done.
  ThreadArgs args{name, std::move(work)};
  pthread_t thread;
  if (int err = pthread_create(&thread, attr.get(), thread_main, &args); err != 0) {
    return std::unexpected(std::string(std::strerror(err)));
  }
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace dorvi::shell
