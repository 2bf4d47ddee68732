// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "main_window.h"
#include "app/features/printing/cell_page.h"
#include "app/ui/plain_label.h"
#include "app/legal/agreement.h"
#include "app/runtime/page_task.h"
#include "app/data/models/table_model.h"
#include "app/platform/print_spooler.h"
