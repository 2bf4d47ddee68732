// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "agreement.h"
#include "../shell/main_window.h"
