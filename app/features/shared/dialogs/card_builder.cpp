/*
 * Spreads the creation of a dialog's cards over timer steps, so that a long list does not block
 * the interface. Preparing puts a tall placeholder in the list and switches its layout off;
 * starting fixes the list's width and runs the first step; each step then inserts cards just above
 * the placeholder until the items run out. Finishing and cancelling both stop the frame timer, but
 * only finishing starts the reveal timer. The rest is a dialog class that holds such a builder,
 * and a theme style for the lists' scroll areas.
 */
#include "app/features/shared/dialogs/card_builder.h"

#include "app/config/config.h"
#include "app/services/crash_handler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velkano::shell {

IncrementalCardDialogMixin::IncrementalCardDialogMixin(ui::AnimatedDialog& dialog, Clock clock)
    : dialog_(dialog), clock_(std::move(clock)) {
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
  }
}

IncrementalCardDialogMixin::~IncrementalCardDialogMixin() {
  // The timers are the dialog's children and outlive this member by a moment: they must not
  // fire into it.
  if (frame_timer_) frame_timer_->stop();
  if (reveal_timer_) reveal_timer_->stop();
}

void IncrementalCardDialogMixin::_prepare_deferred_cards(QVBoxLayout* layout, std::size_t count,
                                                         IndexedFactory card_factory, int card_height) {
  layout_ = layout;
  factory_ = std::move(card_factory);
  count_ = count;
  next_ = 0;
  // One slot is a card plus the gap after it: 96 px cards with a spacing of 10 give 106, so 20
  // items reserve 2120 px.
  step_ = card_height + std::max(0, layout != nullptr ? layout->spacing() : 0);
  finished_ = false;
  cancelled_ = false;
  prepared_ = true;

  if (layout != nullptr) {
    reserve_ = new QWidget(layout->parentWidget());
    reserve_->setObjectName(QStringLiteral("deferred_cards_reserve"));
    // The product is taken in size_t and capped at Qt's largest widget size before the cast, so a
    // huge count cannot overflow the int.
    reserve_->setFixedHeight(
        static_cast<int>(std::min<std::size_t>(count * static_cast<std::size_t>(step_), QWIDGETSIZE_MAX)));
    // The stretch is the last item, so count() - 1 places the reserve directly before it; the max
    // covers an empty layout.
    layout->insertWidget(std::max(0, layout->count() - 1), reserve_);
    layout_was_enabled_ = layout->isEnabled();
    layout->setEnabled(false);
  }

  frame_timer_ = new QTimer(&dialog_);
  frame_timer_->setTimerType(Qt::PreciseTimer);
  frame_timer_->setInterval(kFrameIntervalMs);
  // The dialog is only the context object here: the lambda uses the builder itself, which is why
  // the destructor has to stop both timers.
  QObject::connect(frame_timer_, &QTimer::timeout, &dialog_, [this] { _append_deferred_card(); });
  reveal_timer_ = new QTimer(&dialog_);
  reveal_timer_->setSingleShot(true);
  reveal_timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(reveal_timer_, &QTimer::timeout, &dialog_, [this] { dialog_.reveal_loaded_content(); });
}

bool IncrementalCardDialogMixin::stopped() const { return finished_ || cancelled_ || dialog_.is_closing(); }

void IncrementalCardDialogMixin::_start_deferred_content() {
  if (stopped()) return;
  settle_list_geometry();
  _append_deferred_card();
  // The first step may already have finished, as it does with no items, and then the timer must
  // not start.
  if (!stopped() && frame_timer_) frame_timer_->start();
}

void IncrementalCardDialogMixin::_append_deferred_card() {
  if (stopped()) return;
  if (!layout_ || !reserve_ || !factory_) {
    _cancel_deferred_cards();
    return;
  }
  ++steps_run_;
  const std::chrono::nanoseconds started = clock_();
  int built = 0;
  bool exhausted = false;
  // A step that fills its quota leaves before it can notice the end. Within the budget, 7 items go
  // 3, 3, 1 and the third step also finishes; 6 items go 3, 3 and need a third step that builds
  // nothing and finishes.
  while (built < kCardsPerStep && clock_() - started < kStepBudget) {
    if (next_ >= count_) {
      exhausted = true;
      break;
    }
    // The index moves on before the factory runs, so an item that throws is not tried again.
    const std::size_t index = next_++;
    QWidget* card = nullptr;
    try {
      card = factory_(index);
    } catch (...) {
      crash::report_uncaught_exception(std::current_exception(), "detail card");
      // A failed item does not count towards the step's cards; only the time budget limits how
      // many can fail in one step.
      continue;
    }
    // The factory is outside code that may have closed the dialog or destroyed the list, so the
    // state is checked again before the card is inserted.
    if (cancelled_ || dialog_.is_closing() || !layout_ || !reserve_) {
      if (card != nullptr) card->deleteLater();
      _cancel_deferred_cards();
      return;
    }
    // Looked up for each card, because every insertion moves the reserve down by one; a negative
    // index means it has left the layout.
    const int at = layout_->indexOf(reserve_.data());
    if (at < 0) {
      if (card != nullptr) card->deleteLater();
      _cancel_deferred_cards();
      return;
    }
    if (card == nullptr) continue;
    layout_->insertWidget(at, card);
    lay_out_card(card);
    ++built;
    ++cards_built_;
  }
  if (stopped() || !reserve_) return;
  if (exhausted) _finish_deferred_cards();
}

void IncrementalCardDialogMixin::settle_list_geometry() {
  card_width_ = -1;
  if (!layout_ || !reserve_) return;
  QWidget* content = layout_->parentWidget();
  if (content == nullptr) return;
  if (QWidget* card = dialog_.container(); card != nullptr && card->layout() != nullptr) card->layout()->activate();
  // QScrollArea makes its content a child of the viewport, so the area itself is two parents up.
  QWidget* viewport = content->parentWidget();
  auto* area = qobject_cast<QScrollArea*>(viewport != nullptr ? viewport->parentWidget() : nullptr);
  if (area != nullptr && area->widget() == content) {
    // The scroll area's own placement, asked for as a layout change would ask for it: the first
    // pass sets the bar's range for the reserved height (the bar shows or hides), the next places
    // the content in the viewport that the bar leaves.
    for (int pass = 0; pass < 3; ++pass) {
      const QSize before = content->size();
      QEvent request(QEvent::LayoutRequest);
      QCoreApplication::sendEvent(area, &request);
      // The first pass may change only the bar's range and leave the size alone, so an unchanged
      // size counts as settled from the second pass on.
      if (pass > 0 && content->size() == before) break;
    }
  }
  const QMargins margins = layout_->contentsMargins();
  card_width_ = content->width() - margins.left() - margins.right();
}

void IncrementalCardDialogMixin::lay_out_card(QWidget* card) const {
  // Polished first: the style sheets above the card give its labels their fonts.
  card->ensurePolished();
  if (card_width_ <= 0) return;
  // Word-wrapped text gets taller as the width shrinks, so such a card is asked for its height at
  // the final width and not for its size hint.
  const int height = card->hasHeightForWidth() ? card->heightForWidth(card_width_) : card->sizeHint().height();
  card->resize(card_width_, height);
  if (QLayout* own = card->layout()) own->activate();
}

void IncrementalCardDialogMixin::_finish_deferred_cards() {
  if (finished_) return;
  finished_ = true;
  if (frame_timer_) frame_timer_->stop();
  if (reserve_) {
    reserve_->hide();
    // deleteLater() acts only back in the event loop, so the reserve is taken out now, before the
    // layout is switched on and measures the list.
    if (layout_) layout_->removeWidget(reserve_.data());
    reserve_->deleteLater();
  }
  if (layout_) {
    layout_->setEnabled(layout_was_enabled_);
    layout_->activate();
  }
  if (QWidget* card = dialog_.container(); card != nullptr && card->layout() != nullptr) card->layout()->activate();
  if (!dialog_.is_closing() && reveal_timer_) reveal_timer_->start(kRevealDelayMs);
}

void IncrementalCardDialogMixin::_cancel_deferred_cards() {
  if (cancelled_) return;
  // This path leaves cancelled_ false, whereas a real cancel below sets finished_ as well;
  // finished() alone therefore does not prove that the cards were built.
  if (finished_) {
    // Built already: a close only drops the pending reveal.
    if (reveal_timer_) reveal_timer_->stop();
    return;
  }
  cancelled_ = true;
  finished_ = true;
  if (frame_timer_) frame_timer_->stop();
  if (reveal_timer_) reveal_timer_->stop();
  // Dropping the factory releases what it captured, such as the shared copy of the items, and
  // moving next_ to the end makes pending_items() zero.
  factory_ = {};
  next_ = count_;
  layout_ = nullptr;
  if (reserve_) {
    reserve_->hide();
    reserve_->deleteLater();
  }
}

IncrementalCardDialog::IncrementalCardDialog(const QString& title, int target_w, int target_h, QWidget* parent,
                                             IncrementalCardDialogMixin::Clock clock)
    : ui::AnimatedDialog(title, target_w, target_h, parent), builder_(*this, std::move(clock)) {}

void _apply_details_scroll_style(QScrollArea* scroll, const QString& content_object_name) {
  if (scroll == nullptr) return;
  const bool dark = config::CURRENT_THEME() == QLatin1String("dark");
  const QString bg = dark ? QStringLiteral("#18181B") : QStringLiteral("#FFFFFF");
  const QString handle = dark ? QStringLiteral("#3A3A3D") : QStringLiteral("#C6C8D0");
  const QString hover = dark ? QStringLiteral("#4E4E52") : QStringLiteral("#AEB1BA");
  scroll->setFrameShape(QFrame::NoFrame);
  // The content is matched by object name, so this background rule does not spread to the cards
  // inside it.
  scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; background: %1; }\n"
                                       "QWidget#%2 { background: %1; }")
                            .arg(bg, content_object_name));
  scroll->verticalScrollBar()->setStyleSheet(
      QStringLiteral("QScrollBar:vertical { width: 8px; border: none; margin: 0px; background: %1; }\n"
                     "QScrollBar::groove:vertical { background: %1; }\n"
                     "QScrollBar::handle:vertical { background: %2; border: none; border-radius: 4px;"
                     " min-height: 36px; margin: 2px 1px 2px 1px; }\n"
                     "QScrollBar::handle:vertical:hover { background: %3; }\n"
                     "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: none;"
                     " background: none; }\n"
                     "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: %1; }")
          .arg(bg, handle, hover));
}

}  // namespace velkano::shell
