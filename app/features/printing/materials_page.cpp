/*
 * Shows fixed sets of label images as cards and prints a chosen set as one job in a separate
 * worker process. A click checks the files, reads the printer and size, disables the buttons and
 * shows the loader; the job itself is created on a later turn of the event loop. Its finished
 * signal, or a failure to create it, leads to one common end that restores the page and shows a
 * toast. start_pending_ and print_task_ together mark the page as busy, from the click to that
 * end, so one set prints at a time. shutdown() clears both, which makes late callbacks harmless to
 * the page.
 */
#include "app/features/printing/materials_page.h"

#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/config/config.h"
#include "app/features/printing/print_loader.h"
#include "app/services/isolated_print.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace velkano::printing {

namespace {

constexpr char MSG_FILES_MISSING[] = "Не удалось найти файлы для печати";
constexpr char MSG_PRINT_FAILED[] = "Не удалось отправить материалы на печать";

// Does nothing when the window has gone or has no toast, so callers need no check of their own.
void show_toast(const QWidget* window, const QString& text) {
  if (ui::MinimalToast* toast = window_toast(window)) toast->show_msg(text);
}

// The file scaled once to fit the box, aspect ratio kept; a null pixmap when it cannot be read.
QPixmap preview_pixmap(const QString& path, const QSize& box) {
  // The image is read at full size and then scaled smoothly. A 400 x 400 picture in a 112 x 170
  // box becomes 112 x 112, and the label centres it.
  QImageReader reader(path);
  const QImage image = reader.read();
  if (image.isNull()) return {};
  return QPixmap::fromImage(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The order of the files is the order in which their paths go to the job, and the text and
// button of a set state its number of files, so they must change together.
const std::vector<MaterialSet>& MATERIALS() {
  static const std::vector<MaterialSet> sets{
      {QStringLiteral("QR-коды для выдачи пакетов"),
       QStringLiteral("Три этикетки для среднего, большого пакета и пакета-майки."),
       QStringLiteral("Печать 3 этикеток"),
       {QStringLiteral("package_medium.png"), QStringLiteral("package_large.png"),
        QStringLiteral("package_tshirt.png")}},
      {QStringLiteral("QR-коды для сейф-пакетов"),
       QStringLiteral("Четыре этикетки: малый, средний, большой и КГТ."),
       QStringLiteral("Печать 4 этикеток"),
       {QStringLiteral("safe_small.png"), QStringLiteral("safe_medium.png"), QStringLiteral("safe_large.png"),
        QStringLiteral("safe_oversized.png")}},
  };
  return sets;
}

QString material_count_text(int count) {
  // Covers the sizes in use, 3 and 4; other counts take the second form, so a set of 2 or 22 files
  // would need another rule for correct Russian.
  const bool few = count == 3 || count == 4;
  return QString::number(count) + QStringLiteral(" отдельных ") +
         (few ? QStringLiteral("этикетки") : QStringLiteral("этикеток"));
}

PrintMaterialsPage::PrintMaterialsPage(QWidget* main_window, Options options)
    : QWidget(main_window), main_window_(main_window), options_(std::move(options)) {
  setObjectName(QStringLiteral("print_materials_page"));
  setAttribute(Qt::WA_StyledBackground, true);
  // Must be settled before build(), which already loads the previews from this folder.
  if (options_.materials_folder.isEmpty()) {
    options_.materials_folder = config::resource_path(QLatin1String(isolated_print::MATERIALS_FOLDER));
  }
  // resizeEvent() uses loader_ without a null check, so the loader has to exist before the page
  // can be resized.
  loader_ = new PrintLoader(this, main_window);
  build();
  update_style();
}

// Runs while the child objects still exist: Qt deletes the loader and the job later, in the base
// class destructor, so shutdown() can still use them.
PrintMaterialsPage::~PrintMaterialsPage() { shutdown(); }

// An absolute `file` is returned as it is; a relative one is resolved against the materials
// folder.
QString PrintMaterialsPage::material_path(const QString& file) const {
  return QDir(options_.materials_folder).absoluteFilePath(file);
}

void PrintMaterialsPage::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(36, 24, 36, 24);
  column->setSpacing(16);
  intro_ = new ui::PlainLabel(
      QStringLiteral("Выберите комплект - каждая карточка напечатается на отдельной термоэтикетке."), this);
  intro_->setObjectName(QStringLiteral("materials_intro"));
  intro_->setWordWrap(true);
  intro_->setFont(ui::roboto_points(13));
  column->addWidget(intro_);
  column->addSpacing(6);

  auto* row = new QHBoxLayout();
  row->setSpacing(20);
  // Equal stretch factors share the width evenly between the cards.
  for (const MaterialSet& set : MATERIALS()) row->addWidget(build_card(set), 1);
  column->addLayout(row, 1);
}

// Builds the widgets of one set, records them in cards_ and returns the frame for the caller to
// place. The widgets belong to their Qt parents; the Card holds plain pointers for
// set_buttons_enabled() and for reading the parts.
QFrame* PrintMaterialsPage::build_card(const MaterialSet& set) {
  Card card;
  card.frame = new QFrame(this);
  card.frame->setObjectName(QStringLiteral("print_material_card"));
  card.frame->setMinimumWidth(390);
  auto* layout = new QVBoxLayout(card.frame);
  layout->setContentsMargins(26, 24, 26, 24);
  layout->setSpacing(0);

  card.title = new ui::PlainLabel(set.title, card.frame);
  card.title->setObjectName(QStringLiteral("print_material_title"));
  card.title->setWordWrap(true);
  card.title->setFont(ui::roboto_points(19, QFont::Bold));
  layout->addWidget(card.title);
  layout->addSpacing(7);

  card.description = new ui::PlainLabel(set.description, card.frame);
  card.description->setObjectName(QStringLiteral("print_material_description"));
  card.description->setWordWrap(true);
  card.description->setMinimumHeight(38);
  card.description->setFont(ui::roboto_points(11));
  layout->addWidget(card.description);
  layout->addSpacing(20);

  // Three previews with their gaps take 3 x 112 + 2 x 8 = 352 pixels across, four take 4 x 88 + 3
  // x 8 = 376. The smaller box keeps the larger set at about the same width.
  const QSize box = set.files.size() == 3 ? QSize(112, 170) : QSize(88, 145);
  auto* previews = new QHBoxLayout();
  previews->setSpacing(8);
  previews->addStretch(1);
  for (const QString& file : set.files) {
    auto* preview = new ui::PlainLabel(card.frame);
    preview->setObjectName(QStringLiteral("print_material_preview"));
    preview->setFixedSize(box);
    preview->setAlignment(Qt::AlignCenter);
    const QPixmap pixmap = preview_pixmap(material_path(file), box);
    // An unreadable file leaves a blank label of the same fixed size, so the row keeps its shape.
    // The button stays enabled; the file is looked up again on the click.
    if (!pixmap.isNull()) preview->setPixmap(pixmap);
    previews->addWidget(preview);
    card.previews.push_back(preview);
  }
  previews->addStretch(1);
  layout->addLayout(previews);
  layout->addStretch(1);
  layout->addSpacing(18);

  card.count = new ui::PlainLabel(material_count_text(static_cast<int>(set.files.size())), card.frame);
  card.count->setObjectName(QStringLiteral("print_material_count"));
  card.count->setAlignment(Qt::AlignCenter);
  card.count->setFont(ui::roboto_points(11, QFont::DemiBold));
  layout->addWidget(card.count);
  layout->addSpacing(12);

  card.button = new ui::RippleButton(set.button, card.frame);
  card.button->setObjectName(QStringLiteral("print_material_button"));
  card.button->setFixedHeight(46);
  layout->addWidget(card.button);
  // The file list is captured by value, so the handler does not depend on the set passed to
  // build_card().
  connect(card.button, &QPushButton::clicked, this, [this, files = set.files] { _print_material_set(files); });

  cards_.push_back(card);
  return card.frame;
}

// Rebuilds the sheet from the current theme, so it has to be called again after a theme change.
// The selectors match the object names given in the constructor, build() and build_card();
// renaming a widget there without changing it here drops its style.
void PrintMaterialsPage::update_style() {
  const bool dark = config::theme_is_dark();
  const QString page = dark ? QStringLiteral("#0B0B0D") : QStringLiteral("#F3F4F6");
  const QString card = dark ? QStringLiteral("#242427") : QStringLiteral("#FFFFFF");
  const QString border = dark ? QStringLiteral("#37373D") : QStringLiteral("#E2E2E8");
  const QString title = dark ? QStringLiteral("#F5F5F7") : QStringLiteral("#1D1D1F");
  const QString dim = dark ? QStringLiteral("#AAAAB2") : QStringLiteral("#73737B");
  const QString button = dark ? QStringLiteral("#0A84FF") : QStringLiteral("#007AFF");
  // One sheet for the whole page: every sheet set on a widget re-polishes its whole subtree, so
  // the cards' rules live here instead of on each card, label and button.
  const QString plain = QStringLiteral("QLabel#%1 { color: %2; background: transparent; border: none; }");
  QString sheet = QStringLiteral("QWidget#print_materials_page { background-color: %1; }").arg(page);
  sheet += plain.arg(QStringLiteral("materials_intro"), dim);
  sheet +=
      QStringLiteral("QFrame#print_material_card { background-color: %1; border: 1px solid %2; border-radius: 24px; }")
          .arg(card, border);
  sheet += plain.arg(QStringLiteral("print_material_title"), title);
  sheet += plain.arg(QStringLiteral("print_material_description"), dim);
  sheet += plain.arg(QStringLiteral("print_material_count"), dim);
  sheet += QStringLiteral("QLabel#print_material_preview { background: transparent; border: none; }");
  // The normal colour follows the theme, while the hover and pressed colours are the same in both
  // themes.
  sheet += QStringLiteral(
               "QPushButton#print_material_button { background-color: %1; color: #FFFFFF; "
               "font-weight: 700; border: none; border-radius: 14px; }"
               "QPushButton#print_material_button:hover { background-color: #3B96FA; }"
               "QPushButton#print_material_button:pressed { background-color: #0877E9; }")
               .arg(button);
  ui::set_style_sheet_if_changed(this, sheet);
}

// Covers the buttons of all cards, not just the clicked one, because the page runs a single job at
// a time.
void PrintMaterialsPage::set_buttons_enabled(bool enabled) {
  for (const Card& card : cards_) card.button->setEnabled(enabled);
}

void PrintMaterialsPage::_print_material_set(const QStringList& files) {
  // The disabled buttons already stop a second click; this also covers direct calls to this public
  // method.
  if (shut_down_ || print_pending()) return;
  QStringList paths;
  for (const QString& file : files) {
    const QString path = material_path(file);
    // All files are checked before anything on the page changes, so one missing file means that
    // nothing is printed and there is nothing to undo.
    if (!QFileInfo(path).isFile()) {
      show_toast(main_window_, QString::fromUtf8(MSG_FILES_MISSING));
      return;
    }
    paths.append(path);
  }
  // Taken at the click, so a change of settings before the delayed start does not affect this job.
  const PrintTarget target = window_print_target(main_window_);
  set_buttons_enabled(false);
  loader_->show();
  // The veil and the indicator are painted before the job's folder is written and its process
  // started.
  start_pending_ = true;
  // With the page as context, Qt drops the call if the page is destroyed first. When no printer is
  // chosen, the job gets an empty name.
  QTimer::singleShot(0, this, [this, paths, printer = target.printer.value_or(QString()), target] {
    // shutdown() may have run between the click and this call; it clears the flag to cancel the
    // start.
    if (!start_pending_) return;
    _start_isolated_material_print(paths, printer, target.width_mm, target.height_mm);
  });
}

void PrintMaterialsPage::_start_isolated_material_print(const QStringList& paths, const QString& printer, double width,
                                                        double height) {
  // From here print_task_ takes over as the busy mark. If the job cannot be created, both are
  // clear and the page is free again.
  start_pending_ = false;
  isolated_print::IsolatedLabelPrintJob* job = nullptr;
  try {
    job = new isolated_print::IsolatedLabelPrintJob({}, printer, width, height, this,
                                                    isolated_print::DEFAULT_TIMEOUT_SECONDS, paths);
  } catch (const std::exception& error) {
    // A null job tells the common end that nothing was started; it still enables the buttons,
    // hides the loader and reports the failure.
    _material_print_finished(nullptr, QString::fromUtf8(error.what()));
    return;
  }
  if (!options_.worker_program.isEmpty()) job->set_worker_program(options_.worker_program);
  // The job, the count and the connection are all in place before start(), so a finished signal
  // sent from within start() is handled like a later one.
  print_task_ = job;
  print_count_ = static_cast<int>(paths.size());
  connect(job, &isolated_print::IsolatedLabelPrintJob::finished, this,
          [this, job](const QString& error) { _material_print_finished(job, error); });
  job->start();
}

// The single end of a print attempt. A null `job` means that creation failed; an empty `error`
// with a job means success.
void PrintMaterialsPage::_material_print_finished(isolated_print::IsolatedLabelPrintJob* job, const QString& error) {
  // Ignores a job that is no longer the current one, such as one that shutdown() has let go.
  if (job != nullptr && job != print_task_) return;
  const int count = print_count_;
  print_count_ = 0;
  // Deletion is deferred because this normally runs inside the job's own signal, where deleting
  // the sender at once would be unsafe.
  if (print_task_) print_task_->deleteLater();
  print_task_ = nullptr;
  set_buttons_enabled(true);
  loader_->hide();
  // The worker's own text stays out of the toast: the operator needs only whether it went out.
  show_toast(main_window_, error.isEmpty() && job != nullptr
                               ? QStringLiteral("Отправлено на печать: %1 этикетки").arg(count)
                               : QString::fromUtf8(MSG_PRINT_FAILED));
}

void PrintMaterialsPage::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  start_pending_ = false;
  if (isolated_print::IsolatedLabelPrintJob* job = print_task_) {
    // Cleared before cancel(), so a finished signal sent during the cancelling no longer matches
    // print_task_ and shows no toast.
    print_task_ = nullptr;
    job->cancel();
    job->deleteLater();
  }
  print_count_ = 0;
  // Skips the minimum display time that hide() would wait for.
  if (loader_) loader_->hide_now();
}

void PrintMaterialsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The indicator is placed by hand and not by a layout, so it has to be moved when the size
  // changes.
  loader_->recenter();
}

}  // namespace velkano::printing
