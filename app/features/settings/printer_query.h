#pragma once

#include "app/services/background/work_future.h"

#include <QObject>

#include <functional>
#include <memory>
#include <stdexcept>

class QTimer;

namespace velkano::background {
class WorkerPool;
}

namespace velkano::print_settings {

inline constexpr char MSG_PRINTER_POOL_NOT_READY[] = "Фоновый обработчик принтеров ещё не готов";

// The printer query could not be submitted at all.
class PrinterQueryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The printer enumeration of the settings controller, the only one of the program. Every settings
// dialog asks for the list when it is built (the hidden prebuilt copy after each close and theme
// switch) and on a refresh; a spooler that hangs must neither pile these asks up nor hold up
// anything else. So the enumeration runs in a pool of its own (one worker, never the pool of the
// table loads), and at most one runs at a time: an ask while one runs joins it.
//
// Every answer comes within the time-out: a query that has not answered by then fails for those
// who wait (the dialog then shows its fallback entries). It stays the one in flight until it
// really ends, and asks meanwhile get that failure at once rather than a second query that would
// hang as well. Once a query has ended its pool is let go; the next ask makes a new one.
// Thread rule: interface thread only.
class PrinterQuery final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PrinterQuery)

 public:
  // A new pool for one query; nullptr when there is none (yet, or any more).
  using PoolFactory = std::function<std::unique_ptr<background::WorkerPool>()>;

  static constexpr int kDefaultTimeoutMs = 15000;

  PrinterQuery(PoolFactory make_pool, int timeout_ms, QObject* parent = nullptr);
  // Ends a query still in flight, as shutdown() does.
  ~PrinterQuery() override;

  // The answer of the query in flight, or of a new one: the list of printer names (QStringList)
  // or an error. Throws PrinterQueryError when no pool can be made. A refused submission (a
  // broken pool) is tried once more on a new pool; a second refusal is the answer.
  background::WorkFuture ask();

  // Ends the query in flight (its worker is stopped) and fails whoever waits for it.
  void shutdown();

  // For the next query started.
  void set_timeout_ms(int timeout_ms) { timeout_ms_ = timeout_ms; }

  bool in_flight() const { return pool_ != nullptr; }
  // Queries started so far.
  int started() const { return started_; }

 private:
  void finish(quint64 generation);

  PoolFactory make_pool_;
  int timeout_ms_;
  QTimer* timeout_ = nullptr;
  std::unique_ptr<background::WorkerPool> pool_;  // the pool of the query in flight
  background::WorkPromise answer_;
  quint64 generation_ = 0;
  int started_ = 0;
};

}  // namespace velkano::print_settings
