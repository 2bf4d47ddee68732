#pragma once

#include "app/ui/dialogs/base.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

class QScrollArea;

namespace velkano::shell {

// Builds the cards of a detail dialog a few at a time between animation frames, while the dialog
// still shows its loading indicator, and asks for the reveal once the last card exists.
//
// The dialog owns one builder and prepares it in its constructor (also for no items): the builder
// reserves the list's full height just before the layout's trailing stretch and switches the
// layout off, so inserting a card lays nothing out; it builds nothing and starts no timer until the
// dialog's deferred content starts. Each 16 ms step builds at most 3 cards and takes no new one
// once 4 ms have passed (the first card of a step is always built). The step that finds no item
// left finishes: the reserve goes, the layout is switched back on and laid out once, and 30 ms
// later the dialog's reveal_loaded_content() is called. A close cancels everything at once.
//
// The dialog's card is hidden while the cards are built, and a hidden scroll area places its
// content only when it is shown: left alone, the list would be laid out at Qt's default width when
// the building ends, and twice more at the reveal (without, then beside the scroll bar), every
// card with every word-wrapped line each time, all in one frame. So the first step first lets the
// card's layout and the scroll area place the list (holding only the reserve, whose height decides
// the bar), and each card is polished and laid out at that final width right after it is inserted,
// inside its own step's budget; the end's single pass and the reveal then find every size in place.
//
// The layout and the reserve are watched: one that is destroyed under the builder cancels the
// building, and a card made in that step is deleted unused. A card factory that throws is
// reported as an uncaught error and its item is skipped.
// Thread rule: interface thread only.
class IncrementalCardDialogMixin final {
 public:
  using Clock = std::function<std::chrono::nanoseconds()>;
  using IndexedFactory = std::function<QWidget*(std::size_t index)>;

  static constexpr int kCardsPerStep = 3;
  static constexpr std::chrono::milliseconds kStepBudget{4};
  static constexpr int kFrameIntervalMs = 16;
  static constexpr int kRevealDelayMs = 30;

  // `clock` measures a step's budget (the steady clock when empty).
  explicit IncrementalCardDialogMixin(ui::AnimatedDialog& dialog, Clock clock = {});
  ~IncrementalCardDialogMixin();
  Q_DISABLE_COPY_MOVE(IncrementalCardDialogMixin)

  // Records the building of `count` cards made by `card_factory` (item index) and `card_height`
  // px each, into `layout`, which must end with its stretch.
  void _prepare_deferred_cards(QVBoxLayout* layout, std::size_t count, IndexedFactory card_factory, int card_height);
  // The same over a copy of `items`.
  template <typename Item>
  void _prepare_deferred_cards(QVBoxLayout* layout, std::vector<Item> items,
                               std::function<QWidget*(const Item&)> card_factory, int card_height) {
    auto shared = std::make_shared<const std::vector<Item>>(std::move(items));
    const std::size_t count = shared->size();
    _prepare_deferred_cards(
        layout, count,
        [shared, factory = std::move(card_factory)](std::size_t index) { return factory((*shared)[index]); },
        card_height);
  }

  // The dialog's deferred-content hook: one step at once, then a step every 16 ms.
  void _start_deferred_content();
  // Every kind of close: the building stops for good (no further card, no reveal); once the
  // cards are all built, only the pending reveal is dropped.
  void _cancel_deferred_cards();
  void _append_deferred_card();
  void _finish_deferred_cards();

  // State, for the dialog's and the tests' eyes.
  bool prepared() const { return prepared_; }
  bool finished() const { return finished_; }
  bool cancelled() const { return cancelled_; }
  int steps_run() const { return steps_run_; }
  int cards_built() const { return cards_built_; }
  std::size_t pending_items() const { return count_ - next_; }
  int step_height() const { return step_; }
  // The width each card is laid out at as it is built (-1 before the first step, or with no list).
  int card_width() const { return card_width_; }
  QWidget* reserve() const { return reserve_; }
  QTimer* frame_timer() const { return frame_timer_; }
  QTimer* reveal_timer() const { return reveal_timer_; }

 private:
  bool stopped() const;
  // Gives the hidden list its final geometry before the first card; sets card_width_.
  void settle_list_geometry();
  // Polishes a card just inserted into the list and lays it out at card_width_.
  void lay_out_card(QWidget* card) const;

  ui::AnimatedDialog& dialog_;
  Clock clock_;
  QPointer<QVBoxLayout> layout_;
  QPointer<QWidget> reserve_;
  QPointer<QTimer> frame_timer_;
  QPointer<QTimer> reveal_timer_;
  IndexedFactory factory_;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  int step_ = 0;
  int card_width_ = -1;
  bool layout_was_enabled_ = true;
  bool prepared_ = false;
  bool finished_ = false;
  bool cancelled_ = false;
  int steps_run_ = 0;
  int cards_built_ = 0;
};

// A card dialog whose cards the builder makes: it opens behind the loading indicator and hands
// the frame's deferred-content and cancel hooks to its builder.
class IncrementalCardDialog : public ui::AnimatedDialog {
  Q_OBJECT
 public:
  IncrementalCardDialog(const QString& title, int target_w, int target_h, QWidget* parent,
                        IncrementalCardDialogMixin::Clock clock = {});
  Q_DISABLE_COPY_MOVE(IncrementalCardDialog)

  IncrementalCardDialogMixin& card_builder() { return builder_; }
  const IncrementalCardDialogMixin& card_builder() const { return builder_; }
  int minimum_loading_ms() const { return _minimum_loading_ms; }

 protected:
  bool has_deferred_content() const override { return true; }
  void _start_deferred_content() override { builder_._start_deferred_content(); }
  void _cancel_deferred_cards() override { builder_._cancel_deferred_cards(); }

 private:
  IncrementalCardDialogMixin builder_;
};

// The one look of the detail dialogs' lists for the current theme: the scroll area, its content
// widget (selected by object name) and the vertical bar; replaces any style the area had.
void _apply_details_scroll_style(QScrollArea* scroll, const QString& content_object_name);

}  // namespace velkano::shell
