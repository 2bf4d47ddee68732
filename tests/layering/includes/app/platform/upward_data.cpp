// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "app/config/config.h"
#include "app/version/version.h"
#include "app/data/models/table_model.h"
