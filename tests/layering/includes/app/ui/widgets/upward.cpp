// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "app/legal/agreement.h"
#include "app/services/background/work_future.h"
#include "app/features/shared/page_host.h"
#include <app/shell/main_window.h>
