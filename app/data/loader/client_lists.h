#pragma once

#include "app/data/loader/frame.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

// Steps F and G of the section "Склад": the goods on the way and the issued goods of the clients
// with goods in the point, one list per client. Internal to the loader.
namespace velkano::data::loader {

// The active clients, numbered in the order first met; the lists of steps F and G are kept per
// number.
struct ActiveClients {
  QHash<QString, int> numbers;
  std::vector<QString> ids;
  int number_of(const QString& id) const { return numbers.value(id, -1); }
};

// Step F: the goods on the way of the active clients (`clients`: their ids sorted by code
// point). Failures keep what was gathered.
std::vector<std::vector<OnWayItem>> on_way_of(const LoadContext& ctx, const ActiveClients& active,
                                              const std::vector<QString>& clients, SharedTexts& texts);

// Step G: the issued goods of the active clients, newest first. Failures keep what was gathered.
std::vector<std::vector<BoughtItem>> bought_of(const LoadContext& ctx, const ActiveClients& active,
                                               const QString& shk_column, const QStringList& client_columns,
                                               SharedTexts& texts);

}  // namespace velkano::data::loader
