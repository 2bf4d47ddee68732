#pragma once

// The work loop of a worker process: the program's own executable started by a pool with
// POOL_WORKER_ARG as its first argument runs this instead of the interface.
namespace velkano::background {

inline constexpr char POOL_WORKER_ARG[] = "--vlk-pool-worker";

// True when the command line is that of a worker process.
bool is_pool_worker_start(int argc, char** argv);

// Reads work items from standard input and answers on standard output, one at a time, until
// the input closes; then the process ends at once (also in the middle of an item: nobody waits
// for it any more). The caller has marked the process as a worker and run its initializer.
// Never returns.
int run_worker_loop(int argc, char** argv);

}  // namespace velkano::background
