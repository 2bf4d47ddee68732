#pragma once

#include "app/services/background/client_code.h"
#include "app/ui/dialogs/base.h"
#include "app/ui/widgets/feedback/toast.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>

class QLabel;
class QVariantAnimation;

namespace velkano::ui {
class RippleButton;
}

namespace velkano::shell {

inline constexpr int CLIENT_QR_SIDE = 208;

// The pixmap of a QR picture: a prepared picture of the worker (tag "qt-rgba8888-208-v1"), an
// image, or encoded picture bytes; fit into 208 x 208 without smoothing, so that the modules stay
// sharp. What cannot be read (a wrong tag, a size that does not match its pixels, bytes that do
// not decode) gives an empty pixmap.
QPixmap prepare_client_qr_pixmap(const background::ClientQrImage& qr_image);
QPixmap prepare_client_qr_pixmap(const QImage& image);
QPixmap prepare_client_qr_pixmap(const QPixmap& pixmap);

// The white card under a QR picture with its soft shadow, rendered once per device pixel ratio
// for the whole run and only copied afterwards. A 296 x 296 widget that the mouse passes through.
class CachedQrCardBackdrop final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLogicalSize = 296;
  explicit CachedQrCardBackdrop(QWidget* parent);
  Q_DISABLE_COPY_MOVE(CachedQrCardBackdrop)

  // The cached layer for a ratio (below 1 counts as 1; rounded to 3 decimals), rendered on the
  // first request.
  static QPixmap layer_for_dpr(qreal device_pixel_ratio);
  // How many layers were rendered in this run, for tests.
  static int layers_rendered();

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Renders and caches the backdrop layer for a ratio ahead of its first use.
void prewarm_client_qr_card_backdrop(qreal device_pixel_ratio = 1.0);

// The QR picture on its card: it fades in 90 ms after it is made (420 ms, OutBack; the
// overshoot holds full opacity), and keeps its backdrop beside it in its parent, placed
// (24, 18) up and left, shown and hidden with it and stacked directly under it.
class AnimatedQrCard final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSide = 248;
  AnimatedQrCard(const QPixmap& pixmap, QWidget* parent);
  Q_DISABLE_COPY_MOVE(AnimatedQrCard)

  qreal progress() const { return progress_; }
  CachedQrCardBackdrop* backdrop() const { return backdrop_; }

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void sync_backdrop();

  QPixmap pixmap_;
  qreal progress_ = 0;
  QVariantAnimation* animation_ = nullptr;
  QPointer<CachedQrCardBackdrop> backdrop_;
};

// One client's pickup code: the client ID, the QR on its white card, the masked phone, the
// short code (the part after the last "_" of the code text), the server's status line, and the
// buttons "Закрыть" and "Скопировать". 420 x 535 with a code and a picture; 420 x 340 with a
// code whose picture did not decode, which says so in place of the QR; else 420 x 285 with
// "Код на сегодня не найден". The theme is read once, when it is built.
// Thread rule: interface thread only.
class ClientCodeDialog final : public ui::AnimatedDialog {
  Q_OBJECT
 public:
  ClientCodeDialog(const QString& client_id, const QString& code_text, const QString& status_text,
                   const QPixmap& qr_image = {}, ui::MinimalToast* toast_ref = nullptr, QWidget* parent = nullptr,
                   const QString& phone_number = {});
  Q_DISABLE_COPY_MOVE(ClientCodeDialog)

  static QString short_code_of(const QString& code_text);
  void _copy_code();

  const QString& code_text() const { return code_text_; }
  const QString& short_code() const { return short_code_; }
  bool shows_code() const { return code_label_ != nullptr; }
  QLabel* broken_picture_label() const { return broken_picture_label_; }
  QLabel* client_label() const { return client_label_; }
  QLabel* phone_label() const { return phone_label_; }
  QLabel* code_label() const { return code_label_; }
  QLabel* missing_label() const { return missing_label_; }
  QLabel* status_label() const { return status_label_; }
  AnimatedQrCard* qr_card() const { return qr_card_; }
  ui::RippleButton* close_button() const { return close_button_; }
  ui::RippleButton* copy_button() const { return copy_button_; }

 private:
  QString code_text_;
  QString short_code_;
  QPointer<ui::MinimalToast> toast_;
  QLabel* client_label_ = nullptr;
  QLabel* phone_label_ = nullptr;
  QLabel* code_label_ = nullptr;
  QLabel* missing_label_ = nullptr;
  QLabel* broken_picture_label_ = nullptr;
  QLabel* status_label_ = nullptr;
  AnimatedQrCard* qr_card_ = nullptr;
  ui::RippleButton* close_button_ = nullptr;
  ui::RippleButton* copy_button_ = nullptr;
};

}  // namespace velkano::shell
