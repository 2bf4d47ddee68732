// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "reviews_page.h"
#include "../../shell/main_window.h"
