// Table loads of the main window: the payload cache, one load at a time in the worker-process
// pool with at most one request waiting, stale results dropped, and fresh rows held until the
// stage veil is ready to reveal them.
#include "app/config/config.h"
#include "app/data/models/table_model.h"
#include "app/runtime/page_task.h"
#include "app/services/background/table_work.h"
#include "app/services/background/worker_pool.h"
#include "app/services/crash_handler.h"
#include "app/shell/main_window.h"
#include "app/shell/sections.h"

#include <stdexcept>

namespace velkano::shell {

namespace {

// What a load that ended with an error shows: never cached.
data::table::SharedTablePayload worker_failure_payload() {
  auto payload = std::make_shared<data::table::TablePayload>();
  payload->headers = {QStringLiteral("Статус"), QStringLiteral("Детали")};
  payload->rows.push_back(
      {QStringLiteral("Не удалось загрузить данные"), QStringLiteral("Запустите RU Zadar и нажмите «Обновить»")});
  payload->kind = data::TableKind::LoadFailure;
  return payload;
}

// The loader's own status row of a database it could not open or read.
bool is_load_error(const data::table::TablePayload& payload) { return payload.kind == data::TableKind::LoadFailure; }

}  // namespace

bool MaterialDesignApp::table_load_running() const { return table_.running_load.has_value(); }

bool MaterialDesignApp::cancel_queued_table_load() {
  if (!table_.running_load || !table_.running_load->future.cancel()) return false;
  // Its completion arrives later and is no longer the window's load.
  table_.running_load.reset();
  return true;
}

bool MaterialDesignApp::sorted_as_shown(const TableCacheKey& key) const {
  return key.sort_column == table_view_.model->sort_col() &&
         key.descending == (table_view_.model->sort_order() == Qt::DescendingOrder);
}

void MaterialDesignApp::request_table(const QString& section, bool silent, bool force) {
  const db::DatabaseSignature signature = _database_signature();
  const int sort_column = table_view_.model->sort_col();
  const bool descending = table_view_.model->sort_order() == Qt::DescendingOrder;
  const QString uri = config::DB_URI();
  const TableCacheKey key{uri, section, sort_column, descending, signature};
  // The user's request raised the veil; the section's next answer ends it, whichever road brings
  // it. A silent request leaves a waiting veil waiting.
  if (!silent) table_.veil_waits = true;

  if (!force) {
    if (data::table::SharedTablePayload cached = table_.table_payload_cache.find(key)) {
      _use_cached_table_payload(section, cached, true);
      table_.last_db_signature = signature;
      return;
    }
  }

  TableLoadRequest request{data::table::TableRequest{section, uri, sort_column, descending, {}}, key};
  if (table_load_running()) {
    if (table_.running_load->section == section) {
      if (table_.running_load->cache_key != key) {
        table_.pending_table_request = std::move(request);  // replaces an older waiting request
        return;
      }
      // The running load serves this request.
      table_.current_loading_action = section;
      return;
    }
    if (!cancel_queued_table_load()) {
      table_.pending_table_request = std::move(request);
      table_.last_db_signature = signature;
      return;
    }
  }
  _submit_table_request(request);
  table_.last_db_signature = signature;
}

void MaterialDesignApp::_submit_table_request(const TableLoadRequest& request) {
  table_.pending_table_request.reset();
  table_.current_loading_action = request.work.action;

  const background::WorkItem item = background::table_payload_item(request.work);
  const auto refused = [](const background::WorkFuture& f) {
    return f.failed() && (f.error()->kind == background::WorkErrorKind::PoolBroken ||
                          f.error()->kind == background::WorkErrorKind::PoolShutDown);
  };
  background::WorkFuture future =
      pools_.table_executor
          ? pools_.table_executor->submit(item)
          : background::failed_future(background::WorkErrorKind::PoolShutDown,
                                      background::pool_error_message(background::WorkErrorKind::PoolShutDown));
  if (refused(future) && !close_.shutdown_started) {
    _restart_table_executor();
    future = pools_.table_executor->submit(item);
    if (refused(future)) {
      // Not retried again: the error handler is told, and the failed future ends the load
      // through its completion like any failed load, so the veil does not stay up.
      crash::report_uncaught_exception(
          std::make_exception_ptr(std::runtime_error(future.error()->message.toStdString())), "table load submission");
    }
  }
  ++table_.submissions;
  table_.running_load = RunningTableLoad{future, request.work.action, request.cache_key};
  table_.table_notifier->watch(future);
}

void MaterialDesignApp::_poll_table_result(const background::WorkFuture& future) {
  if (!table_.running_load || !(future == table_.running_load->future) || !future.done()) return;
  const RunningTableLoad load = std::move(*table_.running_load);
  table_.running_load.reset();
  const QString& section = load.section;
  const TableCacheKey& key = load.cache_key;

  data::table::SharedTablePayload payload = background::table_payload_of(future);
  const bool failed = payload == nullptr;
  // RU Zadar held the file at that moment: not an answer, so never cached, and tried again on
  // the next poll tick.
  const bool passing = !failed && payload->transient;
  if (failed) payload = worker_failure_payload();

  // A silent reload that read nothing changes nothing on screen; a veil that waits is told.
  if ((failed || passing) && !table_.veil_waits) {
    table_.last_db_signature.reset();
    submit_or_drop_pending_request();
    return;
  }
  if (!failed && !passing) table_.table_payload_cache.remember(key, payload);

  const bool stale = table_.pending_table_request && table_.pending_table_request->work.action == section &&
                     table_.pending_table_request->cache_key != key;
  if (!stale && section == table_.current_loading_action && section == nav_.current_action) {
    if (passing) table_.last_db_signature.reset();
    show_table_answer(PendingTableRender{section, payload, sorted_as_shown(key),
                                         failed || passing || is_load_error(*payload),
                                         passing && table_view_.shown_section == section, passing});
  }
  submit_or_drop_pending_request();
}

void MaterialDesignApp::submit_or_drop_pending_request() {
  if (!table_.pending_table_request) return;
  if (table_.pending_table_request->work.action == nav_.current_action) {
    const TableLoadRequest request = *table_.pending_table_request;
    _submit_table_request(request);
  } else {
    table_.pending_table_request.reset();
  }
}

void MaterialDesignApp::_use_cached_table_payload(const QString& section,
                                                  const data::table::SharedTablePayload& payload, bool sorted) {
  table_.current_loading_action = section;
  show_table_answer(PendingTableRender{section, payload, sorted, is_load_error(*payload), false});
}

void MaterialDesignApp::show_table_answer(PendingTableRender render) {
  if (!table_.veil_waits) {
    render_table_data(render);
    return;
  }
  table_.veil_waits = false;
  const QString section = render.section;
  table_.pending_table_render = std::move(render);
  _finish_stage_loading(section);
}

void MaterialDesignApp::_commit_pending_table_render() {
  if (!table_.pending_table_render) return;
  const PendingTableRender render = std::move(*table_.pending_table_render);
  table_.pending_table_render.reset();
  if (render.section != nav_.current_action || render.section != table_.current_loading_action) return;
  render_table_data(render, true);
}

}  // namespace velkano::shell
