// Navigation of the main window: the ten sections in the bottom bar, the switch from one section
// to another behind the stage veil, and the reveal of the finished content from one snapshot.
#include "app/features/reviews/reviews_page.h"
#include "app/shell/content_reveal_overlay.h"
#include "app/shell/timing.h"
#include "app/shell/main_window.h"

#include "app/shell/sections.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/views/table_view.h"
#include "app/ui/widgets/views/bottom_nav.h"

#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QVariantAnimation>

namespace velkano::shell {

void MaterialDesignApp::setup_navigation() {
  nav_.nav_titles.clear();
  nav_.full_titles.clear();
  for (const Section& s : sections()) {
    nav_.nav_titles[QString::fromLatin1(s.key)] = QString::fromUtf8(s.label);
    nav_.full_titles[QString::fromLatin1(s.key)] = QString::fromUtf8(s.title);
  }
  frame_.bottom_nav->set_items(navigation_items());
  const QString first = QString::fromLatin1(ACTION_CELL_PRINT);
  frame_.bottom_nav->select(first);
  handle_nav_action(first);
}

void MaterialDesignApp::handle_nav_action(const QString& key) {
  if (key.isEmpty()) return;
  dismiss_search_focus();
  if (key != QLatin1String(ACTION_CELL_PRINT) && !pin_gate_allows(key)) return;

  nav_.current_action = key;
  nav_.refresh_outcome_owed.clear();  // a refresh left behind tells nothing to another visit
  const auto title = nav_.full_titles.find(key);
  if (title != nav_.full_titles.end() && !title->second.isEmpty()) {
    frame_.title_label->setText(title->second);
  } else {
    const auto label = nav_.nav_titles.find(key);
    frame_.title_label->setText(label != nav_.nav_titles.end() ? label->second : key);
  }
  _begin_stage_loading(key);
  // The click's feedback and the veil paint first; the section's work starts a little later.
  call_later(this, kSectionWorkDelayMs, [key](MaterialDesignApp* w) { w->_do_nav_action(key); });
}

void MaterialDesignApp::hide_search_panel() {
  header_.search_stack->hide();
  // The pill counts what the search fields found: it goes with them.
  header_.search_status_label->hide();
}

void MaterialDesignApp::_do_nav_action(const QString& key) {
  if (nav_.current_action != key) return;  // another switch came in between
  header_.warehouse_filter_widget->setVisible(key == QLatin1String(ACTION_WAREHOUSE_BUYERS));

  if (is_table_section(key)) {
    clear_search_fields();
    header_.search_status_label->hide();
    // A click on a warehouse row opens its details, so copying by click is off there.
    pages_.table_view->set_copy_on_click(key != QLatin1String(ACTION_WAREHOUSE_BUYERS));
    _configure_advanced_search(key);
    switch_search_mode(1);
    refresh_data(false, false);
    return;
  }

  const Section* section = find_section(key);
  if (section == nullptr) return;
  _disconnect_worker();
  hide_search_panel();
  animate_stage_transition(section->stage);
  if (key == QLatin1String(ACTION_REVIEWS)) {
    // The reviews page's own load ends the veil.
    if (auto* reviews = qobject_cast<reviews::ReviewsPage*>(pages_.reviews_page)) {
      reviews->load_reviews([this, key] { _finish_stage_loading(key); }, false, this);
      return;
    }
  }
  // The statistics pages end the veil by load_finished (or at once when the shown result stands).
  if (load_data_page(key, false)) return;
  // The pages not built yet have nothing to load: the page on screen stands.
  _finish_stage_loading(key);
}

void MaterialDesignApp::_disconnect_worker() {
  table_.current_loading_action.clear();
  // This section's veil is its page's to end, not a table answer's.
  table_.veil_waits = false;
  // A table load that has not started is cancelled, and a request waiting behind it has no
  // section to load for; a load that runs goes on into the cache.
  if (cancel_queued_table_load()) table_.pending_table_request.reset();
}

void MaterialDesignApp::open_settings() {
  // Opens the settings controller's dialog directly: not a section, not behind the PIN; the
  // current section, its title and the navigation's selection stay.
  pages_.settings_page->open_dialog();
}

void MaterialDesignApp::_begin_stage_loading(const QString& key) {
  ui::MaterialLoadingOverlay* veil = overlays_.stage_loading_overlay;
  const bool continues = veil->isVisible() && nav_.loading_action == key;
  nav_.loading_action = key;
  if (is_table_section(key)) suspend_table_painting();
  if (continues) {
    veil->raise();
    return;
  }
  veil->_minimum_total_ms = key == QLatin1String(ACTION_CELL_PRINT) ? 500 : 420;
  _prepare_stage_reveal();
  veil->show_loading(false, true);
}

void MaterialDesignApp::_finish_stage_loading(const QString& key, int delay_ms) {
  const auto finish = [key](MaterialDesignApp* w) {
    // A late finish of an earlier section never ends a newer section's veil.
    if (w->nav_.loading_action == key && w->nav_.current_action == key)
      w->overlays_.stage_loading_overlay->hide_loading();
  };
  if (delay_ms <= 0) {
    finish(this);
  } else {
    call_later(this, delay_ms, finish);
  }
}

void MaterialDesignApp::animate_stage_transition(int index) {
  frame_.stage->setCurrentIndex(index);
  ui::MaterialLoadingOverlay* veil = overlays_.stage_loading_overlay;
  if (!veil->isVisible()) return;
  // A newly current page must never cover the veil.
  veil->raise();
  call_later(this, 0, [](MaterialDesignApp* w) {
    if (w->overlays_.stage_loading_overlay->isVisible()) w->overlays_.stage_loading_overlay->raise();
  });
}

void MaterialDesignApp::_prepare_stage_reveal() {
  if (QVariantAnimation* running = nav_.stage_reveal_animation) {
    running->stop();
    running->deleteLater();
  }
  nav_.stage_reveal_animation = nullptr;
  if (QLayout* layout = header_.search_stack->layout()) layout->activate();
  overlays_.content_reveal_overlay->clear();
  nav_.stage_reveal_requested = true;
}

void MaterialDesignApp::_restore_table_updates() {
  if (!is_table_section(nav_.current_action)) return;
  attach_table_model();
  // Sized now, under the veil: the reveal's snapshot, taken on the next turn, shows the final
  // widths instead of the view's defaults that a later sizing would replace under the cover.
  if (resume_table_painting()) size_columns_now();
}

void MaterialDesignApp::_start_stage_reveal() {
  if (!nav_.stage_reveal_requested) return;
  nav_.stage_reveal_requested = false;
  // Queued before the veil's own fade-out step, so the snapshot is taken first.
  call_later(this, 0, [](MaterialDesignApp* w) { w->_play_stage_reveal(); });
}

void MaterialDesignApp::_play_stage_reveal() {
  if (!frame_.content_area->isVisible()) {
    _ensure_stage_revealed();
    return;
  }
  if (QVariantAnimation* older = nav_.stage_reveal_animation) {
    older->stop();
    older->deleteLater();
  }
  ContentRevealOverlay* cover = overlays_.content_reveal_overlay;
  cover->prepare(frame_.content_area);
  QVariantAnimation* reveal =
      make_progress_animation(this, kRevealMs, QEasingCurve::OutCubic, [cover](qreal v) { cover->set_progress(v); });
  connect(reveal, &QVariantAnimation::finished, this, [this, reveal] { _finish_stage_reveal(reveal); });
  nav_.stage_reveal_animation = reveal;
  // The veil, fading out over the snapshot, stays above the cover.
  overlays_.stage_loading_overlay->raise();
  reveal->start();
}

void MaterialDesignApp::_finish_stage_reveal(QVariantAnimation* animation) {
  if (animation != nav_.stage_reveal_animation) return;  // a stale reveal
  nav_.stage_reveal_animation = nullptr;
  overlays_.content_reveal_overlay->clear();
  animation->deleteLater();
}

void MaterialDesignApp::_tell_section_shown() const {
  if (!shell_log().isInfoEnabled()) return;
  const Section* section = find_section(nav_.current_action);
  if (section == nullptr) return;
  const QString label = QString::fromUtf8(section->label);
  if (section->stage != kTableStage) {
    qCInfo(shell_log).noquote() << "section shown:" << label;
  } else if (table_view_.shown_section != nav_.current_action || pages_.table_view->model() == nullptr) {
    qCInfo(shell_log).noquote() << "section shown:" << label << "(no table)";
  } else if (table_view_.status_row_shown) {
    qCInfo(shell_log).noquote() << "section shown:" << label << "(status row)";
  } else {
    qCInfo(shell_log).noquote() << QStringLiteral("section shown: %1 (table of %2 rows)")
                                       .arg(label)
                                       .arg(pages_.table_view->model()->rowCount());
  }
}

void MaterialDesignApp::_ensure_stage_revealed() {
  const QVariantAnimation* running = nav_.stage_reveal_animation;
  if (running != nullptr && running->state() == QAbstractAnimation::Running) return;
  overlays_.content_reveal_overlay->clear();
}

}  // namespace velkano::shell
