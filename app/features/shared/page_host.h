#pragma once

#include <functional>

// What the pages ask of the main window. The pages sit below the shell and never name the
// window's type: the window implements the interfaces below, a page finds them on its window with
// ui::window_hook at the moment it needs them, and tests give small hosts of their own. A window
// that lacks one simply lacks that member; every caller handles the absence.
namespace velkano::background {
class WorkerPool;
}
namespace velkano::ui {
class AnimatedDialog;
class MaterialLoadingOverlay;
class MinimalToast;
}  // namespace velkano::ui

namespace velkano::stats {

// What the statistics pages ask of the main window: the worker-process pool and the stage veil.
class StatsPageHost {
 public:
  virtual ~StatsPageHost() = default;
  // The worker-process pool, or nullptr (the queries then run on the global thread pool).
  virtual background::WorkerPool* _table_executor() const = 0;
  // The stage veil, or nullptr.
  virtual ui::MaterialLoadingOverlay* stage_loading_overlay() const = 0;
};

}  // namespace velkano::stats

namespace velkano::pages {

// A window that opens detail dialogs one at a time (the table's cards and the reviews' details
// share one queue, so a click in one never stacks a dialog over the other's).
class DetailsDialogHost {
 public:
  using DialogFactory = std::function<ui::AnimatedDialog*()>;
  virtual ~DetailsDialogHost() = default;
  // Builds the dialog with `factory` a moment later and runs it; a request while one is opening
  // or open is dropped, and a factory that gives nullptr opens nothing.
  virtual void _queue_details_dialog(DialogFactory factory) = 0;
  // The window's toast, for the notices of the dialog's copy rows; nullptr when it has none.
  virtual ui::MinimalToast* toast() const = 0;
};

// The claim of the one running instance of the program (a named 1-byte memory segment and the
// local activation channel). The settings restart gives both up right before it starts the new
// instance, so that the new one can take them, and takes them back when that start failed.
class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
  virtual bool holds_claim() const = 0;
  virtual bool listening() const = 0;
  // True when this process holds the claim afterwards.
  virtual bool claim() = 0;
  // Listens on the channel again (a stale server of its name is removed first); false on failure.
  virtual bool listen() = 0;
  // Gives both up.
  virtual void release() = 0;
};

// A window that knows the program's instance claim.
class InstanceClaimHost {
 public:
  virtual ~InstanceClaimHost() = default;
  // The claim the program made at start, or nullptr (a run that made none).
  virtual InstanceClaim* instance_claim() const = 0;
};

}  // namespace velkano::pages
