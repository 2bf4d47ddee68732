#pragma once
// Not compiled: the include below is what the layering check must refuse.
  #  include "app/services/background/work_future.h"
