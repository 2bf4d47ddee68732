#pragma once

#include "app/services/background/in_process_pool.h"
#include "app/services/background/table_work.h"

#include <memory>
#include <vector>

namespace velkano::test_support {

// A worker pool whose table loads the test lets through: other items (the warm-up) pass at
// once. A held load either waits in the queue (cancellable, as if no worker were free) or has
// started already (it runs on; its result comes when the test releases it). It can also fail
// every table load, as a broken worker would, or answer every one with a payload of the test.
// Thread rule: the test's (interface) thread only.
class GatedWorkerPool final : public background::WorkerPool {
 public:
  enum class Gate { Open, HoldQueued, HoldRunning, Fail, Answer };

  struct Shared {
    Gate gate = Gate::Open;
    data::table::SharedTablePayload answer;  // what Gate::Answer answers
    int table_items = 0;                     // table loads submitted
    std::vector<background::WorkItem> submitted;
    struct Held {
      background::WorkItem item;
      background::WorkPromise promise;
    };
    std::vector<Held> held;
    std::unique_ptr<background::InProcessWorkerPool> inner = std::make_unique<background::InProcessWorkerPool>(1);

    // Ends every held load at once, on this thread, with `payload` (a cancelled one is dropped),
    // as a worker that finishes at this moment: the future is done now, and its result reaches
    // its owner on a later turn of the loop.
    void answer_held(const data::table::SharedTablePayload& payload) {
      std::vector<Held> items;
      items.swap(held);
      for (Held& h : items) {
        if (h.promise.try_start()) h.promise.complete(background::WorkOutcome::success(payload));
      }
    }
    // Lets every held load go on (a cancelled one is dropped, as a pool would).
    void release() {
      std::vector<Held> items;
      items.swap(held);
      for (Held& h : items) {
        if (!h.promise.try_start()) continue;
        const background::WorkPromise promise = h.promise;
        inner->submit(std::move(h.item)).add_done_callback([promise](const background::WorkFuture& done) {
          promise.complete(done.failed() ? background::WorkOutcome{{}, *done.error()}
                                         : background::WorkOutcome::success(*done.any_value()));
        });
      }
    }
  };

  explicit GatedWorkerPool(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  background::WorkFuture submit(background::WorkItem item) override {
    if (item.name != QLatin1String(background::COMPUTE_TABLE_PAYLOAD)) return shared_->inner->submit(std::move(item));
    ++shared_->table_items;
    shared_->submitted.push_back(item);
    switch (shared_->gate) {
      case Gate::Open:
        return shared_->inner->submit(std::move(item));
      case Gate::Fail:
        return background::failed_future(background::WorkErrorKind::WorkerDied,
                                         background::pool_error_message(background::WorkErrorKind::WorkerDied));
      case Gate::Answer: {
        background::WorkPromise answered;
        answered.try_start();
        answered.complete(background::WorkOutcome::success(shared_->answer));
        return answered.future();
      }
      case Gate::HoldQueued:
      case Gate::HoldRunning:
        break;
    }
    background::WorkPromise promise;
    if (shared_->gate == Gate::HoldRunning) promise.try_start();
    shared_->held.push_back(Shared::Held{std::move(item), promise});
    return promise.future();
  }
  void shutdown() override {}
  void retire(std::function<void()> drained) override {
    if (drained) drained();
  }
  bool broken() const override { return false; }
  int size() const override { return 1; }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace velkano::test_support
