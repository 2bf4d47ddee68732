#pragma once

#include "app/config/config.h"

#include <QString>

namespace velkano::config {

// WB_DUDOV_DB_PATH in the form a process started in another working folder reads the same way:
// a leading "~" expanded, made absolute against this process's working folder, links resolved;
// empty when the variable is unset or empty.
QString absolute_db_path_env(const DbLocationInputs& inputs);
QString absolute_db_path_env();

}  // namespace velkano::config
