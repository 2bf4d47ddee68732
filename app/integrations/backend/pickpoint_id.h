#pragma once

#include "app/data/pickpoint.h"

#include <QString>

#include <functional>
#include <optional>

// The pickup point's id that every request to the maker's server carries in X-VLK-Pickpoint-ID.
namespace velkano::backend {

// Reads the pickup point's record; no value when there is none or it cannot be read right now.
// Called once per request, on the requesting thread; it may also throw, which counts as no value.
using PickpointReader = std::function<std::optional<data::PickpointInfo>()>;

// The record of the live RU Zadar database, whichever database is active (read-only, with the
// opener's default time-out, so a file that RU Zadar keeps writing gives no value).
std::optional<data::PickpointInfo> read_live_pickpoint();

inline constexpr char PICKPOINT_MISSING_MESSAGE[] =
    "Не удалось определить ID ПВЗ. Запустите официальную программу WB ПВЗ и войдите в неё";
inline constexpr char PICKPOINT_INVALID_MESSAGE[] =
    "Не удалось определить ID ПВЗ. Запустите RU Zadar и повторите попытку.";

// The id text: the record's external_id when that is truthy, else its id, trimmed. Throws
// BackendApiError with status 403 when it is empty (PICKPOINT_MISSING_MESSAGE) or is not made of
// 1 to 64 ASCII digits (PICKPOINT_INVALID_MESSAGE). An empty reader reads the live database.
QString current_pickpoint_id(const PickpointReader& reader = {});

}  // namespace velkano::backend
