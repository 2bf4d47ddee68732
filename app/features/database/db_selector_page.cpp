/*
 * Shows the available databases as cards and switches the program to the one whose button is
 * clicked. load_dbs() takes the list, stamps each file, and replaces the cards only if something
 * it last drew has changed. A click runs _switch(), which changes the database, calls load_dbs()
 * again so that the badge moves, and then tells the user and the listeners. The constructor lays
 * out an empty page, so load_dbs() has to be called before any card appears.
 */
#include "app/features/database/db_selector_page.h"

#include "app/config/config.h"
#include "app/data/db/daily_backup.h"
#include "app/data/db/readonly_db.h"
#include "app/ui/plain_label.h"
#include "app/ui/styles.h"
#include "app/ui/widgets/feedback/toast.h"
#include "app/ui/widgets/ripple/ripple_button.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velkano::archive {

namespace {

struct Colours {
  QString card, border, title, dim, active;
};

Colours colours(bool dark) {
  if (dark) {
    return {QStringLiteral("#1C1C1E"), QStringLiteral("#2C2C2E"), QStringLiteral("#F4F4F5"), QStringLiteral("#A1A1AA"),
            QStringLiteral("#34D399")};
  }
  return {QStringLiteral("#FFFFFF"), QStringLiteral("#E5E5EA"), QStringLiteral("#1C1C1E"), QStringLiteral("#8E8E93"),
          QStringLiteral("#10B981")};
}

// (modification time in ns, size) of the file, or nothing when it cannot be read.
std::optional<std::pair<std::int64_t, std::int64_t>> file_stamp(const QString& path) {
  const QFileInfo info(path);
  // A directory or an unreadable file counts as missing, so its card says that no details are
  // available instead of showing a false time.
  if (!info.exists() || !info.isFile() || !info.isReadable()) return std::nullopt;
  const db::DatabaseSignature sig = db::database_signature(path);
  return std::pair{sig.database.modified_ns, sig.database.size};
}

// Relative and absolute spellings of one file match, but symbolic links are not resolved. An empty
// `a` matches nothing, not even an empty `b`.
bool same_path(const QString& a, const QString& b) {
  return !a.isEmpty() && QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

}  // namespace

DbSelectorPage::DbSelectorPage(QWidget* main_window) : QWidget(main_window) {
  setObjectName(QStringLiteral("db_selector_page"));
  // Without a main window the toast stays null, and _switch() then works without a message.
  if (main_window != nullptr) {
    toast_ = main_window->findChild<ui::MinimalToast*>(QString(), Qt::FindDirectChildrenOnly);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 16, 0, 16);
  layout->setSpacing(16);
  // The cards have a layout of their own, so load_dbs() can replace them without disturbing the
  // stretch and the status label below.
  cards_layout_ = new QVBoxLayout();
  cards_layout_->setContentsMargins(0, 0, 0, 0);
  cards_layout_->setSpacing(12);
  layout->addLayout(cards_layout_);
  layout->addStretch(1);
  status_label_ = new ui::PlainLabel(this);
  status_label_->setAlignment(Qt::AlignCenter);
  layout->addWidget(status_label_);
}

int DbSelectorPage::card_count() const {
  int n = 0;
  // The entries are guarded pointers that turn null when their widget is destroyed, so only living
  // cards are counted.
  for (const auto& card : cards_) n += card ? 1 : 0;
  return n;
}

// An index out of range throws std::out_of_range; a negative one does too, because the cast makes
// it a huge value.
QWidget* DbSelectorPage::card(int index) const { return cards_.at(static_cast<std::size_t>(index)); }

void DbSelectorPage::load_dbs() {
  const std::vector<db::AvailableDb> list = db::list_available_dbs();
  std::vector<DbListEntry> signature;
  // Runs parallel to `list`: stamps[i] belongs to list[i] in the build loop below.
  std::vector<std::optional<std::pair<std::int64_t, std::int64_t>>> stamps;
  for (const db::AvailableDb& entry : list) {
    const auto stamp = file_stamp(entry.path);
    stamps.push_back(stamp);
    signature.emplace_back(entry.label, entry.path, stamp ? stamp->first : 0, stamp ? stamp->second : 0);
  }
  const QString active = config::ACTIVE_DB_PATH();
  const QString theme = config::CURRENT_THEME();
  // rendered_once_ is needed because the remembered values start out empty: with an empty list,
  // path and theme the first call would look unchanged and never set the status text.
  if (rendered_once_ && signature == rendered_signature_ && active == rendered_active_db_ && theme == rendered_theme_) {
    return;
  }
  rendered_once_ = true;
  rendered_signature_ = signature;
  rendered_active_db_ = active;
  rendered_theme_ = theme;
  ++builds_;

  // load_dbs() can run inside the click of a button that sits on one of these cards, so deleting
  // the card at once would destroy the sender during its own signal. deleteLater() waits for the
  // event loop, and hide() keeps the old card out of sight until then.
  for (const auto& old : cards_) {
    if (!old) continue;
    cards_layout_->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  cards_.clear();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const bool readable = stamps[i].has_value();
    QWidget* card = make_card(list[i].label, list[i].path, same_path(list[i].path, active),
                              readable ? stamps[i]->first : 0, readable);
    cards_layout_->addWidget(card);
    cards_.emplace_back(card);
  }
  // The label is styled here and not in the constructor, because a theme change also leads to a
  // rebuild.
  const Colours c = colours(ui::is_dark_theme(theme));
  status_label_->setStyleSheet(
      QStringLiteral("QLabel { color: %1; font-size: 12px; background: transparent; }").arg(c.dim));
  status_label_->setText(
      QStringLiteral("Копия создаётся при первом запуске каждого дня; доступна текущая и предыдущая база"));
}

QWidget* DbSelectorPage::make_card(const QString& label, const QString& path, bool active, std::int64_t modified_ns,
                                   bool readable) {
  const bool dark = ui::is_dark_theme(config::CURRENT_THEME());
  const Colours c = colours(dark);
  auto* card = new QFrame(this);
  card->setObjectName(QStringLiteral("DbCard"));
  card->setProperty("active", active);
  // The selector names the card's object, so the border does not spread to the frames inside it.
  // The arguments fill %1, %2 and %3 in that order.
  card->setStyleSheet(
      QStringLiteral("QFrame#DbCard { background-color: %1; border: %2px solid %3; border-radius: 16px; }"
                     " QFrame#DbCard QLabel { background: transparent; border: none; }")
          .arg(c.card)
          .arg(active ? 2 : 1)
          .arg(active ? c.active : c.border));
  ui::apply_soft_shadow(card, 20, dark ? 40 : 18, 3);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(20, 16, 20, 16);
  row->setSpacing(12);
  auto* column = new QVBoxLayout();
  column->setSpacing(4);
  auto* title = new ui::PlainLabel(label, card);
  title->setObjectName(QStringLiteral("DbCardTitle"));
  title->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: 600;").arg(c.title));
  // Nanoseconds become milliseconds: 1500000000 / 1000000 = 1500. `readable` is passed separately
  // because a time of 0 would otherwise be shown as a date in 1970.
  const QString detail = readable
                             ? QStringLiteral("Обновлено: ") + QDateTime::fromMSecsSinceEpoch(modified_ns / 1000000)
                                                                   .toLocalTime()
                                                                   .toString(QStringLiteral("dd.MM.yyyy HH:mm"))
                             : QStringLiteral("Сведения недоступны");
  auto* detail_label = new ui::PlainLabel(detail, card);
  detail_label->setObjectName(QStringLiteral("DbCardDetail"));
  detail_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c.dim));
  column->addWidget(title);
  column->addWidget(detail_label);
  row->addLayout(column, 1);
  if (active) {
    auto* badge = new ui::PlainLabel(QStringLiteral("Используется"), card);
    badge->setObjectName(QStringLiteral("DbCardBadge"));
    badge->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(c.active));
    row->addWidget(badge);
  } else {
    auto* open = new ui::RippleButton(QStringLiteral("Открыть"), card);
    open->setObjectName(QStringLiteral("DbCardOpen"));
    open->setFixedHeight(36);
    open->setMinimumWidth(132);
    // The path is captured by value, since the list it came from is local to load_dbs() and gone
    // by the time of a click.
    connect(open, &ui::RippleButton::clicked, this, [this, path] { _switch(path); });
    row->addWidget(open);
  }
  return card;
}

QString DbSelectorPage::switch_notice(const QString& path) {
  if (same_path(path, config::DB_PATH())) return QStringLiteral("Открыты текущие данные");
  const QString stem = QFileInfo(path).completeBaseName();
  const QString prefix = QStringLiteral("wb_dudov_db_");
  QDate date;
  // completeBaseName() has removed only the last suffix, so cutting the 12-character prefix leaves
  // the date part. A name without the prefix, or with other text after it, leaves `date` invalid
  // and gives the general wording.
  if (stem.startsWith(prefix)) date = QDate::fromString(stem.mid(prefix.size()), QStringLiteral("yyyy-MM-dd"));
  return QStringLiteral("Открыто сохранение от ") +
         (date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QStringLiteral("выбранную дату"));
}

void DbSelectorPage::_switch(const QString& path) {
  // The switch comes first because load_dbs() reads the active path to decide which card is
  // marked. The signal comes last, so its listeners find the page already rebuilt.
  db::switch_db(path);
  load_dbs();
  if (toast_) toast_->show_msg(switch_notice(path));
  emit db_switched();
}

}  // namespace velkano::archive
