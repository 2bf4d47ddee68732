// Column sizing of the main window's table: once per section visit (and after a resize, a show
// or a filter change), by the regime of the section, over at most the first 80 shown rows.
#include "app/data/models/table_model.h"
#include "app/shell/column_sizing.h"
#include "app/shell/main_window.h"
#include "app/ui/widgets/views/table_view.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLayout>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>

#include <algorithm>

namespace velkano::shell {

namespace {

// What a cell of `view` keeps around its text, in all: the style sheet's item padding and the
// margins the style leaves inside the text's rectangle, as the style lays a cell out to draw it.
// The style gives a text its own width where the cell has room for it, so the probe's text is far
// wider than its cell, whose text rectangle is then the room between the paddings.
int cell_text_padding(const ui::RippledTableView& view) {
  constexpr int kProbeWidth = 400;
  QStyleOptionViewItem option;
  option.initFrom(view.viewport());
  option.rect = QRect(0, 0, kProbeWidth, view.verticalHeader()->defaultSectionSize());
  option.font = view.font();
  option.fontMetrics = view.fontMetrics();
  option.features = QStyleOptionViewItem::HasDisplay;
  option.text = QString(kProbeWidth, QLatin1Char('W'));
  option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
  const QStyle* style = view.style();
  const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, &view);
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, &view) + 1;
  // A text is laid out in fractions of a pixel, and may come out a little wider than its advance.
  constexpr int kFractionSlack = 2;
  return kProbeWidth - text.width() + 2 * margin + kFractionSlack;
}

}  // namespace

void MaterialDesignApp::_schedule_column_resize(int delay_ms) {
  // Any number of requests in one loop turn give one sizing.
  if (!table_view_.column_resize_timer->isActive()) table_view_.column_resize_timer->start(delay_ms);
}

void MaterialDesignApp::size_columns_now() {
  table_view_.column_resize_timer->stop();
  ui::RippledTableView* view = pages_.table_view;
  // The stage page made current in this turn, and the view's scroll bars for the rows just
  // attached, get their geometry first: the widths are made for the viewport as it will show.
  if (QLayout* layout = frame_.stage->layout()) layout->activate();
  view->doItemsLayout();
  _deferred_resize_columns();
}

void MaterialDesignApp::_deferred_resize_columns() {
  ui::RippledTableView* view = pages_.table_view;
  const data::HighSpeedTableModel* model = table_view_.model;
  if (view->model() != model || model->columnCount() == 0) return;
  QHeaderView* header = view->horizontalHeader();
  header->setStretchLastSection(false);

  using namespace column_sizing;
  const bool matched_column = model->item_search_active() && model->item_match_column_enabled();
  // A status row is sized by its texts on every section: the product regimes give its status
  // cell a fixed width that a text such as "Ошибка загрузки" does not fit, while the general one
  // measures it and gives the details the rest of the row.
  const Regime regime =
      table_view_.status_row_shown ? Regime::General : regime_for(nav_.current_action, matched_column);
  const int displayed = model->visible_column_count();
  const std::vector<QString> headers(
      model->headers().begin(), model->headers().begin() + std::min<std::size_t>(displayed, model->headers().size()));
  Sample sample;
  if (regime == Regime::General || regime == Regime::OnWay) {
    const int rows = std::min(kSampledRows, model->rowCount());
    sample.reserve(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      std::vector<QString>& texts = sample.emplace_back();
      texts.reserve(headers.size());
      // The cell's own text, not its display form: a masked phone or a description cut short
      // would size the column for a text the cell does not hold.
      for (int c = 0; c < static_cast<int>(headers.size()); ++c) {
        texts.push_back(data::cell_text(model->get_full_text(r, c)));
      }
    }
  }
  const QFontMetrics metrics = view->fontMetrics();
  const int available = std::max(1, view->viewport()->width() - 2);
  // A status row says what the section is waiting for, and says it whole: its texts are measured
  // with the room the style really keeps around a cell's text, where the measure of the rows
  // allows less ("RU Zadar записывает данные" was cut to "RU Zadar записывает дан…").
  const int extra =
      table_view_.status_row_shown ? std::max(0, cell_text_padding(*view) - column_sizing::kMeasuredCellPadding) : 0;
  const Layout layout = layout_for(regime, headers, sample, available, [&metrics, extra](const QString& text) {
    return metrics.horizontalAdvance(text) + extra;
  });
  const int columns = std::min(static_cast<int>(layout.widths.size()), model->columnCount());
  for (int c = 0; c < columns; ++c) header->resizeSection(c, layout.widths[static_cast<std::size_t>(c)]);
  view->setHorizontalScrollBarPolicy(layout.scroll_bar_off ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  if (layout.scroll_to_start) view->horizontalScrollBar()->setValue(0);
}

}  // namespace velkano::shell
