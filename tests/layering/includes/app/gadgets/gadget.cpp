// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "app/config/config.h"
