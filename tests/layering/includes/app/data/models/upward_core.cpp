// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "app/integrations/backend/client.h"
#include "app/runtime/page_task.h"
#include "app/features/printing/cell_engine.h"
#include "app/platform/print_spooler.h"
