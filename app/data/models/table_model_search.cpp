// The general search and the four-field search of the table model.
#include "app/data/models/table_model.h"

#include "app/data/loader/text_rules.h"
#include "app/data/models/warehouse_items.h"
#include "app/data/table/search_fields.h"

#include <algorithm>

namespace velkano::data {

namespace {

const QString kUnnamed = QStringLiteral("Без названия");

}  // namespace

// ---- General search --------------------------------------------------------------------------------

void HighSpeedTableModel::apply_search_filter(const QString& text) {
  const QString needle_text = text.toLower();
  // The four-field search's last key is forgotten, so that the next one is applied anew.
  last_advanced_search_.reset();
  // A product search clears the last general text, so an equal text here means none is running.
  if (last_general_search_ && *last_general_search_ == needle_text && !item_search_active_) return;

  beginResetModel();
  end_product_search();
  if (sort_col_ >= visible_column_count_) drop_sort_column();
  const bool narrowing =
      last_general_search_ && !last_general_search_->isEmpty() && needle_text.startsWith(*last_general_search_);
  searched_rows_ = 0;
  if (needle_text.isEmpty()) {
    shown_ = full_order();
  } else {
    searched_rows_ = narrowing ? shown_.size() : rows_.size();
    const std::string needle_bytes = models::to_utf8(needle_text);
    const models::RowTextIndex& blobs = current_blobs();
    const models::Needle needle = blobs.needle(needle_bytes);
    if (narrowing) {
      std::erase_if(shown_, [&](RowIndex row) { return !blobs.contains(row, needle); });
    } else {
      std::vector<std::uint8_t> hits;
      blobs.find_all(needle, hits);
      const std::vector<RowIndex>& order = full_order();
      shown_.clear();
      for (const RowIndex row : order) {
        if (hits[row]) shown_.push_back(row);
      }
    }
  }
  last_general_search_ = needle_text;
  endResetModel();
}

// ---- Four-field search -----------------------------------------------------------------------------

bool HighSpeedTableModel::AdvancedKey::narrows(const AdvancedKey& previous) const {
  return cell.startsWith(previous.cell) && client_id.startsWith(previous.client_id) && phone == previous.phone &&
         terms.join(QLatin1Char(' ')).startsWith(previous.terms.join(QLatin1Char(' ')));
}

AdvancedSearchStats HighSpeedTableModel::apply_advanced_search(const QString& cell_text, const QString& id_text,
                                                               const QString& phone_text, const QString& item_text) {
  AdvancedKey key{cell_text.trimmed().toLower(), id_text.trimmed().toLower(), _normalize_phone_digits(phone_text),
                  _normalize_item_search(item_text).split(QLatin1Char(' '), Qt::SkipEmptyParts)};
  if (last_advanced_search_ && *last_advanced_search_ == key) return last_stats_;
  const std::optional<AdvancedKey> previous = std::exchange(last_advanced_search_, key);
  last_general_search_.reset();

  beginResetModel();
  const bool narrowing = previous && key.narrows(*previous);
  end_product_search();
  item_search_active_ = !key.terms.isEmpty();
  if (!has_match_column() && sort_col_ >= visible_column_count_) drop_sort_column();

  std::uint32_t item_count = 0;
  searched_rows_ = 0;
  if (key.is_empty()) {
    shown_ = full_order();
  } else {
    using table::SearchField;
    const std::string cell = models::to_utf8(key.cell);
    const std::string client_id = models::to_utf8(key.client_id);
    const std::string phone = key.phone.size() == 4 ? models::to_utf8(key.phone) : std::string();
    std::vector<std::string> terms;
    for (const QString& term : key.terms) terms.push_back(models::to_utf8(term));
    const models::RowTextIndex* cells = cell.empty() ? nullptr : &field_index(SearchField::Cell);
    const models::RowTextIndex* ids = client_id.empty() ? nullptr : &field_index(SearchField::ClientId);
    const models::RowTextIndex* phones = phone.empty() ? nullptr : &field_index(SearchField::PhoneDigits);
    const models::RowTextIndex* products = terms.empty() ? nullptr : &product_index();
    const models::Needle cell_needle = cells ? cells->needle(cell) : models::Needle{};
    const models::Needle id_needle = ids ? ids->needle(client_id) : models::Needle{};
    std::vector<models::Needle> term_needles;
    for (const std::string& term : terms) term_needles.push_back(products->needle(term));
    const auto has_all_terms = [&](std::string_view text) {
      return std::all_of(term_needles.begin(), term_needles.end(),
                         [&](const models::Needle& t) { return models::find_text(text, t) != text.npos; });
    };

    // Typing on searches only the rows shown; the full order is kept apart from the shown rows.
    const std::vector<RowIndex> narrowed = narrowing ? std::move(shown_) : std::vector<RowIndex>{};
    const std::vector<RowIndex>& candidates = narrowing ? narrowed : full_order();
    shown_.clear();
    searched_rows_ = candidates.size();
    if (products) match_of_.assign(rows_.size(), kNone);
    for (const RowIndex row : candidates) {
      const RowIndex source = rows_[row].source;
      if (cells && !cells->contains(source, cell_needle)) continue;
      if (ids && !ids->contains(source, id_needle)) continue;
      if (phones && !phones->text(source).ends_with(phone)) continue;
      if (!products) {
        shown_.push_back(row);
        continue;
      }
      const std::string_view all = products->text(row);
      if (!has_all_terms(all)) continue;
      // The row holds every term; now which of its products hold them all.
      const auto first = static_cast<std::uint32_t>(matched_products_.size());
      std::uint32_t matched = 0;
      std::uint32_t product = 0;
      for (std::size_t begin = 0; begin <= all.size(); ++product) {
        const std::size_t end = std::min(all.find('\n', begin), all.size());
        if (has_all_terms(all.substr(begin, end - begin))) {
          ++matched;
          const bool repeated = columns_.items >= 0 && matched > 1 && names_may_repeat(row) && [&] {
            const std::vector<ItemSearchPair>& names = products_of(row);
            return std::any_of(matched_products_.begin() + first, matched_products_.end(),
                               [&](std::uint32_t q) { return names[q].display_name == names[product].display_name; });
          }();
          if (!repeated) matched_products_.push_back(product);
        }
        begin = end + 1;
      }
      if (matched == 0) continue;
      match_of_[row] = static_cast<std::uint32_t>(matches_.size());
      matches_.push_back({first, static_cast<std::uint32_t>(matched_products_.size()) - first});
      item_count += matched;
      shown_.push_back(row);
    }
    // Rows were gathered in sort order; only the matched-item column's order is new.
    if (sort_col_ >= visible_column_count_) sort_shown_rows();
  }
  const int shown = static_cast<int>(shown_.size());
  last_stats_ = {shown, static_cast<int>(item_count), shown};
  endResetModel();
  return last_stats_;
}

// False when the row's products are known to have distinct display names, so that a match need
// not read them (a large table's products are mostly out of the cache by the time an operator
// searches).
bool HighSpeedTableModel::names_may_repeat(RowIndex row) const {
  if (!prepared_ || rows_filtered_ || row >= prepared_->repeated_names.size()) return true;
  return prepared_->repeated_names[row] != 0;
}

// A field of every payload row: the worker's prepared fields when the row has them, else made by
// the same rules here.
const models::RowTextIndex& HighSpeedTableModel::field_index(table::SearchField field) const {
  if (prepared_) return prepared_->fields[static_cast<std::size_t>(field)];
  auto& index = field_index_[static_cast<std::size_t>(field)];
  if (!index) {
    index.emplace();
    models::fill_field_index(*index, *source_, columns_, field);
  }
  return *index;
}

// Per current row, the search texts of its products joined by line breaks: its search pairs in a
// table with items, else the product name field (the row is its one product).
const models::RowTextIndex& HighSpeedTableModel::product_index() const {
  // Unfiltered, the current rows are the payload's.
  if (prepared_ && !rows_filtered_) return prepared_->products;
  if (!product_index_) {
    product_index_.emplace();
    if (columns_.items < 0) {
      const models::RowTextIndex& names = field_index(table::SearchField::ProductName);
      product_index_->assign(rows_.size(), [&](std::size_t r) { return names.text(rows_[r].source); });
      return *product_index_;
    }
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      models::append_products(*product_index_, products_of(static_cast<RowIndex>(r)));
      product_index_->end_row();
    }
  }
  return *product_index_;
}

// The row's search pairs when its cell holds them; else made from its items once per current row.
const std::vector<ItemSearchPair>& HighSpeedTableModel::products_of(RowIndex row) const {
  // A filtered row's pairs are its loader's variant's, read where they are instead of as a cell.
  if (const std::uint32_t replaced = row < rows_.size() ? rows_[row].replaced : kNone; replaced != kNone) {
    const FilteredCells& cells = replaced_cells_[replaced];
    const int pairs = columns_.search_pairs;
    if (cells.variant && pairs >= 0 && pairs != columns_.count && pairs != columns_.total && pairs != columns_.items &&
        row_length(row) > static_cast<std::size_t>(pairs)) {
      return cells.variant->search_pairs;
    }
  }
  if (const auto* pairs = std::get_if<std::vector<ItemSearchPair>>(&row_cell(row, columns_.search_pairs))) {
    return *pairs;
  }
  if (products_cache_.empty()) products_cache_.resize(rows_.size());
  auto& slot = products_cache_[row];
  if (!slot) slot = models::pairs_of_items(row_cell(row, columns_.items));
  return *slot;
}

QStringList HighSpeedTableModel::matched_names(RowIndex row) const {
  if (row >= match_of_.size() || match_of_[row] == kNone) return {};
  const Match& match = matches_[match_of_[row]];
  QStringList names;
  if (columns_.items < 0) {
    const QString name = cell_text(row_cell(row, columns_.name));
    names << (name.isEmpty() ? kUnnamed : name);
    return names;
  }
  const std::vector<ItemSearchPair>& products = products_of(row);
  for (std::uint32_t i = 0; i < match.distinct; ++i) names << products[matched_products_[match.first + i]].display_name;
  return names;
}

// The first matched name, and "  (+n)" for the n further distinct names.
QString HighSpeedTableModel::match_preview(RowIndex row) const {
  if (row >= match_of_.size() || match_of_[row] == kNone) return {};
  const auto cached = preview_cache_.find(row);
  if (cached != preview_cache_.end()) return cached->second;
  const QStringList names = matched_names(row);
  QString preview = names.value(0);
  if (names.size() > 1) preview += QStringLiteral("  (+%1)").arg(names.size() - 1);
  preview_cache_.emplace(row, preview);
  return preview;
}

}  // namespace velkano::data
