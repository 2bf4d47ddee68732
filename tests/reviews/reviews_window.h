#pragma once

#include "app/features/reviews/reviews_page.h"
#include "app/services/background/in_process_pool.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"
#include "tests/support/shown_window.h"
#include "tests/support/wait.h"

#include <memory>

// The roads of the reviews section that go through the main window: the window (unlocked, the
// PIN gate has tests of its own) shown with the reviews section open on its table.
namespace velkano::test_support {

class ReviewsWindow final {
 public:
  ReviewsWindow() : window(false, [] { return std::make_unique<background::InProcessWorkerPool>(1); }) {
    window.mark_session_unlocked();
  }
  // The reviews page once its table stands and the stage has settled; nullptr when it did not.
  reviews::ReviewsPage* open_reviews() {
    if (!show_and_open_first_section(window)) return nullptr;
    auto* page = qobject_cast<reviews::ReviewsPage*>(window.pages().reviews_page);
    if (page == nullptr) return nullptr;
    window.handle_nav_action(QString::fromLatin1(shell::ACTION_REVIEWS));
    const bool shown = wait_until([&] { return page->current_page() == reviews::ReviewsPage::TablePage; }, 15000) &&
                       wait_until_settled(window);
    return shown ? page : nullptr;
  }

  shell::MaterialDesignApp window;
};

}  // namespace velkano::test_support
