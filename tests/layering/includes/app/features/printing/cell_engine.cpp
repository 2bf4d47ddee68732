// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "cell_engine.h"
#include "scanner.h"
#include "app/runtime/page_task.h"
#include "app/data/models/table_model.h"
#include "cell_page.h"
#include "app/ui/plain_label.h"
#include "../shared/page_host.h"
#include "app/shell/main_window.h"
