/*
 * Turns digits typed into three panels into label code images that can be copied or printed. An
 * edit starts the panel's timer, _generate_action() checks the text, and
 * _request_label_generation() answers from image_cache_ or queues a call to options_.generate; a
 * second task then scales the preview and _apply_generated_label() shows it. Each panel runs one
 * call at a time with at most one waiting, and its latest_key decides whether a late answer may
 * still be shown. The panels share one print job, print_task_, and shutdown() ends all work for
 * good.
 */
#include "app/features/printing/qr_generator_page.h"

#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/config/config.h"
#include "app/features/printing/print_loader.h"
#include "app/runtime/page_task.h"
#include "app/runtime/rgb_image.h"
#include "app/integrations/backend/backend_error.h"
#include "app/services/isolated_print.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/menus/outlined_field.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QClipboard>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velkano::printing {

namespace {

constexpr char MSG_GENERATING[] = "Генерирую…";
constexpr char MSG_CODE_FAILED[] = "Не удалось подготовить код";
constexpr char MSG_IMAGE_FAILED[] = "Не удалось подготовить изображение";
constexpr char MSG_PRINT_FAILED[] = "Не удалось отправить задание на печать";

// A preview's outcome: the full-size RGB code image and its scaled preview.
struct PreviewResult {
  QImage rgb;
  QImage scaled;
};

// Rethrows to sort the error by type; `error` must not be null, as rethrowing a null pointer is
// undefined. Something that is not a std::exception leaves the text empty and gets the general
// message.
QString failure_text(const std::exception_ptr& error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const backend::BackendApiError& failure) {
    text = failure.message();
  } catch (const backend::CodeImageError& failure) {
    text = failure.message();
  } catch (const std::exception& failure) {
    text = QString::fromUtf8(failure.what());
  } catch (...) {
  }
  text = text.trimmed();
  return text.isEmpty() ? QString::fromUtf8(MSG_CODE_FAILED) : text;
}

// Accepts ASCII digits only, where QChar::isDigit() would take digits of other scripts too. Empty
// text passes, so the caller tests for it first.
bool only_digits(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

}  // namespace

// Used both inside the preview task and on the interface thread, so it works on QImage alone and
// touches no widget or QPixmap. Returns a null image when the conversion fails.
QImage label_preview_image(const QImage& rgb, QSize target, std::optional<QSize> canvas, bool fill) {
  QImage source = rgb;
  if (canvas) {
    // On a 400 x 550 canvas the side is 400 - 80 = 320 and the code lands at (40, 115). Fast
    // scaling keeps the edges of the code hard instead of blurring them to grey.
    const int side = std::max(1, std::min(canvas->width(), canvas->height()) - 80);
    QImage board(*canvas, QImage::Format_RGB888);
    board.fill(Qt::white);
    const QImage code = rgb.scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QPainter painter(&board);
    painter.drawImage(QPoint((canvas->width() - side) / 2, (canvas->height() - side) / 2), code);
    painter.end();
    source = board;
  }
  const QImage converted = runtime::rgb_image_to_qimage(source);
  if (converted.isNull()) return {};
  // Without `fill` the bounds are a square of the target's width: a 400 x 550 board for a 192 x
  // 251 target is fitted into 192 x 192 and comes out 139 x 192.
  const QSize bounds(std::max(1, target.width()), fill ? std::max(1, target.height()) : std::max(1, target.width()));
  return converted.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Returns the box and the label inside it, which is 28 smaller each way. A page 1280 wide gives a
// card of 400, a box of 220 x 279 and a label of 192 x 251; at 600 the lower limits apply and give
// 150 x 190 and 122 x 162. From a width of 884 on the box stays at its largest.
std::pair<QSize, QSize> qr_box_sizes(int page_width) {
  const int card = std::max((page_width - 80) / 3, 190);
  const int box_w = std::clamp(card - 48, 150, 220);
  const int box_h = static_cast<int>(box_w * 1.27);
  return {QSize(box_w, box_h), QSize(std::max(122, box_w - 28), std::max(150, box_h - 28))};
}

QrGeneratorPage::QrGeneratorPage(QWidget* main_window, Options options)
    : QWidget(main_window), main_window_(main_window), options_(std::move(options)) {
  setObjectName(QStringLiteral("qr_generator_page"));
  setAttribute(Qt::WA_StyledBackground, true);
  setFocusPolicy(Qt::ClickFocus);
  // Both callbacks get a default here, so later code calls them without testing for empty ones.
  if (!options_.generate) {
    options_.generate = [](const QString& kind, const QString& value) {
      return backend::generate_remote_label_rgb_payload(kind, value);
    };
  }
  if (!options_.today) options_.today = [] { return QDate::currentDate(); };
  // resizeEvent() uses loader_ without a check, so it has to exist from the constructor on.
  loader_ = new PrintLoader(this, main_window);
  // build() comes first: update_style() reads the object names it sets, and the resize works on
  // the widgets it makes.
  build();
  update_style();
  _resize_qr_boxes();
}

QrGeneratorPage::~QrGeneratorPage() { shutdown(); }

void QrGeneratorPage::build() {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(24, 24, 24, 24);
  row->setSpacing(16);
  // cache_key() indexes panels_ by the numeric value of Kind, so this order must match the enum.
  // The name is also what options_.generate receives as its kind.
  panels_[0].kind = Kind::shk;
  panels_[0].name = QStringLiteral("shk");
  panels_[1].kind = Kind::bt;
  panels_[1].name = QStringLiteral("bt");
  panels_[2].kind = Kind::client;
  panels_[2].name = QStringLiteral("client");
  panels_[2].fill_preview = false;
  panels_[2].preview_canvas = QSize(400, 550);
  build_panel(panels_[0], QStringLiteral("qr_shk"), QStringLiteral("ШК товара"), QStringLiteral("Введите числовой ШК"),
              11, 45);
  build_panel(panels_[1], QStringLiteral("qr_bt"), QStringLiteral("Возврат"), QStringLiteral("Введите цифры для TRBX"),
              11, 45);
  build_panel(panels_[2], QStringLiteral("qr_client"), QStringLiteral("Код клиента"),
              QStringLiteral("Введите ID клиента"), 20, 70);
  for (Panel& p : panels_) row->addWidget(p.panel, 1);
}

// p.kind must be set before the call, because the connections below capture it. `id` prefixes the
// object names that update_style() builds its selectors from; `delay_ms` is the pause after the
// last edit before a code is requested.
void QrGeneratorPage::build_panel(Panel& p, const QString& id, const QString& title, const QString& hint,
                                  int max_length, int delay_ms) {
  p.panel = new QFrame(this);
  p.panel->setObjectName(id + QStringLiteral("_panel"));
  auto* column = new QVBoxLayout(p.panel);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(0);

  p.title = new ui::PlainLabel(title, p.panel);
  p.title->setObjectName(id + QStringLiteral("_title"));
  p.title->setAlignment(Qt::AlignCenter);
  p.title->setFont(ui::roboto_points(18, QFont::Bold));
  column->addWidget(p.title);
  column->addSpacing(16);

  p.input = new ui::OutlinedSearchLineEdit(hint, p.panel);
  p.input->setMaxLength(max_length);
  // Holds back other characters while the user edits. Text set from code is not held to the
  // validator, so _generate_action() checks the digits again.
  p.input->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), p.input));
  column->addWidget(p.input);
  column->addSpacing(10);

  p.qr_container = new QFrame(p.panel);
  p.qr_container->setObjectName(id + QStringLiteral("_qr_box"));
  // A starting size only; _resize_qr_boxes() replaces this one and the label's at the end of the
  // constructor.
  p.qr_container->setFixedSize(220, 280);
  auto* box = new QVBoxLayout(p.qr_container);
  box->setContentsMargins(14, 14, 14, 14);
  p.qr_label = new ui::PlainLabel(p.qr_container);
  p.qr_label->setObjectName(id + QStringLiteral("_qr_label"));
  p.qr_label->setAlignment(Qt::AlignCenter);
  p.qr_label->setFixedSize(192, 252);
  box->addWidget(p.qr_label, 0, Qt::AlignCenter);
  // An empty box is made transparent rather than hidden, so it keeps its place in the column and
  // the input above does not move.
  p.opacity = new QGraphicsOpacityEffect(p.qr_container);
  p.opacity->setOpacity(0.0);
  p.qr_container->setGraphicsEffect(p.opacity);
  p.fade = new QPropertyAnimation(p.opacity, "opacity", p.qr_container);
  p.fade->setDuration(kFadeMs);
  p.fade->setEasingCurve(QEasingCurve::OutCubic);
  column->addWidget(p.qr_container, 0, Qt::AlignHCenter);
  column->addSpacing(8);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(10);
  p.print_btn = new ui::RippleButton(QStringLiteral("Печатать"), p.panel);
  p.print_btn->setObjectName(QStringLiteral("qr_print_button"));
  p.copy_btn = new ui::RippleButton(QStringLiteral("Скопировать"), p.panel);
  p.copy_btn->setObjectName(QStringLiteral("qr_copy_button"));
  for (ui::RippleButton* button : {p.print_btn, p.copy_btn}) {
    button->setFixedHeight(44);
    button->hide();
    buttons->addWidget(button, 1);
  }
  column->addLayout(buttons);
  column->addSpacing(8);

  p.status_label = new ui::PlainLabel(p.panel);
  p.status_label->setObjectName(id + QStringLiteral("_status"));
  p.status_label->setAlignment(Qt::AlignCenter);
  p.status_label->setWordWrap(true);
  p.status_label->setFont(ui::roboto_points(10));
  p.status_label->hide();
  column->addWidget(p.status_label);
  column->addStretch(1);

  // start() on a running timer begins the wait anew, so a burst of keystrokes leads to one
  // request.
  p.timer = new QTimer(this);
  p.timer->setSingleShot(true);
  p.timer->setInterval(delay_ms);
  const Kind kind = p.kind;
  connect(p.timer, &QTimer::timeout, this, [this, kind] { _generate_action(kind); });
  // The client panel sends every change through the timer, an emptied field included. The other
  // two clear at once when emptied and stop the timer, which would otherwise fire for text already
  // dealt with.
  if (kind == Kind::client) {
    connect(p.input, &QLineEdit::textChanged, this, [this] { panel(Kind::client).timer->start(); });
    connect(p.input, &QLineEdit::returnPressed, this, [this] { _generate_action(Kind::client); });
  } else {
    connect(p.input, &QLineEdit::textChanged, this, [this, kind](const QString& text) {
      Panel& own = panel(kind);
      if (text.trimmed().isEmpty()) {
        own.timer->stop();
        _generate_action(kind);
      } else {
        own.timer->start();
      }
    });
    connect(p.input, &QLineEdit::returnPressed, this, [this, kind] {
      // Return skips the wait; without the stop the timer would ask for the same text a second
      // time.
      panel(kind).timer->stop();
      _generate_action(kind);
    });
  }
  connect(p.print_btn, &QPushButton::clicked, this, [this, kind] { _print_label_for(kind); });
  connect(p.copy_btn, &QPushButton::clicked, this, [this, kind] { _copy_image_for(kind); });
}

void QrGeneratorPage::update_style() {
  const bool dark = config::theme_is_dark();
  const QString page = dark ? QStringLiteral("#161618") : QStringLiteral("#F3F4F6");
  const QString card = dark ? QStringLiteral("#242427") : QStringLiteral("#FFFFFF");
  const QString border = dark ? QStringLiteral("#34343A") : QStringLiteral("#E7E7EC");
  const QString title = dark ? QStringLiteral("#F4F4F5") : QStringLiteral("#1C1C1E");
  const QString status = dark ? QStringLiteral("#A1A1AA") : QStringLiteral("#8E8E93");
  const QString copy = dark ? QStringLiteral("#3A3A3C") : QStringLiteral("#E5E5EA");
  const QString copy_hover = dark ? QStringLiteral("#48484A") : QStringLiteral("#D1D1D6");
  const QString copy_pressed = dark ? QStringLiteral("#545456") : QStringLiteral("#C7C7CC");
  const QString copy_text = dark ? QStringLiteral("#F4F4F5") : QStringLiteral("#1C1C1E");
  // One sheet for the whole page: every sheet set on a widget re-polishes its whole subtree, so
  // the panels' rules live here instead of on each panel, label and button.
  QString sheet = QStringLiteral("QWidget#qr_generator_page { background-color: %1; }").arg(page);
  // arg() fills every occurrence of a marker, so the one name given for %1 serves the normal,
  // hover and pressed rules.
  const QString button = QStringLiteral(
      "QPushButton#%1 { background-color: %2; color: %3; border: none; border-radius: 14px; font-size: 11px; "
      "font-weight: bold; padding: 0 12px; min-width: 0; }"
      "QPushButton#%1:hover { background-color: %4; } QPushButton#%1:pressed { background-color: %5; }");
  sheet += button.arg(QStringLiteral("qr_print_button"), QStringLiteral("#0A84FF"), QStringLiteral("#FFFFFF"),
                      QStringLiteral("#0070E0"), QStringLiteral("#005BBF"));
  sheet += button.arg(QStringLiteral("qr_copy_button"), copy, copy_text, copy_hover, copy_pressed);
  for (const Panel& p : panels_) {
    sheet += QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 28px; }")
                 .arg(p.panel->objectName(), card, border);
    sheet += QStringLiteral("QLabel#%1 { color: %2; background: transparent; border: none; }")
                 .arg(p.title->objectName(), title);
    sheet += QStringLiteral("QLabel#%1 { color: %2; background: transparent; border: none; }")
                 .arg(p.status_label->objectName(), status);
    // Box and label stay white in the dark theme too, since a code needs light surroundings to be
    // readable.
    sheet += QStringLiteral("QFrame#%1 { background-color: #FFFFFF; border: 1px solid %2; border-radius: 24px; }")
                 .arg(p.qr_container->objectName(), border);
    sheet += QStringLiteral("QLabel#%1 { background-color: #FFFFFF; border: none; }").arg(p.qr_label->objectName());
  }
  ui::set_style_sheet_if_changed(this, sheet);
  // The inputs are not covered by the sheet above and refresh their colours themselves.
  for (Panel& p : panels_) p.input->update_colors();
}

// The client key ends with the current day, so a code cached yesterday is not found today; the
// other kinds give keys like "shk|12345". Digits are used as typed, so 007 and 7 are different
// entries.
QString QrGeneratorPage::cache_key(Kind kind, const QString& digits) const {
  const QString& name = panels_[static_cast<int>(kind)].name;
  if (kind == Kind::client) {
    return name + QLatin1Char('|') + digits + QLatin1Char('|') +
           options_.today().toString(QStringLiteral("yyyy-MM-dd"));
  }
  return name + QLatin1Char('|') + digits;
}

// A running call is not stopped. Its key can no longer equal latest_key, as real keys begin with
// the panel's name and are never empty, so its picture may reach the cache but not the panel.
void QrGeneratorPage::_invalidate_label_request(Panel& p) {
  p.latest_key.clear();
  p.pending.reset();
}

void QrGeneratorPage::_generate_action(Kind kind) {
  Panel& p = panel(kind);
  const QString text = p.input->text().trimmed();
  // Empty and refused text both withdraw the request before clearing; otherwise an answer still on
  // its way would fill the panel again.
  if (text.isEmpty()) {
    _invalidate_label_request(p);
    _clear_panel_result(p, QString());
    return;
  }
  if (!only_digits(text)) {
    _invalidate_label_request(p);
    _clear_panel_result(p, kind == Kind::client ? QStringLiteral("ID клиента должен содержать только цифры")
                                                : QStringLiteral("Введите только цифры"));
    return;
  }
  _request_label_generation(kind, cache_key(kind, text), text);
}

void QrGeneratorPage::_request_label_generation(Kind kind, const QString& key, const QString& value) {
  if (shut_down_) return;
  Panel& p = panel(kind);
  // Set before the cache lookup, so an older call still running loses its claim to the panel on a
  // hit as well.
  p.latest_key = key;
  if (std::optional<CachedLabel> cached = image_cache_.get(key)) {
    p.pending.reset();
    // The cache holds no scaled picture; the null image makes _apply_generated_label() take one
    // from preview_cache_ or scale it now.
    _apply_generated_label(p, cached->image, cached->message, QImage());
    return;
  }
  auto request = std::make_shared<LabelRequest>();
  request->kind = kind;
  request->key = key;
  request->value = value;
  request->seq = ++_label_generation_seq;
  if (p.active_request && p.active_request->key == key) {
    // The running call is for this very value: its answer is the one to show.
    p.pending.reset();
    return;
  }
  // Replaces a request still waiting: with A running, typing B and then C drops B without a call,
  // and C starts when A has finished.
  p.pending = request;
  _show_status(p, QString::fromUtf8(MSG_GENERATING));
  if (!p.active_task) _launch_label_generation(kind);
}

void QrGeneratorPage::_launch_label_generation(Kind kind) {
  Panel& p = panel(kind);
  // Does nothing while a call runs or when none waits, so it can be called after every request and
  // every answer.
  if (p.active_task || !p.pending) return;
  RequestPtr request = std::move(p.pending);
  p.pending.reset();
  // The closure holds copies of the callable, the name and the value, so the task reads nothing
  // from the page.
  auto task = runtime::PageDataTask::create(
      [generate = options_.generate, kind = p.name, value = request->value] { return generate(kind, value); });
  p.active_task = task;
  p.active_request = request;
  // The slot keeps a bare pointer only to compare identities; capturing the shared one would make
  // the task's own connection keep it alive.
  runtime::PageDataTask* raw = task.get();
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, kind, raw](const std::any& result, const std::exception_ptr& error) {
            _label_generation_finished(kind, raw, result, error);
          });
  // Started after connecting, so the finished signal cannot be missed.
  runtime::start_page_task(task);
}

void QrGeneratorPage::_label_generation_finished(Kind kind, runtime::PageDataTask* task, const std::any& result,
                                                 const std::exception_ptr& error) {
  Panel& p = panel(kind);
  // Ignores an answer from a task the panel no longer holds, as after shutdown().
  if (!p.active_task || p.active_task.get() != task) return;
  RequestPtr request = std::move(p.active_request);
  // The slot is freed before anything else, or the launch at the end would see a running task and
  // leave the waiting request where it is.
  p.active_task.reset();
  p.active_request.reset();

  const backend::LabelRgbPayload* payload = error ? nullptr : runtime::task_result<backend::LabelRgbPayload>(result);
  QString failure;
  if (error) {
    failure = failure_text(error);
  } else if (payload == nullptr) {
    failure = QString::fromUtf8(MSG_CODE_FAILED);
  } else if (payload->width > backend::MAX_CODE_IMAGE_SIDE || payload->height > backend::MAX_CODE_IMAGE_SIDE) {
    // Whatever produced it, a picture beyond the bounds goes no further: no preview, cache or print.
    failure = QString::fromUtf8(backend::CODE_IMAGE_TOO_LARGE_MESSAGE);
  } else if (payload->width <= 0 || payload->height <= 0 ||
             payload->rgb.size() != static_cast<qsizetype>(payload->width) * payload->height * 3) {
    // The pixels must be exactly three bytes each with no row padding: 300 x 300 needs 270000. The
    // product is taken in qsizetype, so it is not computed in int, and the sides were bounded
    // before it.
    failure = QString::fromUtf8(backend::CODE_IMAGE_BROKEN_MESSAGE);
  }
  // A good answer goes on to the preview even when the user has typed something else, because it
  // is still worth caching. A failure is shown only if it belongs to the current text.
  if (failure.isEmpty()) {
    request->encoded = payload->encoded;
    request->message = payload->message;
    _start_preview(request, *payload);
  } else if (request->key == p.latest_key) {
    _clear_panel_result(p, failure);
  }
  // Runs after success and failure alike, so one bad answer does not hold up the request waiting
  // behind it.
  _launch_label_generation(kind);
}

void QrGeneratorPage::_start_preview(const RequestPtr& request, const backend::LabelRgbPayload& payload) {
  const Panel& p = panel(request->kind);
  // The label's size is read here, before the task starts, so that the task itself touches no
  // widget.
  const QSize target(std::max(1, p.qr_label->width()), std::max(1, p.qr_label->height()));
  auto task = runtime::PageDataTask::create([width = payload.width, height = payload.height, bytes = payload.rgb,
                                             target, canvas = p.preview_canvas, fill = p.fill_preview] {
    PreviewResult out;
    out.rgb = runtime::rgb_bytes_to_qimage(width, height, bytes);
    // This text is never shown: _label_preview_ready() answers any error with MSG_IMAGE_FAILED.
    if (out.rgb.isNull()) throw std::runtime_error("no image");
    out.scaled = label_preview_image(out.rgb, target, canvas, fill);
    return out;
  });
  const quint64 seq = request->seq;
  // Keyed by a number unique across the panels, since a panel may have several previews under way
  // while newer calls finish. The entry must be stored before the start, as the answer is looked
  // up in it.
  _label_preview_tasks[seq] = PreviewJob{task, request};
  connect(task->task_signals(), &runtime::PageDataSignals::finished, this,
          [this, seq](const std::any& result, const std::exception_ptr& error) {
            _label_preview_ready(seq, result, error);
          });
  runtime::start_page_task(task);
}

void QrGeneratorPage::_label_preview_ready(quint64 seq, const std::any& result, const std::exception_ptr& error) {
  const auto found = _label_preview_tasks.find(seq);
  // No entry is left after shutdown(), so a late preview ends here.
  if (found == _label_preview_tasks.end()) return;
  // Taken out first, because erasing the entry destroys the job that holds it.
  RequestPtr request = found->second.request;
  _label_preview_tasks.erase(found);
  Panel& p = panel(request->kind);
  const PreviewResult* preview = error ? nullptr : runtime::task_result<PreviewResult>(result);
  if (preview == nullptr || preview->rgb.isNull() || preview->scaled.isNull()) {
    if (request->key == p.latest_key) _clear_panel_result(p, QString::fromUtf8(MSG_IMAGE_FAILED));
    return;
  }
  // Cached before the check for the current text, so going back to an earlier value finds its
  // code. Only the full-size image is kept here, as the scaled one depends on the label's size.
  image_cache_.put(request->key, CachedLabel{preview->rgb, request->encoded, request->message});
  if (request->key == p.latest_key) _apply_generated_label(p, preview->rgb, request->message, preview->scaled);
}

// Names everything the scaled picture depends on: image, canvas, label size and fill mode. Copies
// of an unchanged QImage share their cacheKey(), so one taken from image_cache_ finds its earlier
// preview. A panel without a canvas contributes -1x-1.
QString QrGeneratorPage::preview_key(const Panel& p, const QImage& image) const {
  const QSize canvas = p.preview_canvas.value_or(QSize());
  return QStringLiteral("%1|%2x%3|%4x%5|%6x%7|%8")
      .arg(image.cacheKey())
      .arg(image.width())
      .arg(image.height())
      .arg(canvas.width())
      .arg(canvas.height())
      .arg(p.qr_label->width())
      .arg(p.qr_label->height())
      .arg(p.fill_preview ? 1 : 0);
}

void QrGeneratorPage::_set_panel_pixmap(Panel& p, const QImage& image) {
  const QString key = preview_key(p, image);
  std::optional<QPixmap> pixmap = preview_cache_.get(key);
  if (!pixmap) {
    const QImage scaled = label_preview_image(image, p.qr_label->size(), p.preview_canvas, p.fill_preview);
    // When scaling fails, the label keeps the picture it has.
    if (scaled.isNull()) return;
    pixmap = QPixmap::fromImage(scaled);
    preview_cache_.put(key, *pixmap);
  }
  p.qr_label->setPixmap(*pixmap);
}

void QrGeneratorPage::_apply_generated_label(Panel& p, const QImage& image, const QString& message,
                                             const QImage& prepared) {
  // Copying and printing use this full-size image, not the preview.
  p.last_image = image;
  if (!prepared.isNull()) {
    const QPixmap pixmap = QPixmap::fromImage(prepared);
    preview_cache_.put(preview_key(p, image), pixmap);
    p.qr_label->setPixmap(pixmap);
  } else {
    _set_panel_pixmap(p, image);
  }
  p.print_btn->show();
  p.copy_btn->show();
  _show_status(p, message);
  // A fade still running would go on overwriting the opacity, so it is stopped before the reset.
  // Each result fades in from zero, one from the cache too.
  p.fade->stop();
  p.opacity->setOpacity(0.0);
  p.fade->setStartValue(0.0);
  p.fade->setEndValue(1.0);
  p.fade->start();
}

void QrGeneratorPage::_show_status(Panel& p, const QString& text) {
  p.status_label->setText(text);
  p.status_label->setVisible(!text.isEmpty());
}

// last_image is left as it is; the hidden buttons and the label without a pixmap are what mark the
// panel as cleared.
void QrGeneratorPage::_clear_panel_result(Panel& p, const QString& text) {
  p.qr_label->clear();
  p.print_btn->hide();
  p.copy_btn->hide();
  p.fade->stop();
  p.opacity->setOpacity(0.0);
  _show_status(p, text);
}

void QrGeneratorPage::_resize_qr_boxes() {
  const auto [box, label] = qr_box_sizes(width());
  for (Panel& p : panels_) {
    // The new sizes go in first, because _set_panel_pixmap() scales to the label's current size
    // and uses it in the cache key.
    p.qr_container->setFixedSize(box);
    p.qr_label->setFixedSize(label);
    // Only a panel that shows a code gets it again; a cleared panel stays clear.
    if (!p.last_image.isNull() && !p.qr_label->pixmap().isNull()) _set_panel_pixmap(p, p.last_image);
  }
}

void QrGeneratorPage::_copy_image_for(Kind kind) {
  const Panel& p = panel(kind);
  if (p.last_image.isNull()) return;
  // May be null; the image is then copied without a message.
  ui::MinimalToast* toast = window_toast(main_window_);
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) {
    if (toast) toast->show_msg(QStringLiteral("Не удалось скопировать изображение"));
    return;
  }
  clipboard->setImage(p.last_image);
  if (toast) toast->show_msg(QStringLiteral("Изображение скопировано"));
}

void QrGeneratorPage::_print_label_for(Kind kind) {
  Panel& p = panel(kind);
  // One job serves the whole page, so a click does nothing while any panel's job runs. All three
  // print buttons are disabled for that time.
  if (shut_down_ || print_task_ || p.last_image.isNull()) return;
  const PrintTarget target = window_print_target(main_window_);
  print_kind_ = kind;
  for (Panel& each : panels_) each.print_btn->setEnabled(false);
  loader_->show();
  auto* job = new isolated_print::IsolatedLabelPrintJob({p.last_image}, target.printer.value_or(QString()),
                                                        target.width_mm, target.height_mm, this);
  if (!options_.worker_program.isEmpty()) job->set_worker_program(options_.worker_program);
  // Stored before the job starts, since _label_print_finished() accepts only the job held here.
  print_task_ = job;
  connect(job, &isolated_print::IsolatedLabelPrintJob::finished, this,
          [this, job](const QString& error) { _label_print_finished(job, error); });
  // The loader is painted before the job's files are written and its process started.
  QTimer::singleShot(0, job, [job] { job->start(); });
}

void QrGeneratorPage::_label_print_finished(isolated_print::IsolatedLabelPrintJob* job, const QString& error) {
  // Drops the signal of a job that is no longer the current one, such as one cancelled by
  // shutdown().
  if (job == nullptr || job != print_task_) return;
  // Copied before the reset below, as the failure status needs to know which panel printed.
  const std::optional<Kind> kind = print_kind_;
  print_task_ = nullptr;
  print_kind_.reset();
  // The job is still emitting its signal here, so it must not be deleted directly.
  job->deleteLater();
  for (Panel& each : panels_) each.print_btn->setEnabled(true);
  // The loader may stay up to its minimum time, while the buttons already work again. On failure
  // the panel gets a short fixed status and the toast the actual error.
  loader_->hide();
  if (!error.isEmpty() && kind) _show_status(panel(*kind), QString::fromUtf8(MSG_PRINT_FAILED));
  if (ui::MinimalToast* toast = window_toast(main_window_)) {
    toast->show_msg(error.isEmpty() ? QStringLiteral("Отправлено на печать") : error);
  }
}

void QrGeneratorPage::shutdown() {
  if (shut_down_) return;
  // Set first and never reset: from here on no new generation or print job starts. A second call,
  // such as the destructor's after an explicit one, returns above.
  shut_down_ = true;
  for (Panel& p : panels_) {
    p.timer->stop();
    // Only the page's hold on the task is given up; an answer that still arrives finds no active
    // task and is ignored.
    p.active_task.reset();
    p.active_request.reset();
    p.pending.reset();
    p.latest_key.clear();
  }
  _label_preview_tasks.clear();
  if (isolated_print::IsolatedLabelPrintJob* job = print_task_) {
    // Cleared before cancel(), so a finished signal sent during the cancelling is not taken for a
    // normal end and shows no toast.
    print_task_ = nullptr;
    job->cancel();
    job->deleteLater();
  }
  print_kind_.reset();
  // Removed at once, without the minimum time that hide() keeps.
  if (loader_) loader_->hide_now();
}

void QrGeneratorPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  _resize_qr_boxes();
  loader_->recenter();
}

void QrGeneratorPage::mousePressEvent(QMouseEvent* event) {
  // A click on the bare page takes the focus away from the input field.
  setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

}  // namespace velkano::printing
