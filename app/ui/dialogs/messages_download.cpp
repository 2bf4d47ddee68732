/*
 * Shows a running update download and eases its figures so they move smoothly between reports.
 * update_progress() stores each report as target_* values and acts by stage: while downloading, a
 * timer moves the shown_* values toward them and render() writes the result; at verifying or ready
 * the timer stops and the shown values jump to the targets. The texts are CrossFadeText widgets,
 * which wipe on a stage change and switch at once for the running figures. Until finish() sets
 * allow_close_, requests to close the card are dropped.
 */
#include "app/ui/dialogs/messages_download.h"

#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/loading/loading_indicator.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace velkano::ui {

namespace {

// The same string that render() builds while speed and remaining time are unknown, so going from
// one to the other changes nothing on screen.
const QString kMetricsIdle = QStringLiteral("Скорость: —   •   Осталось: —");

}  // namespace

// ---- Formatters -------------------------------------------------------------------------------------

QString _format_download_bytes(double value) {
  // Negative input counts as 0. Each division by 1024 moves one unit up: 1536 becomes 1.5 and
  // prints as "1,5 КБ".
  double amount = std::max(0.0, value);
  static const char* const units[] = {"Б", "КБ", "МБ", "ГБ"};
  int unit = 0;
  // The unit index stops at 3, the last entry of the table, so larger amounts stay in ГБ with a
  // growing number.
  while (amount >= 1024 && unit < 3) {
    amount /= 1024;
    ++unit;
  }
  // Eased values are fractional, so plain bytes are cut to a whole number: 1023.9 prints as "1023
  // Б" and not as 1024.
  if (unit == 0) return QString::number(static_cast<qint64>(std::floor(amount))) + QStringLiteral(" Б");
  return QString::number(amount, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) + QLatin1Char(' ') +
         QString::fromUtf8(units[unit]);
}

QString _format_download_time(std::optional<double> seconds) {
  if (!seconds) return QStringLiteral("—");
  // Rounding comes before the choice of format, so 59.6 becomes 60 and prints as "1 мин 00 сек",
  // not "60 сек".
  const qint64 s = std::max<qint64>(0, static_cast<qint64>(std::nearbyint(*seconds)));
  if (s < 60) return QString::number(s) + QStringLiteral(" сек");
  const qint64 m = s / 60;
  const qint64 r = s % 60;
  if (m < 60) return QStringLiteral("%1 мин %2 сек").arg(m).arg(r, 2, 10, QLatin1Char('0'));
  // From an hour on the seconds are dropped: 7325 s gives m = 122, which prints as "2 ч 02 мин".
  return QStringLiteral("%1 ч %2 мин").arg(m / 60).arg(m % 60, 2, 10, QLatin1Char('0'));
}

// ---- CrossFadeText ----------------------------------------------------------------------------------

CrossFadeText::CrossFadeText(const QString& text, const QColor& color, const QColor& background, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), background_(background) {
  // Qt no longer clears the area behind the widget, so paintEvent() has to fill the whole exposed
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  animation_ = new QVariantAnimation(this);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setDuration(180);
  animation_->setEasingCurve(QEasingCurve::InOutCubic);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    transition_ = std::clamp(v.toReal(), 0.0, 1.0);
    update();
  });
}

void CrossFadeText::setText(const QString& text, bool animate) {
  // An unchanged text leaves a running wipe alone, and lets render() call this at every step
  // without a repaint.
  if (text == text_) return;
  // A wipe still under way is cut short: its new text becomes the old one of the next wipe.
  animation_->stop();
  previous_text_ = text_;
  text_ = text;
  updateGeometry();
  // A hidden widget has no one to watch the wipe. With transition_ at 1, paintEvent() draws just
  // the new text.
  if (!animate || !isVisible()) {
    transition_ = 1.0;
    update();
    return;
  }
  transition_ = 0.0;
  animation_->start();
}

void CrossFadeText::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  update();
}

void CrossFadeText::setWordWrap(bool enabled) {
  word_wrap_ = enabled;
  updateGeometry();
  update();
}

QSize CrossFadeText::sizeHint() const {
  const QFontMetrics metrics(font());
  // During a wipe both texts are drawn in the same rectangle, so the hint fits the wider one.
  // previous_text_ is kept after the wipe, and counts here until the next change.
  const int widest = std::max(metrics.horizontalAdvance(text_), metrics.horizontalAdvance(previous_text_));
  return QSize(widest + 4, metrics.lineSpacing() + 6);
}

void CrossFadeText::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), background_);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font());
  p.setPen(color_);
  const int flags = static_cast<int>(alignment_) | (word_wrap_ ? Qt::TextWordWrap : Qt::TextSingleLine);
  // The old text is drawn in full, then the left part is clipped, cleared and given the new text.
  // At transition_ 0.25 and a width of 200, the first 50 pixels show the new text. Without the
  // second fill, both texts would overlap there.
  if (!previous_text_.isEmpty() && transition_ < 1.0) {
    p.drawText(rect(), flags, previous_text_);
    p.setClipRect(QRectF(0, 0, width() * transition_, height()));
    p.fillRect(rect(), background_);
    p.drawText(rect(), flags, text_);
    return;
  }
  p.drawText(rect(), flags, text_);
}

// ---- UpdateDownloadDialog ---------------------------------------------------------------------------

UpdateDownloadDialog::UpdateDownloadDialog(const QString& version, qint64 total_size, QWidget* parent)
    : ErrorDialog(QStringLiteral("Загрузка обновления"),
                  QStringLiteral("Подключаюсь к серверу для загрузки версии ") + version + QStringLiteral("…"), parent,
                  AlertOptions{QStringLiteral("Понятно"), QString(), 440, 154}),
      version_(version),
      target_total_(static_cast<double>(std::max<qint64>(0, total_size))) {
  // Read once: the texts keep the colours of the theme that is current at construction.
  const Palette::Download& colors = theme_palette(current_theme()).download;
  const QColor background = colors.background;
  const QColor foreground = colors.foreground;
  const QColor secondary = colors.secondary;

  title_gap()->changeSize(0, 9, QSizePolicy::Minimum, QSizePolicy::Fixed);
  button_gap()->changeSize(0, 10, QSizePolicy::Minimum, QSizePolicy::Fixed);

  // The stage text takes the place and size of the alert's message label.
  QVBoxLayout* layout = card_layout();
  QWidget* old_message = message_area();
  // The index is taken before the insert, which pushes the old message one place down; removing
  // that one then leaves the new text in its place.
  const int message_index = layout->indexOf(old_message);
  message_text_ = new CrossFadeText(message_label()->text(), secondary, background, container());
  QFont message_font(QStringLiteral("Roboto"));
  message_font.setPixelSize(14);
  message_text_->setFont(message_font);
  message_text_->setWordWrap(true);
  message_text_->setFixedSize(old_message->size());
  layout->insertWidget(message_index, message_text_, 0, Qt::AlignHCenter);
  layout->removeWidget(old_message);
  // removeWidget() only ends the layout's control. The old message is still a child of its parent
  // and would stay visible without this.
  old_message->hide();

  loading_indicator_ = new MaterialLoadingIndicator(container());
  percent_label_ = new CrossFadeText(QStringLiteral("0%"), foreground, background, container());
  percent_label_->setFont(roboto_points(18, QFont::Bold));
  bytes_label_ = new CrossFadeText(QStringLiteral("0 Б из ") + _format_download_bytes(target_total_), foreground,
                                   background, container());
  bytes_label_->setFont(roboto_points(10, QFont::DemiBold));
  metrics_label_ = new CrossFadeText(kMetricsIdle, secondary, background, container());
  metrics_label_->setFont(roboto_points(9, QFont::Normal));
  // After the button gap, before the (hidden) button row.
  const int buttons_index = layout->count() - 1;
  layout->insertWidget(buttons_index, loading_indicator_, 0, Qt::AlignHCenter);
  layout->insertWidget(buttons_index + 1, percent_label_);
  layout->insertWidget(buttons_index + 2, bytes_label_);
  layout->insertWidget(buttons_index + 3, metrics_label_);
  primary_button()->hide();
  fix_card_height(292);

  // Created idle; the first "downloading" report starts it. 33 ms gives about 30 steps a second.
  easing_timer_ = new QTimer(this);
  easing_timer_->setInterval(33);
  connect(easing_timer_, &QTimer::timeout, this, &UpdateDownloadDialog::easing_step);
  motion_clock_.start();
  loading_indicator_->start();
}

bool UpdateDownloadDialog::easing_active() const { return easing_timer_->isActive(); }

void UpdateDownloadDialog::update_progress(const update_check::DownloadProgress& progress) {
  const QString stage = update_check::stage_name(progress.stage);
  // The byte count never falls, even when a report carries a smaller number. The percentage below
  // has no such guard and may go back.
  target_received_ = std::max(target_received_, static_cast<double>(progress.received));
  // A total, speed or remaining time that is missing or not positive keeps the last known value,
  // so the line does not fall back to dashes between reports.
  if (progress.total > 0) target_total_ = static_cast<double>(progress.total);
  target_percent_ = std::clamp(progress.percent, 0.0, 100.0);
  if (progress.speed > 0) target_speed_ = progress.speed;
  if (progress.remaining_seconds) target_remaining_ = std::max(0.0, *progress.remaining_seconds);
  // Compared before stage_ is overwritten, so stage texts are set on a change and not at each
  // report.
  const bool changed = stage != stage_;
  stage_ = stage;

  if (stage == QLatin1String("downloading")) {
    if (changed) apply_stage_texts();
    if (!easing_timer_->isActive()) {
      // The clock has run since construction, so it is restarted to keep the wait for the
      // connection out of the first step.
      motion_clock_.restart();
      easing_timer_->start();
    }
    return;
  }
  if (stage == QLatin1String("verifying") || stage == QLatin1String("ready")) {
    easing_timer_->stop();
    shown_received_ = target_received_;
    shown_percent_ = target_percent_;
    shown_speed_ = target_speed_;
    shown_remaining_ = target_remaining_;
    // Both this and apply_stage_texts() write the metrics line. On a stage change the stage text
    // has to come second to stay visible.
    render();
    if (changed) apply_stage_texts();
    return;
  }
  if (changed) apply_stage_texts();
}

void UpdateDownloadDialog::apply_stage_texts() {
  if (stage_ == QLatin1String("connecting")) {
    message_text_->setText(QStringLiteral("Подключаюсь к серверу для загрузки версии ") + version_ +
                           QStringLiteral("…"));
    metrics_label_->setText(kMetricsIdle);
  } else if (stage_ == QLatin1String("verifying")) {
    message_text_->setText(QStringLiteral("Проверяю целостность и цифровую подпись…"));
    metrics_label_->setText(QStringLiteral("Загрузка завершена, выполняется проверка"));
  } else if (stage_ == QLatin1String("ready")) {
    message_text_->setText(QStringLiteral("Обновление готово к установке"));
    metrics_label_->setText(QStringLiteral("Запускаю установщик…"));
    loading_indicator_->set_complete();
  } else {
    // Serves "downloading" and any name not listed above. The metrics line is left out because
    // render() writes it at each easing step.
    message_text_->setText(QStringLiteral("Скачиваю установщик обновления…"));
  }
}

void UpdateDownloadDialog::easing_step() {
  // Nanoseconds to seconds, held between 1 and 150 ms, so after a stall of 2 s the figures move as
  // if 0.15 s had passed.
  const double dt = std::clamp(static_cast<double>(motion_clock_.nsecsElapsed()) / 1e9, 0.001, 0.15);
  motion_clock_.restart();
  ease_toward_targets(dt);
}

void UpdateDownloadDialog::ease_toward_targets(double dt) {
  // Exponential approach with a time constant of 0.16 s: a 33 ms step covers about 19% of the gap,
  // a 150 ms step about 61%. Two short steps equal one long one, so timer jitter does not change
  // the pace, and the target is never overshot. The clamp is repeated because this method is
  // public and can be called without easing_step().
  const double blend = 1.0 - std::exp(-std::clamp(dt, 0.001, 0.15) / 0.16);
  shown_received_ += blend * (target_received_ - shown_received_);
  shown_percent_ += blend * (target_percent_ - shown_percent_);
  shown_speed_ += blend * (target_speed_ - shown_speed_);
  // The first known remaining time is taken as it is, since there is no earlier value to ease
  // from.
  if (target_remaining_) {
    shown_remaining_ =
        shown_remaining_ ? *shown_remaining_ + blend * (*target_remaining_ - *shown_remaining_) : *target_remaining_;
  }
  render();
}

void UpdateDownloadDialog::render() {
  // No animation for the figures: they are already eased, and a 180 ms wipe would be restarted
  // every 33 ms before it could finish.
  loading_indicator_->set_download_progress(shown_percent_, /*animate=*/false);
  percent_label_->setText(QString::number(static_cast<qint64>(std::nearbyint(shown_percent_))) + QLatin1Char('%'),
                          false);
  bytes_label_->setText(
      _format_download_bytes(shown_received_) + QStringLiteral(" из ") + _format_download_bytes(target_total_), false);
  const QString speed =
      shown_speed_ > 0 ? _format_download_bytes(shown_speed_) + QStringLiteral("/с") : QStringLiteral("—");
  metrics_label_->setText(QStringLiteral("Скорость: ") + speed + QStringLiteral("   •   Осталось: ") +
                              _format_download_time(shown_remaining_),
                          false);
}

void UpdateDownloadDialog::finish() {
  easing_timer_->stop();
  loading_indicator_->stop();
  // Set before done(), so that the overrides below no longer turn down a close that follows from
  // it.
  allow_close_ = true;
  done(QDialog::Accepted);
}

void UpdateDownloadDialog::close_animated() {
  if (allow_close_) ErrorDialog::close_animated();
}

void UpdateDownloadDialog::dismiss_animated() {
  if (allow_close_) ErrorDialog::dismiss_animated();
}

// QDialog calls reject() for the Esc key, so this keeps Esc from ending the dialog during the
// download.
void UpdateDownloadDialog::reject() {
  if (allow_close_) ErrorDialog::reject();
}

// Close requests from the window system, such as Alt+F4, arrive here first and not at reject().
void UpdateDownloadDialog::closeEvent(QCloseEvent* event) {
  if (!allow_close_) {
    // Refused before any clean-up, so the veil stays over the parent with the card.
    event->ignore();
    return;
  }
  ErrorDialog::closeEvent(event);
}

}  // namespace velkano::ui
