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
// loading
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/widgets/loading/loading_overlay.h"
// titlebar
#include "app/ui/widgets/titlebar/title_bar.h"
#include "app/ui/widgets/titlebar/titlebar_buttons.h"
// window_drag
#include "app/ui/widgets/window_drag/window_drag.h"
// menus
#include "app/ui/widgets/menus/context_menu.h"
#include "app/ui/widgets/menus/outlined_field.h"
// controls
#include "app/ui/widgets/controls/dropdown.h"
#include "app/ui/widgets/controls/filled_select.h"
#include "app/ui/widgets/controls/toggle.h"
// views
#include "app/ui/widgets/views/account_fab.h"
#include "app/ui/widgets/views/bottom_nav.h"
#include "app/ui/widgets/views/smooth_scroll.h"
#include "app/ui/widgets/views/table_view.h"
// images
#include "app/ui/widgets/images/product_image_widget.h"
