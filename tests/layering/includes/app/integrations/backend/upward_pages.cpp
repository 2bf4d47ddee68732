// Not compiled: a fixture of the layering check (tests/layering/includes.cases).
#include "../../features/reviews/reviews_page.h"
