// The table model over 50k warehouse rows from the fixture builder: a payload swap, typed
// sequences in the general search and in each of the four search fields (one keystroke at a time,
// growing and shrinking), a header sort toggle and each filter toggle. Each beside a plain
// reference measured in the same run: std::string_view::find loops over the same lower-cased
// texts, std::stable_sort of the same keys, a loop picking the rows of a filter mask.
#include "app/config/config.h"
#include "app/data/loader/payload.h"
#include "app/data/loader/table_loader.h"
#include "app/data/loader/text_rules.h"
#include "app/data/models/row_text_index.h"
#include "app/data/models/table_model.h"
#include "app/data/table/payload_codec.h"
#include "app/data/table/table_payload.h"
#include "app/data/table/text_rules.h"
#include "bench/bench_report.h"
#include "tests/support/fixture_db.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>

using namespace velkano;
using data::HighSpeedTableModel;

namespace {

// An upper bound only: a fixture that yields fewer rows is used as it is, and the printed size
// follows the real row count.
constexpr std::size_t kRows = 50000;
// Odd, so that the median is one measured time: of 15 sorted times it is the one at index 7.
constexpr int kRepeats = 15;

// What the worker hands over (its own payload builder), decoded as the interface process receives
// it, and shared as the shell's payload cache keeps it.
using Payload = data::table::TablePayload;

// Builds the database, loads it, then encodes and decodes the result, so that the model is fed
// what comes out of the codec and not the loader's own table. The returned payload is const and
// shared, and all sections read the same one.
std::shared_ptr<const Payload> fixture_payload(const QString& dir) {
  const QString path = QDir(dir).filePath(QStringLiteral("wb_dudov_db.sqlite"));
  {
    // The inner block ends the fixture's life before the loader opens the same file.
    test_support::FixtureDb fixture(path);
    // About 50k (cell, client) rows; the benchmark keeps the first 50k.
    fixture.populate(
        {.goods_in_point = 100000, .clients = 55000, .cells = 1000, .goods_on_way = 20000, .issued = 20000}, 11);
  }
  // Set before the reset, so that a configuration read after it finds this path in the
  // environment.
  qputenv("WB_DUDOV_DB_PATH", path.toUtf8());
  config::reset_for_testing();
  data::LoadedTable table = data::load_table_data(QString::fromUtf8(data::ACTION_WAREHOUSE_BUYERS), path);
  if (table.rows.size() > kRows) table.rows.resize(kRows);
  // The table is moved into the builder and must not be read after this line.
  const QByteArray sent =
      data::table::encode_table_payload(data::table::build_table_payload(std::move(table), -1, false));
  // Decoded and prepared as the pool's thread does it, off the interface thread.
  const double decode = bench::median_ms([&] { data::table::decode_table_payload(sent); }, 3);
  std::shared_ptr<const Payload> shared;
  // Each pass decodes afresh and replaces `shared`, and the last one is what the function returns.
  // Decoding is part of this time, which is why it is also measured alone above.
  const double arrival =
      bench::median_ms([&] { shared = data::table::share_table_payload(data::table::decode_table_payload(sent)); }, 3);
  bench::print({"payload arrival on the pool's thread: decoded, search texts made", arrival, "decoded alone", decode});
  return shared;
}

// Keeps the order, so index i of the result is still row i. Searching the UTF-8 bytes gives the
// same matches as searching characters, since a valid UTF-8 needle can't match in the middle of a
// character.
std::vector<std::string> utf8_texts(const std::vector<QString>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const QString& t : texts) out.push_back(t.toStdString());
  return out;
}

// The plain scan: every text searched with std::string_view::find, matches gathered in order.
std::size_t plain_scan(const std::vector<std::string>& texts, std::string_view needle) {
  std::vector<std::uint32_t> hits;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (std::string_view(texts[i]).find(needle) != std::string_view::npos)
      hits.push_back(static_cast<std::uint32_t>(i));
  }
  return hits.size();
}

// A typed sequence: each prefix of `word` in turn, then back to nothing.
std::vector<QString> typed(const QString& word) {
  std::vector<QString> out;
  for (qsizetype n = 1; n <= word.size(); ++n) out.push_back(word.left(n));
  for (qsizetype n = word.size() - 1; n >= 0; --n) out.push_back(word.left(n));
  return out;
}

// Runs `sequence` kRepeats times from `reset`; the median time of each keystroke.
std::vector<double> keystroke_ms(const std::vector<QString>& sequence, const std::function<void()>& reset,
                                 const std::function<void(const QString&)>& apply) {
  std::vector<std::vector<double>> times(sequence.size());
  for (int r = 0; r < kRepeats; ++r) {
    reset();
    for (std::size_t i = 0; i < sequence.size(); ++i) {
      // One repeat only: a second call with the same text would start from a model that already
      // shows that text.
      times[i].push_back(bench::median_ms([&] { apply(sequence[i]); }, 1));
    }
  }
  std::vector<double> medians;
  for (auto& t : times) {
    std::sort(t.begin(), t.end());
    medians.push_back(t[t.size() / 2]);
  }
  return medians;
}

double plain_ms(const std::function<void()>& f) { return bench::median_ms(f, kRepeats); }

// `ours` and `reference` run parallel to `sequence`, which must not be empty, because entry 0 is
// the first candidate for the slowest key.
void report_sequence(const std::string& what, const std::vector<QString>& sequence, const std::vector<double>& ours,
                     const std::vector<double>& reference, bool every_keystroke) {
  double ours_sum = 0, reference_sum = 0;
  std::size_t worst = 0;
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    ours_sum += ours[i];
    reference_sum += reference[i];
    // The strict comparison keeps the earlier of two equally slow keys.
    if (ours[i] > ours[worst]) worst = i;
    if (every_keystroke) {
      bench::print({what + " '" + sequence[i].toStdString() + "'", ours[i], "string_view::find scan", reference[i]});
    }
  }
  // The reference printed here is the scan for that same key, not the slowest scan.
  bench::print({what + " slowest key '" + sequence[worst].toStdString() + "'", ours[worst], "string_view::find scan",
                reference[worst]});
  bench::print({what + " whole sequence (" + std::to_string(sequence.size()) + " keys)", ours_sum,
                "string_view::find scans", reference_sum});
}

// The texts are converted once, outside the timing, so the reference pays for the scan alone. The
// model must already hold `p`, otherwise the two sides would search different rows. It is left
// without a search.
void bench_general_search(HighSpeedTableModel& model, const std::shared_ptr<const Payload>& p, const QString& word,
                          const std::string& what) {
  const std::vector<std::string> texts = utf8_texts(p->search_blobs);
  const auto sequence = typed(word);
  const auto ours = keystroke_ms(
      sequence, [&] { model.apply_search_filter(QString()); },
      [&](const QString& text) { model.apply_search_filter(text); });
  std::vector<double> reference;
  for (const QString& text : sequence) {
    // Lower-cased to match the texts, which are already in lower case, as the scan itself compares
    // exact bytes.
    const std::string needle = text.toLower().toStdString();
    reference.push_back(plain_ms([&] { plain_scan(texts, needle); }));
  }
  report_sequence(what, sequence, ours, reference, true);
  model.apply_search_filter(QString());
}

// One of the four fields: `texts_of(row)` are that field's lower-cased texts of a row.
void bench_field(HighSpeedTableModel& model, const std::shared_ptr<const Payload>& p, int field, const QString& word,
                 const std::string& what, const std::function<std::vector<QString>(const data::TableRow&)>& texts_of) {
  // One list for each row, because a row can have several texts for a field, as with its products.
  std::vector<std::vector<std::string>> texts;
  for (const data::TableRow& row : p->rows) texts.push_back(utf8_texts(texts_of(row)));
  // Fills the one field under test and leaves the other three empty, so `field` must be 0 to 3.
  const auto apply = [&](const QString& text) {
    QString fields[4];
    fields[field] = text;
    model.apply_advanced_search(fields[0], fields[1], fields[2], fields[3]);
  };
  const auto sequence = typed(word);
  // The first keystroke after a payload also makes the field's text index.
  std::vector<double> first;
  for (int r = 0; r < 5; ++r) {
    model.update_payload(p, true);
    first.push_back(bench::median_ms([&] { apply(sequence.front()); }, 1));
  }
  // Five samples, so index 2 is the median printed below.
  std::sort(first.begin(), first.end());
  // The loop above has already sent a first key with this payload, so these times leave out the
  // making of the index.
  const auto ours = keystroke_ms(
      sequence, [&] { apply(QString()); }, apply);
  std::vector<double> reference;
  for (const QString& text : sequence) {
    // The needle gets the same form as the field's stored texts: digits for the phone, the item
    // search form for products, lower case for the cell and the client id.
    const std::string needle = field == 2
                                   ? data::table::normalize_phone_digits(text).toStdString()
                                   : (field == 3 ? data::normalize_item_search(text) : text.toLower()).toStdString();
    reference.push_back(plain_ms([&] {
      std::vector<std::uint32_t> hits;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        const bool hit = std::any_of(texts[i].begin(), texts[i].end(), [&](const std::string& t) {
          // The phone counts only when it has exactly four digits, and then as the end of the
          // number. Typing 1234 keeps every row at 1, 12 and 123, compares endings at 1234, and
          // keeps every row again on the way back.
          if (field == 2) return needle.size() != 4 || std::string_view(t).ends_with(needle);
          return std::string_view(t).find(needle) != std::string_view::npos;
        });
        if (hit) hits.push_back(static_cast<std::uint32_t>(i));
      }
    }));
  }
  bench::print({what + " first key after a payload '" + sequence.front().toStdString() + "'", first[2],
                "string_view::find scan", reference.front()});
  report_sequence(what, sequence, ours, reference, false);
  apply(QString());
}

// The last cell of a row must hold these fields, since the pointer is followed unchecked. The
// reference points into the row and lives no longer than the payload.
const data::AdvancedSearchFields& fields_of(const data::TableRow& row) {
  return *data::cell_record<data::AdvancedSearchFields>(row.back());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const auto p = fixture_payload(dir.path());
  const auto& rows = p->rows;
  const std::string size = std::to_string(rows.size() / 1000) + "k rows";

  HighSpeedTableModel model;
  // One section alone when named: payload, general, fields, sort, filters.
  const std::string only = argc > 1 ? argv[1] : "";
  // No argument or an empty one runs everything. An unknown name matches no section, so only the
  // payload's arrival is printed.
  const auto wanted = [&](const char* section) { return only.empty() || only == section; };

  // ---- update_payload ----
  if (wanted("payload")) {
    const double swap_shared = plain_ms([&] { model.update_payload(p, true); });
    const double utf8_copy = plain_ms([&] { utf8_texts(p->search_blobs); });
    bench::print({"update_payload, sorted, cached rows " + size, swap_shared, "blobs to std::string", utf8_copy});
    {
      // The model as the only owner: the previous payload is freed inside the call.
      std::vector<double> times;
      // An untimed first swap: from here on the model holds a copy nobody else shares, so the
      // first timed call already has one to free.
      model.update_payload(Payload(*p), true);
      for (int r = 0; r < 3; ++r) {
        // Copied outside the timed call. Each pass needs its own copy, as the move uses it up.
        Payload copy = *p;
        times.push_back(bench::median_ms([&] { model.update_payload(std::move(copy), true); }, 1));
      }
      std::sort(times.begin(), times.end());
      bench::print({"update_payload, sorted, sole owner " + size, times[1], "blobs to std::string", utf8_copy});
    }
  }
  // Back to the shared payload, whichever sections run next.
  model.update_payload(p, true);

  // ---- General search ----
  const data::TableRow& sample = rows[rows.size() / 3];
  if (wanted("general")) {
    bench_general_search(model, p, data::cell_text(sample[1]).left(6), "general search " + size);
    // Seven characters with a space inside, so 14 keys, and the search has to match across two
    // words.
    bench_general_search(model, p, QStringLiteral("нет дан"), "general search " + size);
  }

  // ---- The four fields ----
  if (wanted("fields")) {
    bench_field(model, p, 0, data::cell_text(sample[0]).left(3), "cell field " + size,
                [](const data::TableRow& row) { return std::vector<QString>{fields_of(row).cell}; });
    bench_field(model, p, 1, data::cell_text(sample[1]).left(6), "client id field " + size,
                [](const data::TableRow& row) { return std::vector<QString>{fields_of(row).client_id}; });
    QString phone;
    // Starts at the middle row and stops at the first phone with at least ten digits, whose last
    // four are then typed.
    for (std::size_t r = rows.size() / 2; r < rows.size() && phone.size() < 10; ++r) {
      phone = data::table::normalize_phone_digits(data::cell_text(rows[r][2]));
    }
    bench_field(model, p, 2, phone.right(4), "phone field " + size,
                [](const data::TableRow& row) { return std::vector<QString>{fields_of(row).phone_digits}; });
    const auto& pairs = std::get<std::vector<data::ItemSearchPair>>(sample[10]);
    const auto product_texts = [](const data::TableRow& row) {
      std::vector<QString> texts;
      for (const auto& pair : std::get<std::vector<data::ItemSearchPair>>(row[10])) texts.push_back(pair.search_text);
      return texts;
    };
    // The first word of the sample's first product, cut to six characters.
    bench_field(model, p, 3, pairs.front().search_text.section(QLatin1Char(' '), 0, 0).left(6), "product field " + size,
                product_texts);
    // Common Cyrillic letters, as the operator starts a product name: most rows match the first.
    bench_field(model, p, 3, QStringLiteral("кро"), "product field, common letters " + size, product_texts);
  }

  // ---- Header sort toggle on "Общая сумма" ----
  if (wanted("sort")) {
    std::vector<data::table::TableSortKey> keys;
    for (const auto& row : rows) keys.push_back(data::table::table_sort_key(data::cell_text(row[4])));
    const double reference = plain_ms([&] {
      std::vector<std::uint32_t> order(keys.size());
      std::iota(order.begin(), order.end(), 0u);
      // Swapped operands give descending order, and equal keys stay in row order. Only row numbers
      // move, not rows.
      std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[b] < keys[a]; });
    });
    std::vector<double> first;
    for (int r = 0; r < 5; ++r) {
      // A fresh payload before each sort, so that every sample includes making the keys.
      model.update_payload(p, true);
      first.push_back(bench::median_ms([&] { model.sort(4, Qt::AscendingOrder); }, 1));
    }
    std::sort(first.begin(), first.end());
    bench::print({"first sort by a column (keys made) " + size, first[2], "std::stable_sort of the keys", reference});
    bool descending = false;
    const double toggle = plain_ms([&] {
      // Flipped before the call, so each sort reverses the one before. The loop above ended on
      // ascending, so the first asks for descending.
      descending = !descending;
      model.sort(4, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    bench::print({"header sort toggle " + size, toggle, "std::stable_sort of the keys", reference});
  }

  // ---- Filter toggles ----
  if (!wanted("filters")) return 0;
  HighSpeedTableModel filtered;
  filtered.update_payload(p, true);
  for (const auto& [supplier, expensive, name] :
       {std::tuple{true, false, "supplier returns"}, {false, true, "expensive goods"}, {true, true, "both filters"}}) {
    // Bit 1 is supplier returns and bit 2 expensive goods, so the three cases look for variants 1,
    // 2 and 3.
    const int mask = (supplier ? 1 : 0) | (expensive ? 2 : 0);
    std::size_t kept = 0;
    const double reference = plain_ms([&] {
      std::vector<std::uint32_t> picked;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto* variants = data::cell_record<data::FilterVariants>(rows[i][11]);
        // A row stays when it has a variant under this mask; one without a variants record is
        // dropped.
        if (variants && variants->count(mask)) picked.push_back(static_cast<std::uint32_t>(i));
      }
      kept = picked.size();
    });
    std::vector<double> on, off, first;
    for (int r = 0; r < 5; ++r) {
      filtered.update_payload(p, true);
      first.push_back(bench::median_ms([&] { filtered.apply_warehouse_item_filter(supplier, expensive); }, 1));
    }
    std::sort(first.begin(), first.end());
    bench::print({std::string(name) + " on, first after a payload " + size, first[2], "loop picking the mask's rows",
                  reference});
    // On and off alternate, so that each off has a filter to lift, and each on after the first
    // starts from the full table. The last off leaves the model unfiltered for the next case.
    for (int r = 0; r < 7; ++r) {
      on.push_back(bench::median_ms([&] { filtered.apply_warehouse_item_filter(supplier, expensive); }, 1));
      off.push_back(bench::median_ms([&] { filtered.apply_warehouse_item_filter(); }, 1));
    }
    std::sort(on.begin(), on.end());
    std::sort(off.begin(), off.end());
    bench::print({std::string(name) + " on (" + std::to_string(kept) + " rows kept) " + size, on[3],
                  "loop picking the mask's rows", reference});
    bench::print({std::string(name) + " off " + size, off[3], "loop picking the mask's rows", reference});
  }
  return 0;
}
