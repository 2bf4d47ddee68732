// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#define SHELL_HEADER "app/shell/main_window.h"
#include SHELL_HEADER
