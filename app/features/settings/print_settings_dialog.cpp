/*
 * Runs the settings card, where each choice goes to the SettingsPage controller at once, without a
 * separate save step. Changes that take time, such as start at logon and the test print, come back
 * as signals from the controller. Printer lists arrive through a future, one query at a time, the
 * first being scheduled by the constructor. All parts report on one status line, where a serial
 * number per text decides which timers may clear it. The nested dialogs are opened from delayed
 * callbacks, and the ones for size and restart check afterwards that this dialog still exists.
 */
#include "app/features/settings/print_settings_dialog.h"

#include "app/features/settings/custom_label_size_dialog.h"
#include "app/features/settings/settings_page.h"
#include "app/runtime/page_task.h"
#include "app/services/windows_startup.h"
#include "app/ui/dialogs/messages.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/typography.h"
#include "app/ui/widgets/controls/dropdown.h"
#include "app/ui/widgets/controls/filled_select.h"
#include "app/ui/widgets/loading/loading_overlay.h"
#include "app/ui/widgets/ripple/ripple_button.h"
#include "app/ui/widgets/ripple/selection_check_box.h"
#include "app/ui_scale/ui_scale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace velkano::print_settings {

namespace {

constexpr int kPrinterPickClearMs = 1200;
constexpr int kSizePickClearMs = 1200;
constexpr int kCustomSizeClearMs = 1600;
constexpr int kScaleAppliedClearMs = 1600;
constexpr int kRestartDeclinedClearMs = 2600;
constexpr int kAutoprintClearMs = 1800;
constexpr int kStartupClearMs = 1600;
constexpr int kRefreshEndClearMs = 1500;
constexpr int kTestPrintClearMs = 1500;
constexpr int kTestPrintOutcomeClearMs = 2600;
constexpr int kCustomSizeOpenDelayMs = 130;
constexpr int kRestartPromptDelayMs = 160;
constexpr int kRestartDelayMs = 180;
constexpr int kRefreshOverlayMinimumMs = 500;

QString hint_for_scale(int scale) { return QStringLiteral("%1%").arg(scale); }

// No value stands for the default printer and is shown under its label.
QString printer_shown(const std::optional<QString>& printer) {
  return printer.value_or(QString::fromUtf8(DEFAULT_PRINTER_LABEL));
}

}  // namespace

// ---- PrintSettingsDialog ----------------------------------------------------------------------

PrintSettingsDialog::PrintSettingsDialog(SettingsPage* controller, const QStringList& printer_names,
                                         const std::optional<QString>& printer_error, QWidget* parent)
    : ui::AnimatedDialog(QStringLiteral("Настройки"), kWidth, kHeight, parent), controller_(controller) {
  setObjectName(QStringLiteral("PrintSettingsDialog"));
  build_content();

  connect(controller_, &SettingsPage::startupChangeFinished, this, &PrintSettingsDialog::_on_startup_change_finished);
  connect(controller_, &SettingsPage::startupStateResolved, this, &PrintSettingsDialog::_on_startup_state_resolved);

  printer_notifier_ = new runtime::PageFutureNotifier(this);
  connect(printer_notifier_, &runtime::PageFutureNotifier::finished, this, &PrintSettingsDialog::_on_printer_future);

  loading_overlay_ = new ui::MaterialLoadingOverlay(container(), 16);
  loading_overlay_->_minimum_total_ms = kRefreshOverlayMinimumMs;

  // Has to follow build_content, since it styles the widgets made there.
  update_style();
  // The seed list (the stored printer, or nothing) stands until the dialog's own first query
  // has answered.
  rebuild_printer_entries(printer_names, printer_error);
  // Starts from the event loop, after the constructor has returned. A refresh may have started a
  // query by then, in which case that one serves for both.
  _schedule_dialog_callback(0, [this] {
    if (!printer_query_running_) start_printer_query(true);
  });
}

PrintSettingsDialog::~PrintSettingsDialog() = default;

void PrintSettingsDialog::build_content() {
  QVBoxLayout* layout = content_layout();
  layout->setContentsMargins(28, 8, 28, 26);
  layout->setSpacing(0);

  title_label_ = new ui::PlainLabel(QStringLiteral("Настройки"), container());
  // The object names set in this method are the selectors used by update_style and
  // apply_status_style; a name changed in one place only loses its styling.
  title_label_->setObjectName(QStringLiteral("settings_dialog_title"));
  title_label_->setFont(ui::roboto_points(20, QFont::Bold));
  layout->addWidget(title_label_);
  layout->addSpacing(5);

  subtitle_label_ =
      new ui::PlainLabel(QStringLiteral("Настройте печать, масштаб приложения и поведение при запуске"), container());
  subtitle_label_->setObjectName(QStringLiteral("settings_dialog_subtitle"));
  subtitle_label_->setFont(ui::roboto_points(10));
  subtitle_label_->setWordWrap(true);
  layout->addWidget(subtitle_label_);
  layout->addSpacing(22);

  fields_card_ = new QWidget(container());
  fields_card_->setObjectName(QStringLiteral("settings_fields_card"));
  auto* fields = new QVBoxLayout(fields_card_);
  fields->setContentsMargins(0, 0, 0, 0);
  fields->setSpacing(14);

  // The printer and size lists start empty; rebuild_printer_entries and _refresh_size_entries fill
  // them.
  printer_select_ = new ui::MaterialFilledComboBox(QStringLiteral("Принтер"), {}, fields_card_);
  size_select_ = new ui::MaterialFilledComboBox(QStringLiteral("Размер этикетки"), {}, fields_card_);
  QStringList scales;
  for (int scale : ui_scale::UI_SCALE_OPTIONS) scales.append(hint_for_scale(scale));
  scale_select_ = new ui::MaterialFilledComboBox(QStringLiteral("Масштаб приложения"), scales, fields_card_);
  scale_select_->setCurrentIndex(controller_->_index_for_ui_scale(controller_->selected_ui_scale()));
  startup_check_ = new ui::MaterialSelectionCheckBox(QStringLiteral("Запускать вместе с Windows"), fields_card_);
  autoprint_check_ = new ui::MaterialSelectionCheckBox(QStringLiteral("Автопечать ячеек при запуске"), fields_card_);
  for (QWidget* field : std::initializer_list<QWidget*>{printer_select_, size_select_, scale_select_, startup_check_,
                                                        autoprint_check_}) {
    fields->addWidget(field);
  }
  layout->addWidget(fields_card_);

  status_label_ = new ui::PlainLabel(container());
  status_label_->setObjectName(QStringLiteral("settings_dialog_status"));
  status_label_->setFont(ui::roboto_points(9));
  status_label_->setAlignment(Qt::AlignCenter);
  status_label_->setWordWrap(true);
  status_label_->hide();
  layout->addWidget(status_label_);
  layout->addStretch(1);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(10);
  refresh_button_ = new ui::RippleButton(QStringLiteral("Обновить список"), container());
  refresh_button_->setObjectName(QStringLiteral("settings_dialog_secondary"));
  test_button_ = new ui::RippleButton(QStringLiteral("Пробная печать"), container());
  test_button_->setObjectName(QStringLiteral("settings_dialog_primary"));
  for (ui::RippleButton* button : {refresh_button_, test_button_}) {
    button->setFixedHeight(42);
    button->setCursor(Qt::PointingHandCursor);
    actions->addWidget(button, 1);
  }
  layout->addLayout(actions);

  _refresh_size_entries();
  startup_check_->set_checked_state(controller_->pending_startup_state(), false);
  // A change asked for earlier may still be under way, so the box can start out blocked. The
  // controller's answer unblocks it.
  set_startup_mouse_blocked(controller_->startup_change_pending());
  autoprint_check_->set_checked_state(controller_->get_autoprint_on_startup(), false);

  // Connected after the size, scale and check boxes have received their first values, so showing
  // the stored settings is not taken for a choice by the operator.
  connect(printer_select_, &ui::MaterialFilledComboBox::currentIndexChanged, this,
          &PrintSettingsDialog::_on_printer_changed);
  connect(size_select_, &ui::MaterialFilledComboBox::currentIndexChanged, this, &PrintSettingsDialog::_on_size_changed);
  connect(scale_select_, &ui::MaterialFilledComboBox::currentIndexChanged, this,
          &PrintSettingsDialog::_on_scale_changed);
  connect(startup_check_, &ui::MaterialSelectionCheckBox::toggled, this, &PrintSettingsDialog::_on_startup_toggled);
  connect(autoprint_check_, &ui::MaterialSelectionCheckBox::toggled, this, &PrintSettingsDialog::_on_autoprint_toggled);
  connect(refresh_button_, &QPushButton::clicked, this, &PrintSettingsDialog::reload_printers);
  connect(test_button_, &QPushButton::clicked, this, &PrintSettingsDialog::_request_test_print);
  connect(controller_, &SettingsPage::testPrintFinished, this, &PrintSettingsDialog::_on_test_print_finished);
}

void PrintSettingsDialog::update_style() {
  // Colours are chosen from the theme at the moment of the call, so the method has to run again
  // after the theme changes.
  const bool dark = ui::current_theme_is_dark();
  const QString title = dark ? QStringLiteral("#F4F4F5") : QStringLiteral("#1C1C1E");
  const QString muted = dark ? QStringLiteral("#A1A1AA") : QStringLiteral("#6E6E73");
  const QString secondary_bg = dark ? QStringLiteral("#2C2C2E") : QStringLiteral("#F2F2F7");
  const QString secondary_hover = dark ? QStringLiteral("#3A3A3C") : QStringLiteral("#E7E7EC");
  const QString label = QStringLiteral("QLabel#%1 { color: %2; background: transparent; border: none; }");
  title_label_->setStyleSheet(label.arg(QStringLiteral("settings_dialog_title"), title));
  subtitle_label_->setStyleSheet(label.arg(QStringLiteral("settings_dialog_subtitle"), muted));
  // Kept apart because the status colour also depends on whether a failure is being shown.
  apply_status_style();
  fields_card_->setStyleSheet(
      QStringLiteral("QWidget#settings_fields_card { background: transparent; border: none; }"));
  refresh_button_->setStyleSheet(
      QStringLiteral("QPushButton#settings_dialog_secondary { background-color: %1; color: %2; border: none;"
                     " border-radius: 10px; font-size: 13px; font-weight: 600; }"
                     "QPushButton#settings_dialog_secondary:hover { background-color: %3; }"
                     "QPushButton#settings_dialog_secondary:disabled { color: %4; }")
          .arg(secondary_bg, title, secondary_hover, muted));
  test_button_->setStyleSheet(
      QStringLiteral("QPushButton#settings_dialog_primary { background-color: #2F8CFF; color: #FFFFFF; border: none;"
                     " border-radius: 10px; font-size: 13px; font-weight: 600; }"
                     "QPushButton#settings_dialog_primary:hover { background-color: #2582F5; }"
                     "QPushButton#settings_dialog_primary:pressed { background-color: #1475DE; }"));
  for (ui::MaterialFilledComboBox* select : {printer_select_, size_select_, scale_select_}) select->update_style();
  startup_check_->update_colors();
  autoprint_check_->update_colors();
}

void PrintSettingsDialog::close_animated() {
  // Open lists are closed before the card itself begins to close.
  for (ui::MaterialFilledComboBox* select : {printer_select_, size_select_, scale_select_}) select->close_popup(true);
  ui::AnimatedDialog::close_animated();
}

// ---- Status line ------------------------------------------------------------------------------

void PrintSettingsDialog::apply_status_style() {
  // The error colour of the whole program, in both themes (the status card's, the size card's).
  const QString colour = status_failure_               ? QStringLiteral("#FF453A")
                         : ui::current_theme_is_dark() ? QStringLiteral("#A1A1AA")
                                                       : QStringLiteral("#6E6E73");
  ui::set_style_sheet_if_changed(
      status_label_,
      QStringLiteral("QLabel#settings_dialog_status { color: %1; background: transparent; border: none; }")
          .arg(colour));
}

void PrintSettingsDialog::set_status(const QString& text) {
  status_label_->setText(text);
  status_label_->setVisible(!text.isEmpty());
  // Every text gets a new serial, an empty one included. This method also drops any hold and the
  // error colour, so a caller that wants either must set it after this call.
  ++status_serial_;
  // Zero means that nothing is held: no serial is below it, so any confirmation's timer may clear
  // the line.
  held_status_serial_ = 0;
  if (status_failure_) {
    status_failure_ = false;
    apply_status_style();
  }
}

void PrintSettingsDialog::clear_status() { set_status(QString()); }

void PrintSettingsDialog::confirm(const QString& text, int clear_after_ms) {
  set_status(text);
  // Never cancelled: each timer clears whatever the line shows when it fires, except a held
  // text that came after its confirmation.
  const quint64 serial = status_serial_;
  // Tied to this dialog, so a timer still waiting when the dialog is destroyed does not fire.
  QTimer::singleShot(clear_after_ms, this, [this, serial] {
    // Say this confirmation has serial 5. If a failure follows as serial 6, the held serial is 6
    // and the timer leaves it alone, as 5 < 6. If another plain confirmation follows instead, the
    // held serial is 0 and this timer clears it, possibly before its own time is up.
    if (serial < held_status_serial_) return;
    clear_status();
  });
}

void PrintSettingsDialog::hold_failure(const QString& text) {
  // A failure is what the operator has to act on: it stays, in the error colour, until their
  // next action in the dialog replaces it; no earlier confirmation's timer takes it away.
  set_status(text);
  // Comes after set_status, which would otherwise reset the flag and the hold again.
  status_failure_ = true;
  apply_status_style();
  held_status_serial_ = status_serial_;
}

// ---- Printers ---------------------------------------------------------------------------------

void PrintSettingsDialog::start_printer_query(bool initial) {
  // Decides how the answer is presented: the first query ends silently, a refresh ends with a
  // message. It is a member, not an argument carried along, because reload_printers may change it
  // while the query is running.
  printer_query_initial_ = initial;
  printer_query_running_ = true;
  background::WorkFuture future;
  try {
    // Submitting may throw; the error then takes the same route as one reported by the query
    // itself.
    future = controller_->submit_printer_query();
  } catch (const std::exception& e) {
    const QString message = QString::fromUtf8(e.what());
    // Applied on the next loop turn, like an answer of the pool.
    // The kind as it stands then: a refresh asked for meanwhile makes the first query its own.
    if (!_schedule_dialog_callback(0, [this, message] { apply_printer_result(printer_query_initial_, {}, message); })) {
      // The callback was not accepted, so no answer will come to clear the flag. Left set, it
      // would keep any later query from starting.
      printer_query_running_ = false;
    }
    return;
  }
  // Stored before it is watched, because _on_printer_future accepts only the future that equals
  // printer_task_.
  printer_task_ = future;
  printer_notifier_->watch(future);
}

void PrintSettingsDialog::_on_printer_future(const background::WorkFuture& future) {
  // Ignores a future that has since been replaced, and one that has not finished yet.
  if (!(future == printer_task_) || !future.done()) return;
  printer_task_ = {};
  if (const background::WorkError* error = future.error()) {
    apply_printer_result(printer_query_initial_, {}, error->message);
    return;
  }
  // A null result counts as an empty list without an error, so the operator sees the "no printer"
  // entry and not a failure.
  const QStringList* names = future.value<QStringList>();
  apply_printer_result(printer_query_initial_, names ? *names : QStringList(), std::nullopt);
}

void PrintSettingsDialog::apply_printer_result(bool initial, const QStringList& names,
                                               const std::optional<QString>& error) {
  // Cleared on every path, before anything else, so that the next refresh can start.
  printer_query_running_ = false;
  if (initial) {
    if (is_closing()) return;
    rebuild_printer_entries(names, error);
    return;
  }
  // The refresh switched the controls off and put up the overlay, so both are undone before the
  // outcome is examined; a failed query must not leave the card locked.
  rebuild_printer_entries(names, error);
  set_refresh_controls_enabled(true);
  loading_overlay_->hide_loading();
  if (error) {
    hold_failure(QStringLiteral("Не удалось получить список принтеров"));
    return;
  }
  set_status(QStringLiteral("Принтеры обновлены"));
  // Clears only its own text: what the line shows since (a pick, the test label's failure)
  // stands on its own terms.
  const quint64 shown = status_serial_;
  QTimer::singleShot(kRefreshEndClearMs, this, [this, shown] {
    if (status_serial_ == shown) clear_status();
  });
}

void PrintSettingsDialog::rebuild_printer_entries(const QStringList& result_names,
                                                  const std::optional<QString>& error) {
  // Names that come with an error are ignored. The list then holds the default, the saved printer
  // if there is one, and the "no printer" entry.
  const QStringList names = error ? QStringList() : result_names;
  QStringList items{QString::fromUtf8(DEFAULT_PRINTER_LABEL)};
  items.append(names);
  int selected = 0;
  const QString saved = controller_->saved_printer();
  if (!saved.isEmpty()) {
    const qsizetype found = names.indexOf(saved);
    if (found >= 0) {
      // Shifted by one for the default entry at the front: a printer at position 2 in names is
      // item 3.
      selected = static_cast<int>(found) + 1;
    } else {
      // A saved printer that was not found stays listed, marked as unavailable, and stays
      // selected. A printer that is switched off or a failed query therefore does not change the
      // operator's choice.
      items.insert(1, saved + QString::fromUtf8(UNAVAILABLE_PRINTER_SUFFIX));
      selected = 1;
    }
  }
  // Added at the end, so the selected index worked out above still holds.
  if (names.isEmpty()) items.append(QString::fromUtf8(NO_PRINTER_LABEL));
  // Set before the list widget changes, because _on_printer_changed looks up the picked text here
  // by index.
  printer_items_ = items;
  printer_select_->set_items(items, selected);
}

// The scale list and the two check boxes stay usable during a refresh.
void PrintSettingsDialog::set_refresh_controls_enabled(bool enabled) {
  refresh_button_->setEnabled(enabled);
  printer_select_->setEnabled(enabled);
  size_select_->setEnabled(enabled);
  test_button_->setEnabled(enabled);
}

void PrintSettingsDialog::reload_printers() {
  // A refresh already shows that the list is being read.
  if (printer_query_running_ && !printer_query_initial_) return;
  for (ui::MaterialFilledComboBox* select : {printer_select_, size_select_, scale_select_}) select->close_popup(true);
  set_refresh_controls_enabled(false);
  set_status(QStringLiteral("Обновляю список принтеров..."));
  loading_overlay_->show_loading(true);
  if (printer_query_running_) {
    // The dialog's own first query still runs (a slow spooler): one question at a time, so it
    // is not asked again; its answer ends this refresh as a refresh's would.
    printer_query_initial_ = false;
    return;
  }
  start_printer_query(false);
}

void PrintSettingsDialog::_on_printer_changed(int index) {
  // Stays without a value, meaning the default printer, for item 0, for an index outside the list
  // and for the "no printer" entry.
  std::optional<QString> printer;
  if (index > 0 && index < printer_items_.size()) {
    QString text = printer_items_.at(index);
    if (text != QString::fromUtf8(NO_PRINTER_LABEL)) {
      const QString suffix = QString::fromUtf8(UNAVAILABLE_PRINTER_SUFFIX);
      // The mark for an unavailable printer belongs to the display only; the controller must get
      // the bare name, or the printer would not be found when it comes back.
      if (text.endsWith(suffix)) text.chop(suffix.size());
      printer = text;
    }
  }
  controller_->set_selected_printer(printer);
  // Names the printer the controller now holds, not the text that was picked.
  confirm(QStringLiteral("Выбран принтер: ") + printer_shown(controller_->get_selected_printer()), kPrinterPickClearMs);
}

// ---- Label sizes ------------------------------------------------------------------------------

void PrintSettingsDialog::_refresh_size_entries() {
  const LabelSizeEntry chosen = controller_->get_selected_size();
  size_entries_.assign(LABEL_SIZES().begin(), LABEL_SIZES().end());
  // A size that is not a preset gets one more entry after the 46 presets, so that the current
  // choice can be shown as selected.
  if (!preset_for(chosen.width, chosen.height)) {
    size_entries_.push_back(LabelSizeEntry{custom_name(chosen.width, chosen.height), chosen.width, chosen.height});
  }
  QStringList names;
  for (const LabelSizeEntry& entry : size_entries_) names.append(entry.name);
  // This last item opens the size card and has no counterpart in size_entries_. Its index
  // therefore equals size_entries_.size(): 46 with a preset chosen, 47 when a custom entry was
  // added.
  names.append(QString::fromUtf8(CUSTOM_SIZE_LABEL));
  size_select_->set_items(names, chosen_size_index());
}

int PrintSettingsDialog::chosen_size_index() const {
  const LabelSizeEntry chosen = controller_->get_selected_size();
  for (std::size_t i = 0; i < size_entries_.size(); ++i) {
    if (size_entries_[i].same_dimensions(chosen.width, chosen.height)) return static_cast<int>(i);
  }
  // Reached only when the controller's size is missing from the entries, which
  // _refresh_size_entries prevents by adding it.
  return 0;
}

void PrintSettingsDialog::_on_size_changed(int index) {
  if (index == static_cast<int>(size_entries_.size())) {
    // The last item is an action, not a size, so the selection goes back to the size in force
    // before the card opens. After a cancel the list is then already right.
    size_select_->setCurrentIndex(chosen_size_index());
    _schedule_dialog_callback(kCustomSizeOpenDelayMs, [this] { _choose_custom_size(); });
    return;
  }
  if (index < 0 || index > static_cast<int>(size_entries_.size())) return;
  const LabelSizeEntry entry = size_entries_[static_cast<std::size_t>(index)];
  controller_->set_selected_dimensions(entry.width, entry.height);
  confirm(QStringLiteral("Выбран размер: ") + entry.name, kSizePickClearMs);
}

void PrintSettingsDialog::_choose_custom_size() {
  // The dialog may have begun to close during the delay before this call.
  if (is_closing()) return;
  const LabelSizeEntry chosen = controller_->get_selected_size();
  QPointer<CustomLabelSizeDialog> card = new CustomLabelSizeDialog(LabelDimensions{chosen.width, chosen.height}, this);
  // exec() runs its own event loop, in which this dialog or the card can be destroyed. The guarded
  // pointers turn null in that case, and no member may be touched afterwards.
  QPointer<PrintSettingsDialog> self(this);
  card->exec();
  if (!self || !card) return;
  if (card->confirmed()) {
    const LabelDimensions size = card->selected_size();
    controller_->set_selected_dimensions(size.width, size.height);
    // The entries are rebuilt, not just reselected: 70 × 45 adds a custom entry, while typing 58 ×
    // 40 selects the preset and drops an earlier custom one.
    _refresh_size_entries();
    confirm(QStringLiteral("Выбран размер: %1 \u00D7 %2 мм").arg(size.width).arg(size.height), kCustomSizeClearMs);
  }
  // The card is a child of this dialog; without this, each one opened would stay in memory until
  // the dialog itself is destroyed.
  card->deleteLater();
}

// ---- Interface scale --------------------------------------------------------------------------

void PrintSettingsDialog::_on_scale_changed(int index) {
  const std::optional<int> scale = controller_->set_selected_ui_scale(index);
  if (!scale) return;
  // Picking the scale already in use needs no restart, so no prompt follows.
  if (*scale == controller_->applied_ui_scale()) {
    confirm(QStringLiteral("Масштаб %1% уже применён").arg(*scale), kScaleAppliedClearMs);
    return;
  }
  // Gets no timer of its own, as the prompt's outcome is expected to follow it.
  set_status(QStringLiteral("Выбран масштаб: %1%").arg(*scale));
  const int picked = *scale;
  _schedule_dialog_callback(kRestartPromptDelayMs, [this, picked] { _show_restart_prompt(picked); });
}

void PrintSettingsDialog::_show_restart_prompt(int scale) {
  // The selection is compared with the scale this prompt was scheduled for. After two quick picks
  // the first callback finds another scale selected and gives up, and only the second asks. The
  // flag covers a callback that fires while a prompt is already open.
  if (restart_prompt_active_ || !isVisible() || controller_->selected_ui_scale() != scale) return;
  restart_prompt_active_ = true;
  QPointer<ui::RestartRequiredDialog> prompt = new ui::RestartRequiredDialog(this);
  QPointer<PrintSettingsDialog> self(this);
  prompt->exec();
  // Comes before the flag is reset, since the flag is gone if the dialog was destroyed while the
  // prompt was open.
  if (!self) return;
  restart_prompt_active_ = false;
  const bool confirmed = prompt && prompt->confirmed();
  if (prompt) prompt->deleteLater();
  if (confirmed) {
    close_animated();
    QPointer<SettingsPage> controller(controller_);
    // The timer hangs on the controller, not on this closing dialog, so the restart goes ahead
    // even if the dialog is deleted in the meantime.
    QTimer::singleShot(kRestartDelayMs, controller_, [controller] {
      if (controller) controller->restart_application();
    });
    return;
  }
  // Declining keeps the new scale selected in the controller; only the restart is put off.
  confirm(QStringLiteral("Масштаб %1% применится после перезапуска").arg(scale), kRestartDeclinedClearMs);
}

// ---- Start at logon and autoprint -------------------------------------------------------------

void PrintSettingsDialog::set_startup_mouse_blocked(bool blocked) {
  // Mouse input is ignored without disabling the box, so it does not take on a disabled look.
  startup_check_->setAttribute(Qt::WA_TransparentForMouseEvents, blocked);
}

void PrintSettingsDialog::_on_startup_toggled(bool enabled) {
  // When the controller refuses the request, the box returns to the state the controller reports
  // as pending.
  if (!controller_->request_startup_enabled(enabled)) {
    startup_check_->set_checked_state(controller_->pending_startup_state(), true);
    return;
  }
  // Lifted by _on_startup_state_resolved or _on_startup_change_finished, so the mouse cannot ask
  // for a second change before the first is answered.
  set_startup_mouse_blocked(true);
}

void PrintSettingsDialog::_on_startup_state_resolved(bool enabled) {
  if (is_closing()) return;
  set_startup_mouse_blocked(false);
  startup_check_->set_checked_state(enabled, isVisible());
}

void PrintSettingsDialog::_on_startup_change_finished(const QVariant& effective, const QVariant& error) {
  if (is_closing()) return;
  set_startup_mouse_blocked(false);
  // An invalid QVariant means that there was no error; only then is the effective state used.
  if (error.isValid()) {
    // The box was already switched by the click, so after a failure it is put back to the
    // controller's real state.
    startup_check_->set_checked_state(controller_->startup_enabled(), true);
    // A change asked for by a dialog that closed meanwhile reaches the hidden prebuilt one: its
    // box shows the real state again, and the alert is left out, since nobody is looking.
    if (!isVisible()) return;
    // Administrator rights help where the system has a task scheduler; elsewhere nothing can
    // register the program, and the alert says so instead of advising what would not help.
    const bool unsupported = error.toString() == QString::fromUtf8(windows_startup::MSG_ONLY_WINDOWS);
    const QString message = unsupported
                                ? QString::fromUtf8(windows_startup::MSG_ONLY_WINDOWS)
                                : QStringLiteral("Запустите программу от имени администратора и повторите действие.");
    // Shown from the event loop, not inside the controller's signal.
    _schedule_dialog_callback(0, [this, message] {
      ui::ErrorDialog alert(QStringLiteral("Не удалось изменить автозапуск"), message, this);
      alert.exec();
    });
    return;
  }
  const bool enabled = effective.toBool();
  // The box follows the state that came into effect, which need not be the one asked for, and is
  // left alone when it already agrees.
  if (startup_check_->isChecked() != enabled) startup_check_->set_checked_state(enabled, true);
  confirm(enabled ? QStringLiteral("Автозапуск включён") : QStringLiteral("Автозапуск выключен"), kStartupClearMs);
}

void PrintSettingsDialog::_on_autoprint_toggled(bool enabled) {
  controller_->set_autoprint_on_startup(enabled);
  confirm(enabled ? QStringLiteral("Автопечать будет включаться при запуске")
                  : QStringLiteral("Автопечать не будет включаться при запуске"),
          kAutoprintClearMs);
}

void PrintSettingsDialog::_request_test_print() {
  // The sending text goes up before the request is emitted, so even an outcome reported during the
  // emit replaces it and is not overwritten by it.
  confirm(QStringLiteral("Отправляю пробную этикетку..."), kTestPrintClearMs);
  emit controller_->testPrintRequested();
}

void PrintSettingsDialog::_on_test_print_finished(const QString& outcome, bool failed) {
  // The prebuilt hidden copy and a closing dialog have nobody to tell.
  if (is_closing() || !isVisible()) return;
  if (failed) {
    hold_failure(outcome);
    return;
  }
  // The label may come back within the sending text's time: its own timer must not take the
  // outcome away before it has been read.
  confirm(outcome, kTestPrintOutcomeClearMs);
  // Must follow confirm, which resets the hold. With the sending text at serial 10 and the outcome
  // at 11, the 1500 ms timer finds 10 < 11 and leaves the line, while the outcome's own timer at
  // 2600 ms finds 11 equal to 11 and clears it.
  held_status_serial_ = status_serial_;
}

}  // namespace velkano::print_settings
