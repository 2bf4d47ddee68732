// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "../../Shell/main_window.h"
