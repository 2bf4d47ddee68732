#pragma once

#include "app/ui/plain_label.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

// Outside values that look like markup, and the checks that a window shows them as typed.
namespace velkano::test_support {

// Three values that QLabel's automatic format would take for markup: a bold tag, a picture whose
// source is a real file on disk (shown as markup, the label would read it), and an entity.
class MarkupValues final {
 public:
  MarkupValues() {
    picture_ = dir_.filePath(QStringLiteral("seen.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(picture_, "PNG");
    img = QStringLiteral("<img src=\"file://%1\">").arg(picture_);
#ifdef __linux__
    watch_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd_ >= 0) inotify_add_watch(watch_fd_, picture_.toLocal8Bit().constData(), IN_OPEN | IN_ACCESS);
#endif
  }
  ~MarkupValues() {
#ifdef __linux__
    if (watch_fd_ >= 0) ::close(watch_fd_);
#endif
  }
  MarkupValues(const MarkupValues&) = delete;
  MarkupValues& operator=(const MarkupValues&) = delete;

  const QString bold = QStringLiteral("<b>x</b>");
  QString img;
  const QString entity = QStringLiteral("&lt;3");
  QStringList all() const { return {bold, img, entity}; }

  // Whether anything opened or read the picture since the values were made (inotify on Linux;
  // elsewhere the plain format checks alone stand).
  bool picture_was_read() const {
#ifdef __linux__
    if (watch_fd_ < 0) return false;
    alignas(inotify_event) char buffer[4096];
    return ::read(watch_fd_, buffer, sizeof buffer) > 0;
#else
    return false;
#endif
  }

 private:
  QTemporaryDir dir_;
  QString picture_;
  int watch_fd_ = -1;
};

// Every label of every top-level window of the program is plain text, or is one of the program's
// own rich texts that opted in; an opted-in label carries no outside value unescaped. Returns the
// texts of all labels, for the checks that a value is shown literally.
inline QStringList expect_every_label_plain(const MarkupValues& values) {
  QStringList texts;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    QList<QLabel*> labels = top->findChildren<QLabel*>();
    if (auto* self = qobject_cast<QLabel*>(top)) labels.push_back(self);
    for (const QLabel* label : labels) {
      if (label->window() != top) continue;  // a dialog's labels are counted under the dialog
      texts.push_back(label->text());
      if (ui::is_deliberate_rich_text(label)) {
        for (const QString& value : values.all()) {
          EXPECT_FALSE(label->text().contains(value))
              << label->objectName().toStdString() << " carries an outside value as markup";
        }
        continue;
      }
      EXPECT_EQ(label->textFormat(), Qt::PlainText)
          << "a label that may show outside text is not plain: " << label->objectName().toStdString() << " \""
          << label->text().toStdString() << "\" in " << top->metaObject()->className();
    }
  }
  return texts;
}

// Whether some label text contains `value` as typed.
inline bool shown_literally(const QStringList& texts, const QString& value) {
  for (const QString& text : texts) {
    if (text.contains(value)) return true;
  }
  return false;
}

}  // namespace velkano::test_support
