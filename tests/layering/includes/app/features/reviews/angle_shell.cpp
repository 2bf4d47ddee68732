// Not compiled: the include below is what the layering check must refuse.
#include "app/features/reviews/reviews_page.h"
  # include <app/shell/main_window.h>
