// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "app/shell/not_written_yet.h"
