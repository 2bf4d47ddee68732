#pragma once

#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

// What the screenshot tools share: waiting on the event loop and writing a PNG of a window as the
// screen shows it (the compositor's shadow and transparency included).
namespace shots {

inline void wait_ms(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the event loop until `condition` holds or `timeout_ms` passed; whether it holds then.
inline bool wait_for(const std::function<bool()>& condition, int timeout_ms = 20000) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (condition()) return true;
    wait_ms(20);
  }
  return condition();
}

// Writes OUT/NAME.png of the screen under `window`'s frame, `margin` pixels wider on each side;
// says on stderr what it wrote.
inline bool shoot(QWidget& window, const QDir& out, const QString& name, int margin = 0) {
  const QRect area = window.frameGeometry().adjusted(-margin, -margin, margin, margin);
  const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  const QString file = out.filePath(name + QStringLiteral(".png"));
  const bool ok = shot.save(file);
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  return ok;
}

}  // namespace shots
