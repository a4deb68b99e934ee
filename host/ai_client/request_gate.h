#pragma once
// How many requests may be in flight to the model services at once, over every client of
// the process: a user who runs a single-slot server asks for one, whatever width the
// worker pools run with. Zero means no limit.
//
// Thread safety: every member may be called from any thread.
#include <condition_variable>
#include <mutex>

namespace ai_client {

class RequestGate {
 public:
  void set_width(int width) {
    {
      std::lock_guard lock(mutex_);
      width_ = width > 0 ? width : 0;
    }
    changed_.notify_all();
  }

  int width() const {
    std::lock_guard lock(mutex_);
    return width_;
  }

  // Holds one place while it lives; waits for one when all are taken.
  class Pass {
   public:
    explicit Pass(RequestGate* gate) : gate_(gate) {
      if (gate_ == nullptr) return;
      std::unique_lock lock(gate_->mutex_);
      gate_->changed_.wait(lock, [this] { return gate_->width_ == 0 || gate_->in_flight_ < gate_->width_; });
      ++gate_->in_flight_;
    }
    ~Pass() {
      if (gate_ == nullptr) return;
      {
        std::lock_guard lock(gate_->mutex_);
        --gate_->in_flight_;
      }
      gate_->changed_.notify_one();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    RequestGate* gate_;
  };

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int width_ = 0;
  int in_flight_ = 0;
};

}  // namespace ai_client
