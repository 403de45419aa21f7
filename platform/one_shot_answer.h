#pragma once

// An answer that a worker gives to a request owned by the main thread.
//
// A web engine's request object may only be released on the main thread, yet the answer is
// computed on a worker, whose task (and everything it captured) ends on that worker. So the
// worker's callback never owns the request: it holds a shared slot from which the first call
// takes the request and hands it, with the answer, to the main thread. A slot dropped
// without an answer hands the request over too, unanswered. Either way the request ends on
// the main thread. Portable; the callback may be called and dropped on any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace dorvi::platform {

// Runs a task on the main thread; callable from any thread.
using PostToMain = std::function<void(std::function<void()>)>;

// `finish` runs on the main thread exactly once, with the request and the answer, or with
// no answer when every copy of the returned callback was dropped unanswered. Calls after the
// first do nothing.
template <class Request, class Answer>
std::function<void(Answer)> one_shot_answer(
    Request request, PostToMain post, std::function<void(Request&, std::optional<Answer>)> finish) {
  struct Slot {
    std::mutex mutex;
    std::optional<Request> request;
    PostToMain post;
    std::function<void(Request&, std::optional<Answer>)> finish;

    // The request and its finish, in a task the main thread runs and destroys: the task's
    // only copy of the request goes with it.
    void hand_over(Request taken, std::optional<Answer> answer) {
      auto owned = std::make_shared<Request>(std::move(taken));
      post([owned, finish = finish, answer = std::move(answer)]() mutable {
        finish(*owned, std::move(answer));
      });
    }
    ~Slot() {
      if (request) hand_over(std::move(*request), std::nullopt);
    }
  };
  auto slot = std::make_shared<Slot>();
  slot->request.emplace(std::move(request));
  slot->post = std::move(post);
  slot->finish = std::move(finish);
  return [slot](Answer answer) {
    std::optional<Request> taken;
    {
      std::lock_guard lock(slot->mutex);
      taken.swap(slot->request);
    }
    if (taken) slot->hand_over(std::move(*taken), std::move(answer));
  };
}

}  // namespace dorvi::platform
