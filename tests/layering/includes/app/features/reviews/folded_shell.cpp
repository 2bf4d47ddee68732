// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "./../shared/../../shell/main_window.h"
