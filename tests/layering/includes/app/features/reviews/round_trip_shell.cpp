// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "../../../../includes/app/shell/main_window.h"
