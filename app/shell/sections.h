#pragma once

#include "app/data/loader/payload.h"

#include <QLoggingCategory>
#include <QString>

#include <array>
#include <vector>

namespace velkano::ui {
struct NavMenuItem;
}

// The ten sections of the main window, in the order of the bottom navigation, with the header
// title and the stage page of each.
namespace velkano::shell {

inline constexpr char ACTION_CELL_PRINT[] = "ACTION_CELL_PRINT";
using data::ACTION_WAREHOUSE_BUYERS;
using data::GOODS_NOT_IN_PICKPOINT;
using data::GOODS_ON_WAY;
inline constexpr char ACTION_REVIEWS[] = "ACTION_REVIEWS";
inline constexpr char ACTION_DELIVERY_ANALYTICS[] = "ACTION_DELIVERY_ANALYTICS";
inline constexpr char ACTION_PVZ_STATS[] = "ACTION_PVZ_STATS";
inline constexpr char ACTION_DB_SELECTOR[] = "ACTION_DB_SELECTOR";
inline constexpr char ACTION_PRINT_MATERIALS[] = "ACTION_PRINT_MATERIALS";
inline constexpr char ACTION_QR_GENERATOR[] = "ACTION_QR_GENERATOR";

// Stage pages by index. The three table sections share the table view.
enum StageIndex : int {
  kSpinnerStage = 0,
  kTableStage = 1,
  kPvzStatsStage = 2,
  kDeliveryAnalyticsStage = 3,
  kDbSelectorStage = 4,
  kDevConsoleStage = 5,  // built into the stage, shown by no section
  kQrGeneratorStage = 6,
  kCellPrintStage = 7,
  kPrintMaterialsStage = 8,
  kReviewsStage = 9,
  kStageCount = 10,
};

struct Section {
  const char* label;  // caption in the navigation
  const char* key;
  const char* icon_key;
  const char* title;  // header title
  StageIndex stage;
};

const std::array<Section, 10>& sections();
// The section of the key, or nullptr.
const Section* find_section(const QString& key);
bool is_table_section(const QString& key);
// The navigation entries in order.
std::vector<ui::NavMenuItem> navigation_items();

// What the window tells of its sections on the error stream, for the scripts that drive the
// program (tools/screenshot): the PIN lock opened for typing, a section shown once its veil has
// gone ("section shown: Склад (table of N rows)"). Off unless QT_LOGGING_RULES turns on
// "velkano.shell.info"; it never names anything of RU Zadar's data but counts.
Q_DECLARE_LOGGING_CATEGORY(shell_log)

}  // namespace velkano::shell
