/*
 * Builds the card that shows a client's code with its QR picture, and turns the picture's several
 * forms into one pixmap for it. The prepare functions check, decode and scale; a null pixmap means
 * no usable picture, and the dialog then chooses a different height and content. The QR card fades
 * in over a separate backdrop widget with the white plate and shadow, rendered once per pixel
 * ratio and shared through a process-wide cache. The backdrop is a sibling of the card, so the
 * card's event handlers keep position, visibility and stacking in step.
 */
#include "app/shell/dialogs/client_code_dialog.h"

#include "app/config/config.h"
#include "app/data/decoding.h"
#include "app/integrations/backend/codes.h"
#include "app/ui/motion.h"
#include "app/ui/plain_label.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/titlebar/title_bar.h"

#include <QClipboard>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velkano::shell {

namespace {

// Where the card's corner lies inside the backdrop. render_layer and sync_backdrop both use these,
// so plate and card stay aligned. A blur of 24 shifted down by 6 reaches about 24 px to the left
// and 18 px above the card, the room left here.
constexpr int kQrCardOffsetX = 24;
constexpr int kQrCardOffsetY = 18;

QPixmap fit_qr(QImage image) {
  if (image.isNull()) return {};
  if (image.size() != QSize(CLIENT_QR_SIDE, CLIENT_QR_SIDE)) {
    // Fast scaling picks whole source pixels instead of blending them, which keeps the QR modules'
    // edges sharp.
    image = image.scaled(CLIENT_QR_SIDE, CLIENT_QR_SIDE, Qt::KeepAspectRatio, Qt::FastTransformation);
  }
  return QPixmap::fromImage(image);
}

// The image over a prepared picture's pixels, owning a copy of them; a null image when the
// record does not describe its pixels.
QImage image_of(const background::PreparedQrImage& prepared) {
  if (prepared.tag != QLatin1String(background::PREPARED_QR_TAG)) return {};
  constexpr int kLimit = 4096;  // far above the worker's 208: anything larger is not its picture
  if (prepared.width <= 0 || prepared.height <= 0 || prepared.width > kLimit || prepared.height > kLimit) return {};
  // RGBA8888 takes four bytes per pixel, so a width of 208 needs lines of at least 832 bytes. The
  // size limit above keeps this product far inside int.
  if (prepared.bytes_per_line < prepared.width * 4) return {};
  // The line length has no upper limit of its own, so the total is computed in qsizetype, not int.
  if (prepared.pixels.size() < static_cast<qsizetype>(prepared.bytes_per_line) * prepared.height) return {};
  const QImage view(reinterpret_cast<const uchar*>(prepared.pixels.constData()), prepared.width, prepared.height,
                    prepared.bytes_per_line, QImage::Format_RGBA8888);
  // The view only points at the record's bytes; the deep copy lets the image outlive the record.
  return view.copy();
}

// Rendered layers by pixel ratio in thousandths, created on first use and kept for the life of the
// process.
std::map<int, QPixmap>& backdrop_layers() {
  static std::map<int, QPixmap> layers;
  return layers;
}
// Counts real renders; a cache hit leaves it unchanged.
int g_layers_rendered = 0;

QPixmap render_layer(qreal dpr) {
  const int card = AnimatedQrCard::kSide;
  // The pixmap has physical pixels, and setting the ratio lets the drawing below use logical
  // coordinates.
  QPixmap source(QSize(card, card) * dpr);
  source.setDevicePixelRatio(dpr);
  source.fill(Qt::transparent);
  {
    // The enclosing block ends this painter before the scene receives the pixmap.
    QPainter painter(&source);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(1, 1, 246, 246), 22, 22);
  }
  QGraphicsScene scene;
  // The scene owns the item and the item takes over the effect, so both go when the scene leaves
  // scope.
  auto* item = scene.addPixmap(source);
  auto* shadow = new QGraphicsDropShadowEffect();
  shadow->setBlurRadius(24);
  shadow->setOffset(0, 6);
  shadow->setColor(QColor(0, 0, 0, 38));
  item->setGraphicsEffect(shadow);
  const int side = CachedQrCardBackdrop::kLogicalSize;
  QPixmap layer(QSize(side, side) * dpr);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    // The source rectangle starts at (-24, -18), which puts the card's corner at (24, 18) of the
    // layer and keeps the shadow on its left and top sides.
    scene.render(&painter, QRectF(0, 0, side, side), QRectF(-kQrCardOffsetX, -kQrCardOffsetY, side, side));
  }
  ++g_layers_rendered;
  return layer;
}

}  // namespace

// Already a pixmap, so it is passed on without scaling.
QPixmap prepare_client_qr_pixmap(const QPixmap& pixmap) { return pixmap; }

QPixmap prepare_client_qr_pixmap(const QImage& image) { return fit_qr(image); }

// Takes ready pixels when the variant holds them and otherwise decodes encoded image bytes. A
// rejected record, empty bytes and a failed decode all end as a null pixmap.
QPixmap prepare_client_qr_pixmap(const background::ClientQrImage& qr_image) {
  if (const auto* prepared = std::get_if<background::PreparedQrImage>(&qr_image)) return fit_qr(image_of(*prepared));
  const QByteArray& bytes = std::get<QByteArray>(qr_image);
  if (bytes.isEmpty()) return {};
  return fit_qr(QImage::fromData(bytes));
}

// ---- Backdrop --------------------------------------------------------------------------------------

CachedQrCardBackdrop::CachedQrCardBackdrop(QWidget* parent) : QWidget(parent) {
  setFixedSize(kLogicalSize, kLogicalSize);
  // The backdrop reaches past the card's edges, so clicks there must go through to what lies
  // below.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_TranslucentBackground);
}

QPixmap CachedQrCardBackdrop::layer_for_dpr(qreal device_pixel_ratio) {
  const qreal dpr = std::max<qreal>(1.0, device_pixel_ratio);
  // A ratio of 1.25 gives the key 1250. Rendering uses the ratio rebuilt from the key, so nearly
  // equal ratios share one layer whichever comes first. Ratios below 1 are treated as 1.
  const int key = static_cast<int>(std::lround(dpr * 1000));
  auto& layers = backdrop_layers();
  auto found = layers.find(key);
  if (found == layers.end()) found = layers.emplace(key, render_layer(key / 1000.0)).first;
  return found->second;
}

int CachedQrCardBackdrop::layers_rendered() { return g_layers_rendered; }

void CachedQrCardBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, layer_for_dpr(devicePixelRatioF()));
}

// Renders the layer ahead of the first card, which then finds it in the cache; the returned pixmap
// itself is not needed.
void prewarm_client_qr_card_backdrop(qreal device_pixel_ratio) {
  CachedQrCardBackdrop::layer_for_dpr(device_pixel_ratio);
}

// ---- QR card ---------------------------------------------------------------------------------------

AnimatedQrCard::AnimatedQrCard(const QPixmap& pixmap, QWidget* parent) : QWidget(parent), pixmap_(pixmap) {
  setFixedSize(kSide, kSide);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  animation_ = new QVariantAnimation(this);
  // The OutBack curve runs past 1 before it settles, which is why paintEvent clamps the opacity.
  ui::set_animation(animation_, 0.0, 1.0, 420, QEasingCurve::OutBack);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toReal();
    update();
  });
  // With the card as context object, the delayed start is dropped if the card is destroyed first.
  QTimer::singleShot(90, this, [this] { animation_->start(); });
}

bool AnimatedQrCard::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) {
    QPointer<AnimatedQrCard> self(this);
    // Deferred to the next loop turn, after the reparenting that sent this event has finished.
    QTimer::singleShot(0, this, [self] {
      if (self) self->sync_backdrop();
    });
  }
  return QWidget::event(event);
}

void AnimatedQrCard::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  sync_backdrop();
}

void AnimatedQrCard::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  sync_backdrop();
}

void AnimatedQrCard::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // As a sibling, the backdrop does not disappear with the card and has to be hidden explicitly.
  if (backdrop_) backdrop_->hide();
}

// Creates the backdrop on first need and brings it in line with the card; it can be called
// repeatedly. Without a parent there is no place for a sibling, so it does nothing.
void AnimatedQrCard::sync_backdrop() {
  QWidget* parent = parentWidget();
  if (parent == nullptr) return;
  if (!backdrop_) {
    backdrop_ = new CachedQrCardBackdrop(parent);
  } else if (backdrop_->parentWidget() != parent) {
    // setParent hides a widget, so the show() below is needed after a move to another parent too.
    backdrop_->setParent(parent);
  }
  backdrop_->move(pos() - QPoint(kQrCardOffsetX, kQrCardOffsetY));
  if (isVisible()) backdrop_->show();
  // Stacking works only between siblings, so the parent has to be settled before this.
  backdrop_->stackUnder(this);
}

void AnimatedQrCard::paintEvent(QPaintEvent*) {
  if (pixmap_.isNull()) return;
  QPainter painter(this);
  // Smoothing would blur the module edges if the pixmap has to be scaled to the square.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setOpacity(std::clamp<qreal>(progress_, 0.0, 1.0));
  const QRect square((width() - CLIENT_QR_SIDE) / 2, (height() - CLIENT_QR_SIDE) / 2, CLIENT_QR_SIDE, CLIENT_QR_SIDE);
  painter.drawPixmap(square, pixmap_);
}

// ---- Dialog ----------------------------------------------------------------------------------------

QString ClientCodeDialog::short_code_of(const QString& code_text) {
  const qsizetype cut = code_text.lastIndexOf(QLatin1Char('_'));
  return cut < 0 ? code_text : code_text.mid(cut + 1);
}

namespace {

// The card's height: the QR and the code, the code whose picture did not decode, or no code.
int client_code_height(const QString& code_text, const QPixmap& qr_image) {
  if (code_text.isEmpty()) return 285;
  return qr_image.isNull() ? 340 : 535;
}

}  // namespace

ClientCodeDialog::ClientCodeDialog(const QString& client_id, const QString& code_text, const QString& status_text,
                                   const QPixmap& qr_image, ui::MinimalToast* toast_ref, QWidget* parent,
                                   const QString& phone_number)
    : ui::AnimatedDialog(QStringLiteral("Код клиента"), 420, client_code_height(code_text, qr_image), parent),
      code_text_(code_text),
      short_code_(code_text.isEmpty() ? QString() : short_code_of(code_text)),
      toast_(toast_ref) {
  setObjectName(QStringLiteral("ClientCodeDialog"));
  // The theme is read once here and baked into the style sheets, so an open dialog keeps its
  // colours when the theme changes.
  const bool dark = config::CURRENT_THEME() == QLatin1String("dark");
  const QString card = dark ? QStringLiteral("#171719") : QStringLiteral("#FCFBFD");
  const QString text = dark ? QStringLiteral("#F5F5F7") : QStringLiteral("#242326");
  const QString dim = dark ? QStringLiteral("#929297") : QStringLiteral("#77737D");
  const QString panel = dark ? QStringLiteral("#2B2B2E") : QStringLiteral("#ECEAEC");
  const QString border = dark ? QStringLiteral("#2E2E32") : QStringLiteral("#E4E1E6");
  const QString copy = dark ? QStringLiteral("#0A84FF") : QStringLiteral("#007AFF");
  const QString copy_hover = dark ? QStringLiteral("#3098FF") : QStringLiteral("#1688FF");
  const bool with_code = !code_text.isEmpty();

  container()->setStyleSheet(
      QStringLiteral("QFrame#DialogContainer { background: %1; border: 1px solid %2; border-radius: 22px; }\n"
                     "QFrame#DialogContainer QLabel { background: transparent; border: none; }")
          .arg(card, border));
  title_bar()->title_label()->setStyleSheet(
      QStringLiteral("background: transparent; color: %1; font-size: 15px; font-weight: 650;").arg(text));

  QVBoxLayout* column = content_layout();
  column->setContentsMargins(28, 6, 28, 24);
  column->setSpacing(10);
  client_label_ = new ui::PlainLabel(QStringLiteral("Клиент ") + client_id, container());
  client_label_->setAlignment(Qt::AlignCenter);
  client_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; letter-spacing: 0.2px;").arg(dim));
  column->addWidget(client_label_);

  if (with_code) {
    if (!qr_image.isNull()) {
      // Card and backdrop share the container as parent. The layout places only the card, and its
      // move events carry the backdrop along.
      qr_card_ = new AnimatedQrCard(qr_image, container());
      column->addWidget(qr_card_, 0, Qt::AlignHCenter);
    } else {
      // The code itself is good and is shown with its copy button; only its picture did not
      // decode, and the card says so in the QR page's words.
      broken_picture_label_ = new ui::PlainLabel(QString::fromUtf8(backend::CODE_IMAGE_BROKEN_MESSAGE), container());
      broken_picture_label_->setAlignment(Qt::AlignCenter);
      broken_picture_label_->setWordWrap(true);
      broken_picture_label_->setStyleSheet(
          QStringLiteral("color: %1; font-size: 14px; font-weight: 600; padding-top: 14px; padding-bottom: 6px;")
              .arg(text));
      column->addWidget(broken_picture_label_);
    }
    auto* info = new QFrame(container());
    info->setObjectName(QStringLiteral("ClientCodeInfo"));
    info->setFixedWidth(310);
    info->setStyleSheet(
        QStringLiteral("QFrame#ClientCodeInfo { background: %1; border: none; border-radius: 12px; }").arg(panel));
    auto* rows = new QVBoxLayout(info);
    rows->setContentsMargins(16, 10, 16, 10);
    rows->setSpacing(5);
    // Only the result of the masking reaches the label; an empty result is shown as a dash.
    QString phone = data::mask_phone_number(db::SqlValue(phone_number));
    if (phone.isEmpty()) phone = QStringLiteral("—");
    phone_label_ = new ui::PlainLabel(QStringLiteral("Номер телефона:  ") + phone, info);
    phone_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 500;").arg(dim));
    rows->addWidget(phone_label_);
    code_label_ = new ui::PlainLabel(QStringLiteral("Код:  ") + short_code_, info);
    // Text selection and the context menu are off, which leaves the copy button as the way to take
    // the code from this label.
    code_label_->setTextInteractionFlags(Qt::NoTextInteraction);
    code_label_->setContextMenuPolicy(Qt::NoContextMenu);
    code_label_->setStyleSheet(
        QStringLiteral("color: %1; font-size: 16px; font-weight: 700; letter-spacing: 0.2px;").arg(text));
    rows->addWidget(code_label_);
    column->addWidget(info, 0, Qt::AlignHCenter);
  } else {
    auto* dash = new ui::PlainLabel(QStringLiteral("—"), container());
    dash->setAlignment(Qt::AlignCenter);
    dash->setStyleSheet(QStringLiteral("color: %1; font-size: 36px; font-weight: 300; padding-top: 16px;").arg(dim));
    column->addWidget(dash);
    missing_label_ = new ui::PlainLabel(QStringLiteral("Код на сегодня не найден"), container());
    missing_label_->setAlignment(Qt::AlignCenter);
    missing_label_->setWordWrap(true);
    missing_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 600;").arg(text));
    column->addWidget(missing_label_);
  }

  QString status = status_text;
  // Rewords the caption on a local copy: "Код за 5 мая" becomes "Актуален на 5 мая". A status
  // without that phrase stays as it is.
  status.replace(QStringLiteral("Код за "), QStringLiteral("Актуален на "));
  status_label_ = new ui::PlainLabel(status, container());
  status_label_->setAlignment(Qt::AlignCenter);
  status_label_->setWordWrap(true);
  status_label_->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(dim));
  column->addWidget(status_label_);
  column->addSpacing(2);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->addStretch(1);
  close_button_ = new ui::RippleButton(QStringLiteral("Закрыть"), container());
  close_button_->setObjectName(QStringLiteral("ClientCodeClose"));
  close_button_->setFixedSize(136, 40);
  close_button_->setStyleSheet(
      QStringLiteral("QPushButton#ClientCodeClose { background: transparent; color: %1; border: none;"
                     " border-radius: 10px; font-size: 13px; font-weight: 600; padding: 0px; }\n"
                     "QPushButton#ClientCodeClose:hover { background: %2; }")
          .arg(text, panel));
  connect(close_button_, &QPushButton::clicked, this, [this] { close_animated(); });
  buttons->addWidget(close_button_);
  // The button that leads to _copy_code is made only when there is a code.
  if (!code_text_.isEmpty()) {
    copy_button_ = new ui::RippleButton(QStringLiteral("Скопировать"), container());
    copy_button_->setObjectName(QStringLiteral("ClientCodeCopy"));
    copy_button_->setFixedSize(180, 40);
    copy_button_->setStyleSheet(
        QStringLiteral("QPushButton#ClientCodeCopy { background: %1; color: #FFFFFF; border: none;"
                       " border-radius: 10px; font-size: 13px; font-weight: 650; }\n"
                       "QPushButton#ClientCodeCopy:hover { background: %2; }")
            .arg(copy, copy_hover));
    connect(copy_button_, &QPushButton::clicked, this, &ClientCodeDialog::_copy_code);
    buttons->addWidget(copy_button_);
  }
  // Together with the stretch at the start, this centres the row whether it holds one button or
  // two.
  buttons->addStretch(1);
  column->addLayout(buttons);
}

void ClientCodeDialog::_copy_code() {
  // Copies the short code, the same text the label shows, not the full code text.
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(short_code_);
  // The toast is optional; without one the copy still happens, only unannounced.
  if (toast_) toast_->show_msg(QStringLiteral("Скопировано: ") + short_code_);
}

}  // namespace velkano::shell
