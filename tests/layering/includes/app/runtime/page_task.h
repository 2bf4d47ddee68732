#pragma once
// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "app/services/background/work_future.h"
#include "app/data/models/table_model.h"
