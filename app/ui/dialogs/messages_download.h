#pragma once

#include "app/services/update_types.h"
#include "app/ui/dialogs/messages.h"

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

#include <optional>

class QTimer;
class QVariantAnimation;

namespace velkano::ui {

class MaterialLoadingIndicator;

// A line of text that changes by a short left-to-right wipe (180 ms): the new text uncovers
// itself over the old one. Paints opaquely in its background colour.
class CrossFadeText final : public QWidget {
  Q_OBJECT
 public:
  CrossFadeText(const QString& text, const QColor& color, const QColor& background, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(CrossFadeText)

  QString text() const { return text_; }
  void setText(const QString& text, bool animate = true);
  void setAlignment(Qt::Alignment alignment);
  void setWordWrap(bool enabled);
  QSize sizeHint() const override;

  qreal transition() const { return transition_; }
  QString previous_text() const { return previous_text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QString previous_text_;
  QColor color_;
  QColor background_;
  Qt::Alignment alignment_ = Qt::AlignCenter;
  bool word_wrap_ = false;
  qreal transition_ = 1.0;
  QVariantAnimation* animation_ = nullptr;
};

// The card of a running update download: the stage, a progress ring, percent, bytes, speed and
// remaining time. The user cannot close it; the owner ends it with finish().
class UpdateDownloadDialog final : public ErrorDialog {
  Q_OBJECT
 public:
  UpdateDownloadDialog(const QString& version, qint64 total_size, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(UpdateDownloadDialog)

  void update_progress(const update_check::DownloadProgress& progress);
  void finish();

  void close_animated() override;
  void dismiss_animated() override;
  void reject() override;

  QString stage() const { return stage_; }
  CrossFadeText* message_text() const { return message_text_; }
  CrossFadeText* percent_label() const { return percent_label_; }
  CrossFadeText* bytes_label() const { return bytes_label_; }
  CrossFadeText* metrics_label() const { return metrics_label_; }
  MaterialLoadingIndicator* loading_indicator() const { return loading_indicator_; }
  bool easing_active() const;
  // One easing step toward the reported values, `dt` seconds after the last one.
  void ease_toward_targets(double dt);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void apply_stage_texts();
  void render();
  void easing_step();

  QString version_;
  bool allow_close_ = false;
  QString stage_ = QStringLiteral("connecting");
  double target_received_ = 0;
  double target_total_ = 0;
  double target_percent_ = 0;
  double target_speed_ = 0;
  std::optional<double> target_remaining_;
  double shown_received_ = 0;
  double shown_percent_ = 0;
  double shown_speed_ = 0;
  std::optional<double> shown_remaining_;
  QTimer* easing_timer_ = nullptr;
  QElapsedTimer motion_clock_;
  MaterialLoadingIndicator* loading_indicator_ = nullptr;
  CrossFadeText* message_text_ = nullptr;
  CrossFadeText* percent_label_ = nullptr;
  CrossFadeText* bytes_label_ = nullptr;
  CrossFadeText* metrics_label_ = nullptr;
};

// "1023 Б", "1,5 КБ", "5,0 МБ", "2048,0 ГБ".
QString _format_download_bytes(double value);
// "—", "59 сек", "1 мин 05 сек", "2 ч 02 мин".
QString _format_download_time(std::optional<double> seconds);

}  // namespace velkano::ui
