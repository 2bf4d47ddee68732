// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "table_model.h"
#include "app/data/models/table_model.h"
#include "../models/table_model.h"
#include <sqlite3.h>
