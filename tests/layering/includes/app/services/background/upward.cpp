// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "app/runtime/page_task.h"
#include "app/features/printing/cell_engine.h"
#include "app/ui/plain_label.h"
