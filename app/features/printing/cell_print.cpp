/*
 * Builds the page of cell autoprint: a centred card with a title, a switch, a QR preview and a
 * status line, wired to a CellAutoprintEngine that the page owns. The switch drives the engine's
 * monitoring, and the engine's status changes come back to the status card through the error-text
 * filter. The engine reaches the window and the print road only through the callbacks given to it
 * here: print a cell, read the current printer and size, show a toast, ask whether the settings
 * dialog is open. The startup preference is applied by a separate call once the page exists, and
 * shutdown stops the engine before the page is taken apart.
 */
#include "app/features/printing/cell_print.h"

#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/config/config.h"
#include "app/config/settings_store.h"
#include "app/features/printing/cell_label_print.h"
#include "app/features/printing/qr_preview.h"
#include "app/features/printing/status_card.h"
#include "app/features/settings/settings_page.h"
#include "app/ui/typography.h"
#include "app/ui/user_safe.h"
#include "app/ui/widgets/controls/toggle.h"
#include "app/ui/widgets/feedback/toast.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velkano::printing {

namespace {

// The cell label road: raw TSPL for XPrinter-class printers, the driver otherwise; throws when
// the label was not handed to the printer.
void print_cell_label_job(const QString& cell, const PrintTarget& target) {
  // An unset printer becomes an empty setting, which stands for the default printer further down.
  // The returned bool can be dropped because a failure arrives as a PrintError.
  print_cell_labels_job(cell, target.printer.value_or(QString()), target.width_mm, target.height_mm);
}

}  // namespace

// Callbacks left empty in `options` get the real print road and the settings page's target, so a
// caller can replace either one alone. The engine and the widgets must both exist before the
// connections between them are made.
CellPrintPage::CellPrintPage(QWidget* main_window, CellPrintPageOptions options)
    : QWidget(main_window), _main_window(main_window) {
  setObjectName(QStringLiteral("cell_print_page"));
  // The page paints its own background from its style sheet (a plain widget would not).
  setAttribute(Qt::WA_StyledBackground, true);
  CellAutoprintDeps deps;
  deps.clock = options.clock;
  deps.print_cell = options.print_cell ? options.print_cell : &print_cell_label_job;
  deps.print_target = options.print_target ? options.print_target : [this] { return settings_print_target(); };
  deps.toast = [this](const QString& text) {
    if (ui::MinimalToast* toast = window_toast()) toast->show_msg(text);
  };
  // The settings dialog asks for the test label and tells its outcome on its own status line.
  deps.test_label_told_elsewhere = [this] {
    // Asked anew on each call, since the dialog comes and goes; without a settings page the answer
    // is false.
    const print_settings::SettingsPage* settings = settings_controller();
    return settings != nullptr && settings->shown_dialog() != nullptr;
  };
  engine_ = new CellAutoprintEngine(std::move(deps), this);
  build();
  // A detail may carry words the program did not write (the listener's failure): it passes the
  // filter in front of every shown error.
  connect(engine_, &CellAutoprintEngine::status_changed, status_,
          [card = status_](const QString& mode, const QString& title, const QString& detail) {
            card->set_state(mode, title, ui::safe_user_text(detail));
          });
  // The connection above carries only later changes, so the status the engine already holds is
  // copied once by hand, through the same filter.
  const AutoprintStatus& first = engine_->status();
  status_->set_state(first.mode, first.title, ui::safe_user_text(first.detail));
  connect(toggle_, &ui::MaterialToggle::toggled, engine_, &CellAutoprintEngine::_set_monitoring);
  update_style();
}

// The engine is a child object, deleted only after this destructor's body and the page's own
// members are gone, while its callbacks capture `this`. It is therefore stopped here, where they
// can still be called.
CellPrintPage::~CellPrintPage() { shutdown(); }

void CellPrintPage::build() {
  auto* page_layout = new QVBoxLayout(this);
  page_layout->setContentsMargins(24, 24, 24, 24);
  page_layout->setSpacing(0);
  page_layout->addStretch(1);

  card_ = new QFrame(this);
  card_->setObjectName(QStringLiteral("cell_print_card"));
  // With the page's 24 px margins the layout asks for at least 620 + 2 * 24 = 668 px of width;
  // anything beyond the card goes to the stretches on both sides.
  card_->setMinimumWidth(620);
  card_->setMaximumWidth(650);
  auto* card_layout = new QVBoxLayout(card_);
  card_layout->setContentsMargins(38, 30, 38, 30);
  card_layout->setSpacing(0);

  auto* header = new QHBoxLayout();
  header->setSpacing(24);
  auto* title_block = new QVBoxLayout();
  title_block->setSpacing(0);
  title_ = new ui::PlainLabel(QStringLiteral("Автопечать ячеек"), card_);
  title_->setFont(ui::roboto_points(20, QFont::Bold));
  description_ = new ui::PlainLabel(QStringLiteral("Печатает ячейку сразу после приёмки нового товара"), card_);
  description_->setFont(ui::roboto_points(11));
  description_->setWordWrap(true);
  title_block->addWidget(title_);
  title_block->addSpacing(4);
  title_block->addWidget(description_);
  header->addLayout(title_block, 1);
  toggle_ = new ui::MaterialToggle(card_);
  // A scanner types its codes, Enter included, into whatever window has the focus, this one
  // too: a switch holding the focus would flip on that Enter and stop automatic printing. It is
  // switched with the mouse only.
  toggle_->setFocusPolicy(Qt::NoFocus);
  header->addWidget(toggle_, 0, Qt::AlignRight | Qt::AlignVCenter);
  card_layout->addLayout(header);

  card_layout->addSpacing(18);
  divider_ = new QFrame(card_);
  divider_->setObjectName(QStringLiteral("cell_print_divider"));
  divider_->setFixedHeight(1);
  card_layout->addWidget(divider_);
  card_layout->addSpacing(22);

  auto* preview_row = new QHBoxLayout();
  preview_row->addStretch(1);
  preview_ = new AnimatedCellQrPreview(card_);
  preview_row->addWidget(preview_);
  preview_row->addStretch(1);
  card_layout->addLayout(preview_row);

  card_layout->addSpacing(18);
  status_ = new AnimatedAutoPrintStatus(card_);
  card_layout->addWidget(status_);

  auto* card_row = new QHBoxLayout();
  card_row->addStretch(1);
  card_row->addWidget(card_);
  card_row->addStretch(1);
  page_layout->addLayout(card_row);
  page_layout->addStretch(1);
}

// Must run again after a theme change, since the colours are picked at the time of the call. The
// page's sheet has no selector and so reaches its children too, which is why the labels set a
// transparent background of their own.
void CellPrintPage::update_style() {
  const bool dark = config::theme_is_dark();
  const QString page = dark ? QStringLiteral("#161618") : QStringLiteral("#F3F4F6");
  const QString card = dark ? QStringLiteral("#242427") : QStringLiteral("#FFFFFF");
  const QString border = dark ? QStringLiteral("#34343A") : QStringLiteral("#E7E7EC");
  const QString title = dark ? QStringLiteral("#F4F4F5") : QStringLiteral("#1C1C1E");
  const QString description = dark ? QStringLiteral("#A1A1AA") : QStringLiteral("#6E6E73");
  ui::set_style_sheet_if_changed(this, QStringLiteral("background-color: %1;").arg(page));
  // The rule names the card's object: a bare QFrame rule would also put the border and the
  // rounding on the frames and labels inside it.
  ui::set_style_sheet_if_changed(
      card_,
      QStringLiteral("QFrame#cell_print_card { background-color: %1; border: 1px solid %2; border-radius: 28px; }")
          .arg(card, border));
  ui::set_style_sheet_if_changed(title_,
                                 QStringLiteral("color: %1; background: transparent; border: none;").arg(title));
  ui::set_style_sheet_if_changed(description_,
                                 QStringLiteral("color: %1; background: transparent; border: none;").arg(description));
  ui::set_style_sheet_if_changed(divider_, QStringLiteral("background-color: %1; border: none;").arg(border));
  status_->update_colors();
}

// Takes effect once; later calls leave the switch as the user has set it.
void CellPrintPage::apply_startup_preference() {
  if (_startup_preference_applied || engine_->shutting_down()) return;
  _startup_preference_applied = true;
  const bool wanted =
      config::settings().value(QLatin1String(STARTUP_SETTINGS_KEY), true, QMetaType(QMetaType::Bool)).toBool();
  // Changing the switch starts or stops monitoring through its toggled signal. When it already
  // stands as wanted, no signal comes, so the status is set directly.
  if (toggle_->isChecked() != wanted) {
    toggle_->setChecked(wanted);
  } else {
    engine_->_set_status(wanted);
  }
}

void CellPrintPage::print_test_label() { engine_->print_test_label(); }

void CellPrintPage::shutdown() { engine_->shutdown(); }

// Looked up on each call, so a toast created after the page is still found; null when the window
// is gone or has none among its direct children.
ui::MinimalToast* CellPrintPage::window_toast() const {
  if (!_main_window) return nullptr;
  return _main_window->findChild<ui::MinimalToast*>(QString(), Qt::FindDirectChildrenOnly);
}

print_settings::SettingsPage* CellPrintPage::settings_controller() const {
  if (!_main_window) return nullptr;
  return _main_window->findChild<print_settings::SettingsPage*>(QString(), Qt::FindDirectChildrenOnly);
}

// Reads the settings at the moment of the call, so a changed printer or size counts from the next
// request. It touches widgets and belongs on the GUI thread.
PrintTarget CellPrintPage::settings_print_target() const {
  // Without a settings controller: the system's default printer and 58 x 40 mm.
  PrintTarget target;
  const print_settings::SettingsPage* settings = settings_controller();
  if (settings == nullptr) return target;
  target.printer = settings->get_selected_printer();
  const print_settings::LabelSizeEntry size = settings->get_selected_size();
  // The size is taken as a pair or not at all: 75 x 0 leaves the default 58 x 40, not a mixed 75 x
  // 40. The chosen printer is kept either way.
  if (size.width > 0 && size.height > 0) {
    target.width_mm = size.width;
    target.height_mm = size.height;
  }
  return target;
}

}  // namespace velkano::printing
