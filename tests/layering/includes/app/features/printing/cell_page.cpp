// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "cell_page.h"
#include "cell_engine.h"
#include "app/ui/plain_label.h"
