// The client-code road of the main window: a click on a client ID veils the window, answers
// from the per-day cache or asks the maker's server on the global thread pool, prepares the QR
// pixmap and its card backdrop while the veil is up, builds the client-code dialog at the veil's
// ready_to_reveal and runs it on the turn after the veil is gone. Every field lives in the
// window's ClientCodeState and is touched on the interface thread only.
#include "app/config/config.h"
#include "app/runtime/page_task.h"
#include "app/shell/dialogs/client_code_dialog.h"
#include "app/shell/main_window.h"
#include "app/shell/timing.h"
#include "app/ui/widgets/loading/loading_overlay.h"

#include <QEvent>

#include <memory>

namespace velkano::shell {

namespace {

constexpr int kClientCodeRequestDelayMs = 17;
constexpr char kTaskFailedMessage[] = "Не удалось подготовить код";

// Tells the window when it has been hidden (to the tray, by the system), which the veil's
// episode would otherwise never learn.
class WindowHideWatch final : public QObject {
 public:
  WindowHideWatch(QWidget* window, std::weak_ptr<const bool> alive, std::function<void()> on_hidden)
      : QObject(window), window_(window), alive_(std::move(alive)), on_hidden_(std::move(on_hidden)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::Hide && !window_->isVisible() && !alive_.expired()) {
      on_hidden_();
    }
    return false;
  }

 private:
  QWidget* window_;
  std::weak_ptr<const bool> alive_;
  std::function<void()> on_hidden_;
};

QString error_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what()).trimmed();
  } catch (...) {
  }
  return {};
}

bool has_picture(const std::optional<background::ClientQrImage>& image) {
  if (!image) return false;
  if (const auto* bytes = std::get_if<QByteArray>(&*image)) return !bytes->isEmpty();
  return true;
}

}  // namespace

ClientCodeCacheKey MaterialDesignApp::_client_code_key(const QString& client_id) const {
  const QDate today = client_code_.today ? client_code_.today() : QDate::currentDate();
  return make_client_code_key(config::DB_URI(), client_id, today, _database_signature());
}

void MaterialDesignApp::_start_client_code_loading(const QString& client_id, const QString& phone) {
  if (client_code_.pending || client_code_.task) return;
  if (client_code_.hide_watch == nullptr) {
    client_code_.hide_watch = new WindowHideWatch(this, client_code_.alive, [this] { _abandon_client_code(); });
  }
  client_code_.requested = ClientCodeRequest{client_id, phone};
  const quint64 generation = ++client_code_.generation;
  PendingClientCode pending;
  pending.client_id = client_id;
  pending.phone = phone;
  pending.section = nav_.current_action;
  pending.generation = generation;
  client_code_.pending = std::move(pending);
  overlays_.client_code_loading_overlay->show_loading(true);

  if (const CachedClientCode* hit = client_code_.cache.find(_client_code_key(client_id))) {
    CachedClientCode code = *hit;
    call_later(this, 0, [code, generation](MaterialDesignApp* w) {
      if (!w->client_code_.pending || w->client_code_.pending->generation != generation) return;
      w->_client_code_loaded(code.code_text, code.message, code.image);
    });
    return;
  }
  call_later(this, kClientCodeRequestDelayMs, [generation](MaterialDesignApp* w) {
    if (w->client_code_.pending && w->client_code_.pending->generation == generation) w->_launch_client_code_worker();
  });
}

void MaterialDesignApp::_launch_client_code_worker() {
  if (!client_code_.pending || client_code_.task) return;
  const QString client_id = client_code_.pending->client_id;
  // The code generation reads the pickup point's id, always from the live RU Zadar file,
  // whatever file is active.
  const QString live_uri = config::get_db_uri(config::DB_PATH());
  ClientCodeSource source = client_code_.source;
  auto task = runtime::PageDataTask::create([client_id, live_uri, source] {
    return source ? source(client_id, live_uri) : background::compute_client_code_payload(client_id, live_uri);
  });
  const quint64 serial = ++client_code_.task_serial;
  client_code_.task = task;
  ++client_code_.requests;
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, serial](const std::any& result, const std::exception_ptr& error) {
            _client_code_request_ready(serial, result, error);
          });
  runtime::start_page_task(task);
}

void MaterialDesignApp::_client_code_request_ready(quint64 task_serial, const std::any& result,
                                                   const std::exception_ptr& error) {
  if (!client_code_.task || task_serial != client_code_.task_serial) return;
  client_code_.task.reset();
  _finish_client_code_result(result, error);
}

void MaterialDesignApp::_finish_client_code_result(const std::any& result, const std::exception_ptr& error) {
  QString code;
  QString message;
  std::optional<background::ClientQrImage> image;
  const auto* payload = error ? nullptr : runtime::task_result<background::ClientCodePayload>(result);
  if (payload != nullptr) {
    code = payload->code_text.value_or(QString());
    message = payload->message;
    image = payload->image;
  } else {
    message = error ? error_text(error) : QString();
    if (message.isEmpty()) message = QString::fromUtf8(kTaskFailedMessage);
  }
  // Stored under the state at the answer: a request that spans a write or midnight is kept for
  // the new state.
  if (client_code_.pending && !code.isEmpty() && has_picture(image)) {
    client_code_.cache.store(_client_code_key(client_code_.pending->client_id),
                             CachedClientCode{code, message, *image});
  }
  _client_code_loaded(code, message, image);
}

void MaterialDesignApp::_client_code_loaded(const QString& code_text, const QString& message,
                                            const std::optional<background::ClientQrImage>& image_data) {
  if (!client_code_.pending) return;
  QPixmap pixmap;
  if (!code_text.isEmpty() && has_picture(image_data)) {
    // Both while the veil still covers the window: the dialog then opens on an idle frame.
    pixmap = prepare_client_qr_pixmap(*image_data);
    prewarm_client_qr_card_backdrop(devicePixelRatioF());
  }
  PendingClientCode& pending = *client_code_.pending;
  pending.answered = true;
  pending.code_text = code_text;
  pending.message = message;
  pending.qr_pixmap = pixmap;
  ui::MaterialLoadingOverlay* overlay = overlays_.client_code_loading_overlay;
  disconnect(client_code_.reveal_connection);
  client_code_.reveal_connection = connect(overlay, &ui::MaterialLoadingOverlay::ready_to_reveal, this,
                                           &MaterialDesignApp::_prepare_client_code_dialog);
  overlay->hide_loading();
}

void MaterialDesignApp::_prepare_client_code_dialog() {
  disconnect(client_code_.reveal_connection);
  if (!client_code_.pending) return;
  const PendingClientCode pending = *client_code_.pending;
  client_code_.pending.reset();
  if (nav_.current_action != pending.section) return;
  client_code_.pending_dialog = new ClientCodeDialog(pending.client_id, pending.code_text, pending.message,
                                                     pending.qr_pixmap, overlays_.toast, this, pending.phone);
  disconnect(client_code_.hidden_connection);
  client_code_.hidden_connection = connect(overlays_.client_code_loading_overlay, &ui::MaterialLoadingOverlay::hidden,
                                           this, &MaterialDesignApp::_open_pending_client_code_dialog);
}

void MaterialDesignApp::_open_pending_client_code_dialog() {
  disconnect(client_code_.hidden_connection);
  QPointer<QDialog> dialog = client_code_.pending_dialog;
  client_code_.pending_dialog = nullptr;
  if (!dialog) return;
  call_later(this, 0, [dialog](MaterialDesignApp*) {
    if (!dialog) return;
    dialog->exec();
    if (dialog) dialog->deleteLater();
  });
}

void MaterialDesignApp::_abandon_client_code() {
  if (!client_code_.pending && !client_code_.task && !client_code_.pending_dialog) return;
  disconnect(client_code_.reveal_connection);
  disconnect(client_code_.hidden_connection);
  overlays_.client_code_loading_overlay->stop_immediately();
  client_code_.pending.reset();
  client_code_.task.reset();  // its answer, when it comes, is no longer the current one
  if (client_code_.pending_dialog) client_code_.pending_dialog->deleteLater();
  client_code_.pending_dialog = nullptr;
}

}  // namespace velkano::shell
