// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "page_task.h"
#include <app/shell/main_window.h>
