#pragma once

// What the statistics pages ask of the main window: the worker-process pool and the stage veil.
// The window implements it; tests give a small host of their own.
namespace velkano::background {
class WorkerPool;
}
namespace velkano::ui {
class MaterialLoadingOverlay;
}

namespace velkano::stats {

class StatsPageHost {
 public:
  virtual ~StatsPageHost() = default;
  // The worker-process pool, or nullptr (the queries then run on the global thread pool).
  virtual background::WorkerPool* _table_executor() const = 0;
  // The stage veil, or nullptr.
  virtual ui::MaterialLoadingOverlay* stage_loading_overlay() const = 0;
};

}  // namespace velkano::stats
