// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "table_model.h"
#include "../../ui/plain_label.h"
