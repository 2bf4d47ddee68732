#pragma once

#include "app/services/background/frames.h"
#include "app/services/background/work_future.h"

#include <QObject>
#include <QProcess>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velkano::background::detail {

// What the pool and its engine both read.
struct PoolShared {
  std::atomic<bool> broken{false};
  mutable std::mutex mutex;
  std::vector<qint64> pids;  // guarded by mutex
};

// The worker processes of one pool and the traffic with them. Lives on the pool's own I/O
// thread, which owns every QProcess; answers are read and decoded there, so the interface
// thread only receives finished values.
// Thread rule: every member runs on the I/O thread.
class PoolEngine final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PoolEngine)

 public:
  struct Job {
    quint64 id = 0;
    QString name;
    QByteArray frame;
    WorkPromise claim;  // claimed when the item goes to a worker; its owner may cancel it before
  };
  // Hands a finished item to the pool's owner thread.
  using Completion = std::function<void(quint64 id, WorkOutcome outcome)>;

  PoolEngine(QString program, QStringList arguments, int size, std::shared_ptr<PoolShared> shared,
             Completion completion);
  ~PoolEngine() override;

  void enqueue(Job job);
  // Ends every worker: input closed and terminated, 0.25 s each to end, then killed. Unfinished
  // items are left to the pool.
  void stop();
  // Takes no more work: queued items are reported as cancelled, idle workers end at once and
  // busy ones as soon as their item has been answered.
  void retire();

 private:
  struct Worker {
    QProcess* process = nullptr;
    frames::FrameReader reader;
    std::optional<Job> job;
    bool gone = false;
  };

  void dispatch();
  Worker* spawn();
  void on_output(Worker* worker);
  void on_gone(Worker* worker, const QString& reason);
  void break_pool(Worker* dead, const QString& reason);
  void finish(Worker* worker, WorkOutcome outcome);
  void stop_processes();
  void end_worker(Worker* worker);
  void publish_pids();

  QString program_;
  QStringList arguments_;
  int size_;
  std::shared_ptr<PoolShared> shared_;
  Completion completion_;
  std::deque<Job> queue_;
  std::vector<std::unique_ptr<Worker>> workers_;
  bool broken_ = false;
  bool stopped_ = false;
  bool retiring_ = false;
};

}  // namespace velkano::background::detail
