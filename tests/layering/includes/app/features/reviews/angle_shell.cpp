// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "app/features/reviews/reviews_page.h"
  # include <app/shell/main_window.h>
