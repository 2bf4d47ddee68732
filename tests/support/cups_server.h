#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

// A private CUPS scheduler for the printing tests.
//
// It runs its own `cupsd` in the foreground on a Unix socket inside a temporary folder, with its
// own configuration, spool and logs; no system CUPS service is needed or touched, and several
// tests may each run their own at the same time. Queues are raw queues whose device is a
// `socket://127.0.0.1:<port>` listener owned by this helper, so the bytes of every job that
// reaches a queue can be read back exactly as a printer would receive them.
//
//   PrivateCupsServer cups;
//   ASSERT_TRUE(cups.start(&error)) << error.toStdString();
//   ASSERT_TRUE(cups.add_raw_queue("Label_1", &error));
//   ASSERT_TRUE(cups.set_default("Label_1"));
//   ... print to "Label_1" ...
//   EXPECT_EQ(cups.wait_for_job("Label_1", 30s), expected_bytes);
//
// start() points this process at the server: CUPS_SERVER is set (worker processes started
// afterwards inherit it), PRINTER and LPDEST are removed, and the calling thread's cached server
// of libcups is reset. libcups keeps its server per thread, so a thread that asked CUPS before
// start() keeps its old answer until it calls cupsSetServer(nullptr) itself.
//
// The scheduler needs root (it drops to the `lp` user for backends) and the `cups` package
// (its `socket` backend); when either is missing start() fails with the reason.
// The destructor stops the scheduler by its pid and removes the folder; a test process that dies
// without it takes the scheduler with it.
// Thread rule: start, add_raw_queue, set_default and set_accepting on one thread; wait_for_job and
// job_count from any thread.
namespace velkano::test_support {

class PrivateCupsServer final {
 public:
  PrivateCupsServer();
  ~PrivateCupsServer();
  PrivateCupsServer(const PrivateCupsServer&) = delete;
  PrivateCupsServer& operator=(const PrivateCupsServer&) = delete;

  // Writes the configuration, starts the scheduler and waits until it answers.
  bool start(QString* error);
  // Ends the scheduler (the destructor does too). CUPS_SERVER still names its socket, so the
  // system spooler layer finds no scheduler there: a print service that does not answer.
  void stop();

  // Adds an enabled raw queue `name` whose printer is a listener of this helper.
  bool add_raw_queue(const QString& name, QString* error);
  // Removes a queue (a printer that went away).
  bool remove_queue(const QString& name, QString* error);
  // Makes `name` the server's default destination.
  bool set_default(const QString& name);
  // Lets the queue accept new jobs or refuse them (cupsaccept / cupsreject): a refusing queue
  // answers every new job with "not accepting jobs".
  bool set_accepting(const QString& name, bool accepting, QString* error);

  // The bytes of the next complete job the queue's printer received (the backend closes its
  // connection when a job ends); empty when none arrived within `timeout`. Each job is returned
  // once, in the order they completed.
  QByteArray wait_for_job(const QString& queue, std::chrono::milliseconds timeout);
  // Jobs received by the queue's printer so far, returned by wait_for_job or not.
  int job_count(const QString& queue) const;

  // The value of CUPS_SERVER for this server (the path of its socket).
  QString server() const;
  // The folder holding configuration, spool and logs (error_log is read on failures).
  QString root() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace velkano::test_support
