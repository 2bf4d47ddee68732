#pragma once

#include "app/data/db/consistent_read.h"
#include "app/features/shared/page_host.h"
#include "app/services/background/work_registry.h"
#include "app/services/background/worker_pool.h"
#include "app/ui/widgets/loading/loading_overlay.h"

#include <QWidget>

#include <vector>

// The main window as the statistics pages see it: a worker pool whose items the test answers
// (or that refuses everything), and a stage veil the test raises.
namespace velkano::test_support {

class HeldWorkerPool final : public background::WorkerPool {
 public:
  struct Held {
    background::WorkItem item;
    background::WorkPromise promise;
  };

  background::WorkFuture submit(background::WorkItem item) override {
    if (refuse) return background::failed_future(background::WorkErrorKind::PoolBroken, QStringLiteral("broken"));
    background::WorkPromise promise;
    promise.try_start();
    held.push_back(Held{std::move(item), promise});
    return promise.future();
  }
  void shutdown() override {}
  void retire(std::function<void()> drained) override {
    if (drained) drained();
  }
  bool broken() const override { return false; }
  int size() const override { return 1; }

  // Runs the held item `index` here, as a worker would, and completes its future.
  void run(std::size_t index) {
    const Held& h = held.at(index);
    h.promise.complete(background::run_work_item_here(h.item.name, h.item.args));
  }
  // Answers the held item `index` with `frame` as a worker's answer arrives from its process:
  // decoded here, a frame that the decoder refuses failing the item.
  void answer_frame(std::size_t index, const QCborValue& frame) {
    const Held& h = held.at(index);
    h.promise.complete(background::decode_answer_outcome(h.item.name, frame, std::nullopt));
  }
  void answer(std::size_t index, std::any value) {
    held.at(index).promise.complete(background::WorkOutcome::success(std::move(value)));
  }
  void fail(std::size_t index) {
    held.at(index).promise.complete(
        background::WorkOutcome::failure(background::WorkErrorKind::Failed, QStringLiteral("database is locked")));
  }
  // The query's answer when RU Zadar wrote during every read of it.
  void fail_transient(std::size_t index) {
    held.at(index).promise.complete(background::WorkOutcome::failure(
        background::WorkErrorKind::Failed, QString::fromLatin1(db::LIVE_FILE_CHANGED_MESSAGE),
        QStringLiteral("velkano::db::DatabaseOperationalError")));
  }

  std::vector<Held> held;
  bool refuse = false;
};

class FakeStatsHost final : public QWidget, public stats::StatsPageHost {
 public:
  FakeStatsHost() {
    resize(800, 600);
    veil = new ui::MaterialLoadingOverlay(this);
  }
  background::WorkerPool* _table_executor() const override {
    return with_pool ? const_cast<HeldWorkerPool*>(&pool) : nullptr;
  }
  ui::MaterialLoadingOverlay* stage_loading_overlay() const override { return veil; }

  HeldWorkerPool pool;
  bool with_pool = true;
  ui::MaterialLoadingOverlay* veil = nullptr;
};

}  // namespace velkano::test_support
