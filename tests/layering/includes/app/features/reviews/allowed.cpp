// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "reviews_page.h"
#include "../../ui/plain_label.h"
#include <app/ui/plain_label.h>
#include <QLabel>
#include "app/shellfish/net.h"
// #include "app/shell/main_window.h"
