#pragma once

// What background work shares with the App it works for. Tasks can still be queued or
// running on the background runtime, or posted to the main thread, when the App goes away:
// closing the lifeline aborts what can be aborted, waits for the work in progress to finish,
// and from then on every task that starts finds it closed and leaves the App alone. Tasks hold
// the lifeline by shared_ptr, so it outlives the App they check it for.

#include <condition_variable>
#include <functional>
#include <mutex>

namespace orv {

class TaskLifeline {
 public:
  // Holds the lifeline open while a task works; false when it was already closed.
  class Entry {
   public:
    explicit Entry(TaskLifeline& lifeline) : lifeline_(&lifeline) {
      std::lock_guard lock(lifeline_->mutex_);
      if (lifeline_->closed_) {
        lifeline_ = nullptr;
        return;
      }
      ++lifeline_->running_;
    }
    ~Entry() {
      if (!lifeline_) return;
      std::lock_guard lock(lifeline_->mutex_);
      if (--lifeline_->running_ == 0) lifeline_->idle_.notify_all();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    explicit operator bool() const { return lifeline_ != nullptr; }

   private:
    TaskLifeline* lifeline_;
  };

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Called when closing, before the wait: stops slow work (network transfers) early.
  void set_abort(std::function<void()> abort) {
    std::lock_guard lock(mutex_);
    abort_ = std::move(abort);
  }

  // Closes and waits for every task that entered to leave. Never call it from such a task.
  void close() {
    std::function<void()> abort;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      abort = std::move(abort_);
    }
    if (abort) abort();
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool closed_ = false;
  int running_ = 0;
  std::function<void()> abort_;
};

}  // namespace orv
