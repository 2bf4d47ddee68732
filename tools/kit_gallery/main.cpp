// The kit gallery: shows the interface kit's widgets on pages, in the dark and the light theme.
//   kit_gallery                 interactive: a page list with a theme switch
//   kit_gallery --shot DIR      writes every page in both themes to DIR/<page>-<theme>.png
//   kit_gallery --page NAME     limits either mode to one page
// Screenshots need a real display with a compositor (translucent pixels show black without one).
// The gallery reads and writes no settings of the user: the program's settings store (which the
// widgets read and the theme switch goes through) lies in a folder of the gallery's own, removed
// when it ends.
#include "app/config/config.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/widgets.h"
#include "tools/kit_gallery/gallery.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace velkano::gallery {
namespace {

void apply_theme(const QString& theme) {
  config::set_current_theme(theme);
  ui::apply_text_selection_palette(qApp, theme);
}

// Builds, stages and shoots one page; returns false when the file could not be written.
bool shoot(const Page& page, const QString& theme, const QDir& out) {
  apply_theme(theme);
  GalleryWindow window(page.size, page.title_bar);
  if (page.build) page.build(window);
  window.move(40, 40);
  window.show();
  window.raise();
  window.activateWindow();

  constexpr int kMapped = 250;  // mapped, painted and composited
  bool ok = false;
  bool shot_taken = false;
  QTimer::singleShot(kMapped, &window, [&] {
    if (page.stage) page.stage(window);
  });
  QTimer::singleShot(kMapped + page.settle_ms, &window, [&] {
    const QRect area = window.frameGeometry().adjusted(-30, -30, 30, 30);
    const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString file = out.filePath(page.name + QLatin1Char('-') + theme + QStringLiteral(".png"));
    ok = shot.save(file);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
    shot_taken = true;
    finish_all_dialogs();
  });
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (shot_taken) loop.quit();
  });
  poll.start(20);
  loop.exec();
  if (ui::MaterialTooltip* tip = ui::MaterialTooltip::existing()) tip->hide();
  window.close();
  QEventLoop settle;
  QTimer::singleShot(60, &settle, &QEventLoop::quit);
  settle.exec();
  return ok;
}

int run_shots(const QString& dir, const QString& only) {
  QDir out(dir);
  if (!out.mkpath(QStringLiteral("."))) return 2;
  bool ok = true;
  for (const QString& theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
    for (const Page& page : pages()) {
      if (!only.isEmpty() && page.name != only) continue;
      ok = shoot(page, theme, out) && ok;
    }
  }
  return ok ? 0 : 1;
}

// The interactive browser: one row of page buttons and a theme switch above the current page.
class Browser final : public QWidget {
 public:
  explicit Browser(QString only) : QWidget(nullptr), only_(std::move(only)) {
    setWindowTitle(QStringLiteral("Velkano kit gallery"));
    auto* layout = new QHBoxLayout(this);
    for (const Page& page : pages()) {
      if (!only_.isEmpty() && page.name != only_) continue;
      auto* b = new ui::RippleButton(page.name, this);
      connect(b, &QPushButton::clicked, this, [this, name = page.name] { open(name); });
      layout->addWidget(b);
    }
    auto* theme = new ui::RippleButton(QStringLiteral("тема"), this);
    connect(theme, &QPushButton::clicked, this, [this] {
      apply_theme(ui::current_theme_is_dark() ? QStringLiteral("light") : QStringLiteral("dark"));
      setStyleSheet(ui::get_app_stylesheet(config::CURRENT_THEME()));
      if (!current_.isEmpty()) open(current_);
    });
    layout->addWidget(theme);
    setStyleSheet(ui::get_app_stylesheet(config::CURRENT_THEME()));
  }

 private:
  void open(const QString& name) {
    delete window_.data();
    for (const Page& page : pages()) {
      if (page.name != name) continue;
      current_ = name;
      window_ = new GalleryWindow(page.size, page.title_bar);
      if (page.build) page.build(*window_);
      window_->move(pos() + QPoint(0, height() + 40));
      window_->show();
      if (page.stage) {
        QPointer<GalleryWindow> target = window_;
        QTimer::singleShot(300, this, [target, stage = page.stage] {
          if (target) stage(*target);
        });
      }
    }
  }

  QString only_;
  QString current_;
  QPointer<GalleryWindow> window_;
};

}  // namespace
}  // namespace velkano::gallery

int main(int argc, char** argv) {
  // Qt's store finds its folder through XDG_CONFIG_HOME at its first use (an empty one would name
  // the user's). HOME stays, where the display's cookie may be found.
  QTemporaryDir config;
  if (!config.isValid()) {
    std::fprintf(stderr, "kit_gallery: no folder for its own settings: %s\n", qPrintable(config.errorString()));
    return 1;
  }
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  QApplication app(argc, argv);
  velkano::ui::install_material_typography(&app);

  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption(
      {QStringLiteral("shot"), QStringLiteral("Write every page to PNG files in DIR."), QStringLiteral("DIR")});
  parser.addOption({QStringLiteral("page"), QStringLiteral("Only the page NAME."), QStringLiteral("NAME")});
  parser.addOption(
      {QStringLiteral("theme"), QStringLiteral("Start in the theme dark or light."), QStringLiteral("THEME")});
  parser.process(app);

  velkano::gallery::register_basic_pages();
  velkano::gallery::register_dialog_pages();
  velkano::gallery::register_view_pages();
  velkano::gallery::register_navigation_pages();
  velkano::gallery::register_input_pages();
  velkano::gallery::apply_theme(parser.value(QStringLiteral("theme")) == QLatin1String("light")
                                    ? QStringLiteral("light")
                                    : QStringLiteral("dark"));
  if (parser.isSet(QStringLiteral("shot"))) {
    return velkano::gallery::run_shots(parser.value(QStringLiteral("shot")), parser.value(QStringLiteral("page")));
  }
  velkano::gallery::Browser browser(parser.value(QStringLiteral("page")));
  browser.show();
  return app.exec();
}
