/*
 * Hands the command line to run_entry and returns its result as the exit code.
 */
#include "app/shell/entry.h"

int main(int argc, char** argv) { return velkano::shell::run_entry(argc, argv); }
