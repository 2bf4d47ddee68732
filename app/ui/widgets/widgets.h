#pragma once

// The public front of the widget kit: pages and dialogs include the kit's widgets from here.
// Inside the kit the family headers include each other directly.

// ripple
#include "app/ui/widgets/ripple/copy_item.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/ripple_delegate.h"
#include "app/ui/widgets/ripple/ripple_engine.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
// tooltips
#include "app/ui/widgets/tooltips/tooltip.h"
// feedback
#include "app/ui/widgets/feedback/toast.h"
