#pragma once

// The program's entry: the order of start-up for every kind of process this executable runs as.
namespace velkano::shell {

inline constexpr char PRINT_WORKER_ARG[] = "--wb-print-worker";

int run_entry(int argc, char** argv);

}  // namespace velkano::shell
