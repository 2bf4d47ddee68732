#pragma once

// The front of the dialogs: the rest of the program reaches the kit's alerts and viewers here.
// The frame (base.h), its placement and the veil (dimming.h) have units of their own.
#include "app/ui/dialogs/crash_alert.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/dialogs/messages_download.h"
#include "app/ui/dialogs/user_agreement.h"
