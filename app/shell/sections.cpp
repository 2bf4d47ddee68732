/*
 * Keeps the window's sections in one constant table, from which both the lookups by key and the
 * navigation entries are derived. Reordering its rows therefore reorders the navigation too.
 */
#include "app/shell/sections.h"

#include "app/ui/widgets/views/bottom_nav.h"

namespace velkano::shell {

Q_LOGGING_CATEGORY(shell_log, "velkano.shell", QtWarningMsg)

const std::array<Section, 10>& sections() {
  static const std::array<Section, 10> all{{
      {"Печать ячеек", ACTION_CELL_PRINT, "qr", "Печать ячеек", kCellPrintStage},
      {"Склад", ACTION_WAREHOUSE_BUYERS, "warehouse", "Склад", kTableStage},
      {"В пути", GOODS_ON_WAY, "shipping", "Товары в пути", kTableStage},
      {"Выданные", GOODS_NOT_IN_PICKPOINT, "delivered", "Выданные товары", kTableStage},
      {"Отзывы", ACTION_REVIEWS, "reviews", "Отзывы", kReviewsStage},
      {"Аналитика", ACTION_DELIVERY_ANALYTICS, "analytics", "Аналитика выдач", kDeliveryAnalyticsStage},
      {"Статистика", ACTION_PVZ_STATS, "store", "Статистика ПВЗ", kPvzStatsStage},
      {"Архив", ACTION_DB_SELECTOR, "history", "Сохранённые состояния", kDbSelectorStage},
      {"Материалы", ACTION_PRINT_MATERIALS, "barcode", "Печатные материалы", kPrintMaterialsStage},
      {"QR", ACTION_QR_GENERATOR, "qr", "Генерировать QR", kQrGeneratorStage},
  }};
  return all;
}

// Scans the table in order; the returned pointer stays valid because the table is static.
const Section* find_section(const QString& key) {
  for (const Section& s : sections()) {
    if (key == QLatin1String(s.key)) return &s;
  }
  return nullptr;
}

// An unknown key gives false, not an error: GOODS_ON_WAY is on kTableStage and yields true,
// ACTION_REVIEWS is on kReviewsStage and yields false.
bool is_table_section(const QString& key) {
  const Section* s = find_section(key);
  return s != nullptr && s->stage == kTableStage;
}

std::vector<ui::NavMenuItem> navigation_items() {
  std::vector<ui::NavMenuItem> items;
  items.reserve(sections().size());
  for (const Section& s : sections()) {
    // Labels hold Cyrillic text and must be decoded as UTF-8; Latin-1 would garble them.
    items.push_back({QString::fromUtf8(s.label), QString::fromLatin1(s.key), QString::fromLatin1(s.icon_key)});
  }
  return items;
}

}  // namespace velkano::shell
