// The reviews page's load: the session check, the request and shaping off the interface thread,
// the generation check, the mapping of every failure, the table and the details.
#include "app/features/reviews/reviews_page.h"

#include "app/data/reviews/reviews_model.h"
#include "app/features/reviews/review_details_dialog.h"
#include "app/features/shared/page_host.h"
#include "app/integrations/reviews/reviews_api.h"
#include "app/integrations/reviews/wb_session.h"
#include "app/ui/widgets/views/table_view.h"
#include "app/ui/window_hooks.h"

#include <QHeaderView>
#include <QLabel>
#include <QTimer>

namespace velkano::reviews {

// Runs one load at a time and lets the callers share it. Each callback is queued first, so it is
// called however the load ends: at once without a session or a free task slot, or later from
// on_reviews_loaded().
void ReviewsPage::load_reviews(std::function<void()> on_complete, bool show_internal_loader, QObject* context) {
  Q_UNUSED(show_internal_loader);
  // The flag remembers whether a context was given at all. Without it, a context destroyed in the
  // meantime would look the same as none given.
  if (on_complete) review_load_waiters_.push_back(Waiter{std::move(on_complete), context, context != nullptr});
  if (reviews_loading_) return;  // the running load calls this callback too
  // The stored session is compared before the token is read below, so the request is made with the
  // session now in force.
  if (!sync_authorization_session()) {
    show_auth();
    _finish_review_load_waiters(LoadOutcome::NotLoaded);
    return;
  }
  reviews_loading_ = true;
  // The token and the generation are copied as they stand at the start. on_reviews_loaded()
  // compares them with the members to tell whether the answer still belongs to the current
  // session.
  const QString session_id = access_token_;
  const int generation = session_generation_;
  _set_busy(true);
  const bool started =
      _run([api = api_, session_id]() -> std::any { return _prepare_feedback_payload(api->get_feedbacks(session_id)); },
           [this, generation, session_id](const std::any& result, const std::exception_ptr& error) {
             on_reviews_loaded(result, error, generation, session_id);
           });
  if (!started) {
    // A send or confirm runs: this load ends at once and the page stays where it is.
    _set_busy(false);
    // The flag has to fall here because no completion will come for a task that did not start.
    // Left set, it would make every later load return early and wait for nothing.
    reviews_loading_ = false;
    _finish_review_load_waiters(LoadOutcome::NotLoaded);
  }
}

void ReviewsPage::on_reviews_loaded(const std::any& result, const std::exception_ptr& error, int generation,
                                    const QString& session_id) {
  _set_busy(false);
  // The token alone would miss a switch away and back. If the session goes from A to B and back to
  // A, the token is equal again, but the generation has moved from 3 to 5, so the old answer is
  // still dropped.
  if (generation != session_generation_ || session_id != access_token_) {
    // The session was replaced while the list was asked for: the report belongs to the previous
    // employee. The waiters stay for the load with the new session.
    reviews_loading_ = false;
    // The new load starts from the event loop after this completion has returned. With the page as
    // the timer's context, nothing runs if the page is destroyed first.
    QTimer::singleShot(0, this, [this] { load_reviews(); });
    return;
  }
  if (error) {
    try {
      // The stored exception is thrown again so that the handlers below can sort it by type, from
      // the most specific to the catch-all. Whatever the type, the operator gets a message and the
      // waiters are released.
      std::rethrow_exception(error);
    } catch (const WBReviewsApiError& failure) {
      // Tested before the status, because only an expired session costs the employee the sign-in.
      // A 401 without that mark keeps the stored session and merely offers another try.
      if (failure.session_expired()) {
        // The stored session and the member are cleared together. If the stored one stayed, the
        // next sync_authorization_session() would read it back and treat the employee as signed
        // in.
        clear_wb_session();
        access_token_.clear();
        show_auth();
        reviews_loading_ = false;
        // The waiters first, so the window's veil is gone while the alert is shown.
        _finish_review_load_waiters(LoadOutcome::Failed);
        alert(QStringLiteral("Доступ завершён"),
              QStringLiteral("Сессия Wildberries завершена. Подтвердите номер ещё раз."));
        // Leaves from inside the handler and skips the common ending below, so this branch has
        // already cleared the flag and called the waiters itself.
        return;
      }
      if (failure.status() == 401) {
        show_empty(QStringLiteral("Не удалось обновить сессию"),
                   QStringLiteral("Авторизация сотрудника сохранена. Повторите загрузку через кнопку «Обновить»."));
      } else {
        // A message that says nothing is replaced by the hint. The text "Сервер вернул" with
        // spaces around it is trimmed, lowered and matched, so the hint appears; "Сервер вернул
        // 500" does not match and is shown as it came.
        const QString message = failure.message().trimmed();
        const QString folded = message.toLower();
        const bool unexplained = message.isEmpty() || folded == QStringLiteral("сервер вернул") ||
                                 folded == QStringLiteral("ошибка сервера") || folded == QLatin1String("server error");
        show_empty(QStringLiteral("Не удалось загрузить отзывы"),
                   unexplained ? QString::fromUtf8(UNEXPLAINED_REFUSAL_HINT) : message);
      }
    } catch (const std::exception& failure) {
      const QString message = QString::fromUtf8(failure.what()).trimmed();
      show_empty(QStringLiteral("Не удалось загрузить отзывы"),
                 message.isEmpty() ? QString::fromUtf8(UNEXPLAINED_REFUSAL_HINT) : message);
    } catch (...) {
      show_empty(QStringLiteral("Не удалось загрузить отзывы"), QString::fromUtf8(UNEXPLAINED_REFUSAL_HINT));
    }
    // The flag falls before the waiters are called, so a callback that asks for another load
    // starts one instead of joining the load that is just ending.
    reviews_loading_ = false;
    _finish_review_load_waiters(LoadOutcome::Failed);
    return;
  }
  const ReviewsPayload* payload = std::any_cast<ReviewsPayload>(&result);
  _render_feedback_payload(payload != nullptr ? *payload : ReviewsPayload{});
  reviews_loading_ = false;
  // The waiters come last, when the table or the empty page is already in place for them to read.
  _finish_review_load_waiters(LoadOutcome::Loaded);
}

// The outcome is recorded first, so the callbacks can look it up. The list is swapped out before
// the calls: a callback may queue a new waiter, and that one belongs to the next load and must not
// disturb this loop.
void ReviewsPage::_finish_review_load_waiters(LoadOutcome outcome) {
  last_load_outcome_ = outcome;
  std::vector<Waiter> waiters;
  waiters.swap(review_load_waiters_);
  for (Waiter& waiter : waiters) {
    // A waiter whose context has been destroyed is skipped, since its callback may refer to that
    // object. One queued without a context is called regardless.
    if (waiter.has_context && !waiter.context) continue;
    if (waiter.callback) waiter.callback();
  }
}

// The stored session decides, and the member follows it. A difference in either direction counts
// as a change: it raises the generation, which makes a running load's answer stale, and drops a
// code challenge begun under the earlier session. The result tells whether there is a token to
// load with.
bool ReviewsPage::sync_authorization_session() {
  const QString stored = load_wb_session().access_token;
  if (stored != access_token_) {
    access_token_ = stored;
    ++session_generation_;
    temporary_token_.clear();
  }
  return !access_token_.isEmpty();
}

// Returns whether a load was running at the moment of the switch. That load is not stopped; if the
// token changed, its answer is dropped by the generation check and a new load follows. The table
// is emptied at once so that the previous account's reviews do not stay on view.
bool ReviewsPage::reset_after_account_switch() {
  const bool was_loading = reviews_loading_;
  sync_authorization_session();
  temporary_token_.clear();
  _clear_review_cards();
  return was_loading;
}

void ReviewsPage::show_empty(const QString& title, const QString& text) {
  empty_title_->setText(title);
  empty_text_->setText(text);
  set_page(EmptyPage);
}

void ReviewsPage::_render_feedback_payload(const ReviewsPayload& payload) {
  // The rows are copied because the payload is const while the model takes them over by move. The
  // payload therefore still has its rows for the test below.
  data::HighSpeedTableModel::Rows rows = payload.rows;
  review_model_->update_payload(std::move(rows), review_headers(), {}, true);
  // The header's arrow and the model's order are set to the same column and direction, so the
  // arrow matches what the rows show.
  reviews_table_->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
  review_model_->sort(0, Qt::DescendingOrder);
  if (!payload.rows.empty()) {
    set_page(TablePage);
  } else {
    show_empty(QStringLiteral("Негативных отзывов за 48 часов нет"),
               QStringLiteral("Для закреплённого ПВЗ WB не передал оценок 1–2 звезды за этот период"));
  }
}

// The rows go but the headers stay, and the current page is not changed.
void ReviewsPage::_clear_review_cards() {
  review_model_->update_payload(data::HighSpeedTableModel::Rows{}, review_headers());
}

void ReviewsPage::_open_review_from_index(const QModelIndex& index) {
  if (!index.isValid()) return;
  // The record is read from one fixed column, so a click on any cell of the row opens the same
  // review. A cell that holds another type gives null here, and the click is ignored.
  const data::FeedbackRecord* record =
      std::get_if<data::FeedbackRecord>(&review_model_->get_full_text(index.row(), FEEDBACK_COLUMN));
  if (record == nullptr || !record->json || !record->json->is_object()) return;
  _show_review_details(*record->json);
}

// Queues the details with the window's host; a window that does not offer one ignores the click.
// The title and sections are built now and captured by value, since the record is only borrowed
// and the dialog may be created later.
void ReviewsPage::_show_review_details(const Json& feedback) {
  auto* host = ui::window_hook<pages::DetailsDialogHost>(window_.data());
  if (host == nullptr) return;
  const QString title = review_details_title(feedback);
  // The sections are built at the click; the queue opens one detail dialog at a time.
  std::vector<ReviewSection> sections = _review_detail_sections(feedback);
  // The window can close while the request waits in the queue. The host is therefore looked up
  // again when the dialog's turn comes, and null is returned if it is gone.
  QPointer<QWidget> guard(window_);
  host->_queue_details_dialog([guard, title, sections = std::move(sections)]() -> ui::AnimatedDialog* {
    auto* window = ui::window_hook<pages::DetailsDialogHost>(guard.data());
    if (window == nullptr) return nullptr;
    return new ReviewDetailsDialog(title, sections, window->toast(), guard.data());
  });
}

}  // namespace velkano::reviews
