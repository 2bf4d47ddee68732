// Gallery pages of the window chrome and the dialogs: a main-window mock with its title bar, the
// loading veil, an alert over the dimmed window, a dialog over a dialog, the restart prompt, the
// update offer and every stage of the download card.
#include "app/ui/dialogs/base.h"
#include "app/ui/dialogs/dialogs.h"
#include "app/ui/widgets/widgets.h"
#include "tools/kit_gallery/gallery.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>

namespace velkano::gallery {

namespace {

// Shows each dialog over the same mock section: build_section fills the window, and a stage
// function then opens something on top. Dialogs live on the stack inside a callback handed to
// later, because exec() holds its caller until the dialog closes and would otherwise keep the
// stage function from returning. Whatever must happen while a dialog is open is therefore queued
// before its exec() call and runs from the dialog's own event loop. The callbacks hold the window
// by reference, so it has to outlive them.
const QSize kMainWindow(1280, 800);

// The main window's header and a table, standing in for a section.
void build_section(GalleryWindow& w) {
  // ContentArea is not created here; it has to exist in the window already, and it becomes the
  // parent of the header and the table.
  QWidget* area = w.central_widget()->findChild<QWidget*>(QStringLiteral("ContentArea"));
  auto* header = new QLabel(QStringLiteral("Склад"), area);
  header->setObjectName(QStringLiteral("title_label"));
  w.content()->addWidget(header);
  auto* table = new ui::RippledTableView(area);
  auto* model = new QStandardItemModel(12, 4, table);
  model->setHorizontalHeaderLabels(
      {QStringLiteral("Ячейка"), QStringLiteral("Клиент"), QStringLiteral("Телефон"), QStringLiteral("Сумма")});
  // Values are derived from the row number so that every row differs. Row 0 is cell 214 with
  // client 48213770, the same pair SampleDialog shows, so the stacked page reads as details of the
  // first row.
  for (int r = 0; r < 12; ++r) {
    model->setItem(r, 0, new QStandardItem(QString::number(214 + r)));
    model->setItem(r, 1, new QStandardItem(QString::number(48213770 + r * 113)));
    model->setItem(r, 2, new QStandardItem(QStringLiteral("+799*****%1").arg(1200 + r * 7)));
    model->setItem(r, 3, new QStandardItem(QStringLiteral("%1 ₽").arg((r + 2) * 830)));
  }
  table->setModel(model);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  // This has to follow setModel, since the widths are measured from the model's contents; the last
  // column then takes what is left of the width.
  table->resizeColumnsToContents();
  table->setAlternatingRowColors(true);
  // The stretch factor of 1 gives the table the height the header does not use.
  w.content()->addWidget(table, 1);
}

void build_loading(GalleryWindow& w) {
  build_section(w);
  QWidget* area = w.central_widget()->findChild<QWidget*>(QStringLiteral("ContentArea"));
  // The veil is only created and named here; stage_loading finds it by that name and shows it.
  auto* overlay = new ui::MaterialLoadingOverlay(w.central_widget(), 0, area);
  overlay->setObjectName(QStringLiteral("stage_veil"));
  // The indicator's other faces, on a strip of their own above the veil.
  auto* strip = new QWidget(w.central_widget());
  // The strip belongs to no layout, so its place is set by hand: x from 40 to 440 and y from 640
  // to 740, within the 800 px window height.
  strip->setGeometry(40, 640, 400, 100);
  strip->setObjectName(QStringLiteral("indicator_strip"));
  auto* row = new QHBoxLayout(strip);
  for (int i = 0; i < 3; ++i) {
    auto* indicator = new ui::MaterialLoadingIndicator(strip);
    indicator->setObjectName(QStringLiteral("indicator_%1").arg(i));
    row->addWidget(indicator);
  }
}

void stage_loading(GalleryWindow& w) {
  if (auto* overlay = w.findChild<ui::MaterialLoadingOverlay*>(QStringLiteral("stage_veil"))) {
    overlay->show_loading(/*transparent_veil=*/false, /*solid_veil=*/false);
  }
  // The strip is raised after the veil has been shown, since it would be hidden if the veil ended
  // up above it in the stacking order.
  if (auto* strip = w.findChild<QWidget*>(QStringLiteral("indicator_strip"))) strip->raise();
  // The strip's own name, indicator_strip, also fits this pattern; it stays out of the list
  // because it is a plain QWidget and the search is limited to the indicator type.
  const auto indicators =
      w.findChildren<ui::MaterialLoadingIndicator*>(QRegularExpression(QStringLiteral("^indicator_")));
  // All three are started first, then the second is switched to 62 percent progress and the third
  // to complete, while the first keeps running as started.
  for (auto* indicator : indicators) indicator->start();
  if (indicators.size() == 3) {
    indicators[1]->set_download_progress(62, false);
    indicators[2]->set_complete(false);
  }
}

void stage_alert(GalleryWindow& w) {
  later(0, [&w] {
    ui::ErrorDialog alert(QStringLiteral("Не удалось получить код"),
                          QStringLiteral("Сервер не ответил вовремя. Проверьте подключение к интернету и повторите."),
                          &w);
    alert.exec();
  });
}

void stage_long_alert(GalleryWindow& w) {
  later(0, [&w] {
    // Fourteen copies of one sentence make a text far longer than the plain alert's. This alert
    // also names both of its buttons, where the plain one relies on the default options.
    const QString text =
        QString(QStringLiteral("Сервер вернул подробное описание ошибки, которое не помещается. ")).repeated(14);
    ui::ErrorDialog alert(
        QStringLiteral("Очень длинное сообщение"), text, &w,
        ui::AlertOptions{.primary_text = QStringLiteral("Повторить"), .secondary_text = QStringLiteral("Отмена")});
    alert.exec();
  });
}

// A frame dialog with a little content.
class SampleDialog final : public ui::AnimatedDialog {
 public:
  SampleDialog(const QString& title, QSize size, QWidget* parent)
      : AnimatedDialog(title, size.width(), size.height(), parent) {
    for (const QString& line : {QStringLiteral("Ячейка: 214"), QStringLiteral("Клиент: 48213770"),
                                QStringLiteral("Итого: 12 450 ₽")}) {
      // Each line is passed both as the displayed text and as the value, with an empty title.
      content_layout()->addWidget(new ui::CopyRippleItem(QString(), line, line, nullptr, container()));
    }
    content_layout()->addStretch();
  }
};

void stage_stacked(GalleryWindow& w) {
  later(0, [&w] {
    SampleDialog lower(QStringLiteral("Детали ячейки: 214"), QSize(560, 460), &w);
    // The upper dialog is queued before lower.exec() and opens from inside that call. The
    // reference to lower is valid only while that call is running, so lower must still be open
    // when the callback fires.
    later(250, [&lower] {
      SampleDialog upper(QStringLiteral("Код клиента"), QSize(380, 240), &lower);
      upper.exec();
    });
    lower.exec();
  });
}

void stage_restart(GalleryWindow& w) {
  later(0, [&w] {
    ui::RestartRequiredDialog prompt(&w);
    prompt.exec();
  });
}

void stage_update(GalleryWindow& w) {
  later(0, [&w] {
    ui::UpdateAvailableDialog offer(QStringLiteral("0.0.13"), QStringLiteral("0.0.14"), &w);
    offer.exec();
  });
}

// Builds a consistent progress record from a single fraction. For 0.37 of 50331648 bytes, received
// is cut down to 18622709, percent is 37, and the remaining 30.24 MiB at 3.4 MiB per second come
// to about 8.9 seconds; for 1.0 nothing remains.
update_check::DownloadProgress progress_at(update_check::DownloadStage stage, double fraction) {
  update_check::DownloadProgress p;
  p.stage = stage;
  p.total = 48 * 1024 * 1024;
  p.received = static_cast<qint64>(p.total * fraction);
  p.percent = fraction * 100;
  p.speed = 3.4 * 1024 * 1024;
  p.remaining_seconds = (p.total - p.received) / p.speed;
  return p;
}

// Returns the stage function for one download stage. The stage is captured by value because the
// returned function is called long after this one has ended.
std::function<void(GalleryWindow&)> stage_download(update_check::DownloadStage stage) {
  return [stage](GalleryWindow& w) {
    later(0, [&w, stage] {
      ui::UpdateDownloadDialog card(QStringLiteral("0.0.14"), 48 * 1024 * 1024, &w);
      using S = update_check::DownloadStage;
      // For Connecting no progress is sent, so the card stays in the state it opens with.
      if (stage != S::Connecting) {
        later(150, [&card, stage] {
          // The card is walked through the earlier stages instead of jumping to the last:
          // Verifying gets two updates, Ready gets three, each in the order a real download would
          // bring them.
          card.update_progress(progress_at(S::Downloading, 0.37));
          if (stage == S::Verifying || stage == S::Ready) card.update_progress(progress_at(S::Verifying, 1.0));
          if (stage == S::Ready) card.update_progress(progress_at(S::Ready, 1.0));
        });
      }
      card.exec();
    });
  };
}

}  // namespace

void register_dialog_pages() {
  using S = update_check::DownloadStage;
  // The plain window page has no stage function, because the mock section alone is its subject;
  // the other pages reuse the same window size and differ in what is opened over it.
  register_page({QStringLiteral("window"), kMainWindow, true, build_section, {}, 150});
  register_page({QStringLiteral("loading"), kMainWindow, true, build_loading, stage_loading, 300});
  register_page({QStringLiteral("alert"), kMainWindow, true, build_section, stage_alert, 450});
  register_page({QStringLiteral("alert-long"), kMainWindow, true, build_section, stage_long_alert, 450});
  register_page({QStringLiteral("stacked"), kMainWindow, true, build_section, stage_stacked, 750});
  register_page({QStringLiteral("restart"), kMainWindow, true, build_section, stage_restart, 450});
  register_page({QStringLiteral("update"), kMainWindow, true, build_section, stage_update, 450});
  register_page(
      {QStringLiteral("download-connecting"), kMainWindow, true, build_section, stage_download(S::Connecting), 500});
  register_page(
      {QStringLiteral("download-downloading"), kMainWindow, true, build_section, stage_download(S::Downloading), 1200});
  register_page(
      {QStringLiteral("download-verifying"), kMainWindow, true, build_section, stage_download(S::Verifying), 800});
  register_page({QStringLiteral("download-ready"), kMainWindow, true, build_section, stage_download(S::Ready), 1000});
}

}  // namespace velkano::gallery
