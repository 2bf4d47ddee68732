#include "app/data/table/payload_codec.h"

#include <QHash>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <concepts>
#include <cstring>
#include <type_traits>

namespace velkano::data::table {

namespace {

using data::BoughtItem;
using data::FilterVariant;
using data::FilterVariants;
using data::ItemSearchPair;
using data::OnWayItem;
using data::ProductMeta;
using data::TableCell;
using data::TableRow;
using data::WarehouseItem;

constexpr char kMagic[4] = {'V', 'T', 'P', '1'};

// Tags follow the alternatives of data::TableCell.
enum Tag : unsigned char {
  kText = 0,
  kWarehouseItems = 1,
  kOnWayItems = 2,
  kBoughtItems = 3,
  kSearchPairs = 4,
  kFilterVariants = 5,
  kProductMeta = 6,
  kSearchFields = 7,
  kFeedbackRecord = 8,
};
static_assert(std::variant_size_v<TableCell> == 9, "a new cell kind needs a tag");

// A text that the payload holds several times over is written once: the first time with its
// units (kNewText), after that by its number (kSeenText), so the receiver shares it as the sender
// did. Texts are matched by their storage, not by their units: the loader already shares its
// repeated texts, and comparing units cost more than it saved. A text no other QString shares,
// an empty one and the search blobs skip the table (kLoneText).
constexpr std::size_t kNewText = 0;
constexpr std::size_t kSeenText = 1;
constexpr std::size_t kLoneText = 2;

// The numbers of the texts written so far, by where their units are: equal storage, equal text
// (the payload does not change while it is written). Open addressing over a power-of-two table of
// at most half full, which looks up a text in one or two probes; millions of texts pass here.
class StorageNumbers final {
 public:
  static constexpr std::size_t kNew = SIZE_MAX;

  // The number of the text at `units`; kNew after giving it the next number.
  std::size_t find_or_add(const QChar* units, qsizetype size) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    for (std::size_t i = slot_of(units, size);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (!slot.units) {
        slot = {units, size, count_++};
        return kNew;
      }
      if (slot.units == units && slot.size == size) return slot.number;
    }
  }

 private:
  struct Slot {
    const QChar* units = nullptr;  // never null for a text of one unit or more
    qsizetype size = 0;
    std::size_t number = 0;
  };

  std::size_t slot_of(const QChar* units, qsizetype size) const {
    const auto key = (reinterpret_cast<std::uintptr_t>(units) >> 1) ^ (static_cast<std::uintptr_t>(size) << 48);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);  // the product's top bits
  }
  void grow() {
    std::vector<Slot> old(slots_.empty() ? 1024 : slots_.size() * 2);
    old.swap(slots_);
    shift_ = 64 - std::countr_zero(slots_.size());
    for (const Slot& slot : old) {
      if (!slot.units) continue;
      std::size_t i = slot_of(slot.units, slot.size);
      while (slots_[i].units) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  int shift_ = 64;
  std::size_t count_ = 0;
};

class Writer final {
 public:
  explicit Writer(qsizetype reserve) {
    out_.resize(std::max<qsizetype>(reserve, 64));
    at_ = out_.data();
    end_ = at_ + out_.size();
  }

  void byte(unsigned char b) {
    ensure(1);
    *at_++ = static_cast<char>(b);
  }
  void count(std::size_t n) {
    ensure(10);
    while (n >= 0x80) {
      *at_++ = static_cast<char>(static_cast<unsigned char>(n | 0x80));
      n >>= 7;
    }
    *at_++ = static_cast<char>(n);
  }
  void flag(bool b) { byte(b ? 1 : 0); }
  void number(double d) { raw(&d, sizeof d); }
  void text(const QString& s) {
    if (s.isEmpty() || s.isDetached()) {
      units(s, kLoneText);
      return;
    }
    if (const std::size_t number = seen_.find_or_add(s.constData(), s.size()); number != StorageNumbers::kNew) {
      count((number << 2) | kSeenText);
      return;
    }
    units(s, kNewText);
  }
  void lone_text(const QString& s) { units(s, kLoneText); }
  void optional_text(const std::optional<QString>& s) {
    flag(s.has_value());
    if (s) text(*s);
  }
  QByteArray take() {
    out_.truncate(at_ - out_.data());
    return std::move(out_);
  }

 private:
  void units(const QString& s, std::size_t kind) {
    count((static_cast<std::size_t>(s.size()) << 2) | kind);
    // constData(), not utf16(): that one copies a literal's units into the (const) text itself.
    raw(s.constData(), static_cast<std::size_t>(s.size()) * sizeof(char16_t));
  }
  void raw(const void* data, std::size_t n) {
    ensure(n);
    std::memcpy(at_, data, n);
    at_ += n;
  }
  void ensure(std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) >= n) return;
    const qsizetype used = at_ - out_.data();
    out_.resize(std::max(out_.size() * 2, used + static_cast<qsizetype>(n)));
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  QByteArray out_;
  char* at_;
  char* end_;
  StorageNumbers seen_;
};

class Reader final {
 public:
  explicit Reader(QByteArrayView bytes)
      : at_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(at_ + bytes.size()) {}

  unsigned char byte() {
    need(1);
    return *at_++;
  }
  std::size_t count() {
    std::size_t n = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const unsigned char b = byte();
      n |= std::size_t(b & 0x7F) << shift;
      if (!(b & 0x80)) return n;
    }
    fail();
  }
  // A count of things that each take at least `min_bytes`, checked against what is left, so a
  // damaged count cannot make the reader reserve without limit.
  std::size_t count_of(std::size_t min_bytes) {
    const std::size_t n = count();
    if (min_bytes > 0 && n > remaining() / min_bytes) fail();
    return n;
  }
  bool flag() {
    const unsigned char b = byte();
    if (b > 1) fail();
    return b == 1;
  }
  data::TableKind kind() {
    const unsigned char b = byte();
    if (b > static_cast<unsigned char>(data::TableKind::LoadFailure)) fail();
    return static_cast<data::TableKind>(b);
  }
  double number() {
    need(sizeof(double));
    double d;
    std::memcpy(&d, at_, sizeof d);
    at_ += sizeof d;
    return d;
  }
  QString text() {
    const std::size_t head = count();
    const std::size_t kind = head & 3;
    const std::size_t n = head >> 2;
    if (kind == kSeenText) {
      if (n >= seen_.size()) fail();
      return seen_[n];
    }
    if (kind != kNewText && kind != kLoneText) fail();
    if (n > remaining() / sizeof(char16_t)) fail();
    QString s(static_cast<qsizetype>(n), Qt::Uninitialized);
    std::memcpy(s.data(), at_, n * sizeof(char16_t));
    at_ += n * sizeof(char16_t);
    if (kind == kNewText) seen_.push_back(s);
    return s;
  }
  std::optional<QString> optional_text() {
    if (!flag()) return std::nullopt;
    return text();
  }
  void magic() {
    need(sizeof kMagic);
    if (std::memcmp(at_, kMagic, sizeof kMagic) != 0) fail();
    at_ += sizeof kMagic;
  }
  void expect_end() const {
    if (at_ != end_) fail();
  }

 private:
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - at_); }
  void need(std::size_t n) const {
    if (remaining() < n) fail();
  }
  [[noreturn]] static void fail() { throw PayloadFormatError("damaged table payload"); }

  const unsigned char* at_;
  const unsigned char* end_;
  std::vector<QString> seen_;
};

// ---- records ------------------------------------------------------------------------------------

// Each record lists its fields once; writing and reading walk the same list, so the two sides
// cannot drift apart. `R` is the record, const when written.
template <typename R, typename Record>
concept record_of = std::same_as<std::remove_const_t<R>, Record>;

template <typename Io, record_of<WarehouseItem> R>
void fields(Io& io, R& v) {
  io(v.name), io(v.shk), io(v.price), io(v.price_value), io(v.vendor_code), io(v.is_supplier_return),
      io(v.is_expensive);
}
template <typename Io, record_of<OnWayItem> R>
void fields(Io& io, R& v) {
  io(v.name), io(v.price), io(v.vendor_code);
}
template <typename Io, record_of<BoughtItem> R>
void fields(Io& io, R& v) {
  io(v.name), io(v.shk), io(v.price), io(v.price_value), io(v.date), io(v.status), io(v.vendor_code);
}
template <typename Io, record_of<ItemSearchPair> R>
void fields(Io& io, R& v) {
  io(v.display_name), io(v.search_text);
}
template <typename Io, record_of<FilterVariant> R>
void fields(Io& io, R& v) {
  io(v.items), io(v.count), io(v.total), io(v.search_pairs);
}
template <typename Io, record_of<ProductMeta> R>
void fields(Io& io, R& v) {
  io(v.name), io(v.shk), io(v.price), io(v.vendor_code), io(v.client_id), io(v.phone), io(v.source), io(v.payment),
      io(v.date), io(v.cell), io(v.status);
}
template <typename Io, record_of<AdvancedSearchFields> R>
void fields(Io& io, R& v) {
  io(v.cell), io(v.client_id), io(v.phone_digits), io(v.product_name);
}

struct Put {
  Writer& w;
  void operator()(const QString& v) const { w.text(v); }
  void operator()(const std::optional<QString>& v) const { w.optional_text(v); }
  void operator()(const double& v) const { w.number(v); }
  void operator()(const bool& v) const { w.flag(v); }
  template <typename T>
  void operator()(const std::vector<T>& list) const {
    w.count(list.size());
    for (const T& v : list) (*this)(v);
  }
  void operator()(const FilterVariants& map) const {
    w.count(map.size());
    for (const auto& [mask, variant] : map) {
      w.count(static_cast<std::size_t>(mask));
      (*this)(variant);
    }
  }
  // A boxed record is written as the record itself.
  template <typename T>
  void operator()(const data::Boxed<T>& box) const {
    (*this)(*box);
  }
  // A review travels as its JSON text.
  void operator()(const data::FeedbackRecord& record) const {
    w.text(record.json ? QString::fromStdString(
                             record.json->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
                       : QString());
  }
  template <typename R>
  void operator()(const R& record) const {
    Put io = *this;
    fields(io, record);
  }
};

// The fewest bytes that one encoded value takes: a count read from damaged bytes is checked
// against what is left at this size per element before anything is allocated for it.
struct MinSize {
  std::size_t bytes = 0;
  void operator()(const QString&) { bytes += 1; }                 // its length
  void operator()(const std::optional<QString>&) { bytes += 1; }  // its flag
  void operator()(const double&) { bytes += sizeof(double); }
  void operator()(const bool&) { bytes += 1; }
  template <typename T>
  void operator()(const std::vector<T>&) {
    bytes += 1;  // its count
  }
  void operator()(const FilterVariants&) { bytes += 1; }
  template <typename T>
  void operator()(const data::Boxed<T>&) {
    (*this)(T{});
  }
  template <typename R>
  void operator()(const R& record) {
    fields(*this, record);
  }
};

template <typename T>
std::size_t min_encoded_size() {
  static const std::size_t size = [] {
    MinSize m;
    m(T{});
    return m.bytes;
  }();
  return size;
}

// At most this much is reserved for a list ahead of its elements; beyond it the list grows as
// its elements are read, so a count that the bytes seem to allow still costs memory only for
// the elements that are really there.
constexpr std::size_t kReserveBytes = std::size_t{1} << 20;

template <typename T>
void reserve_ahead(std::vector<T>& list, std::size_t n) {
  list.reserve(std::min(n, std::max<std::size_t>(1, kReserveBytes / sizeof(T))));
}

struct Get {
  Reader& r;
  void operator()(QString& v) const { v = r.text(); }
  void operator()(std::optional<QString>& v) const { v = r.optional_text(); }
  void operator()(double& v) const { v = r.number(); }
  void operator()(bool& v) const { v = r.flag(); }
  template <typename T>
  void operator()(std::vector<T>& list) const {
    const std::size_t n = r.count_of(min_encoded_size<T>());
    list.clear();
    reserve_ahead(list, n);
    for (std::size_t i = 0; i < n; ++i) (*this)(list.emplace_back());
  }
  void operator()(FilterVariants& map) const {
    const std::size_t n = r.count_of(1 + min_encoded_size<FilterVariant>());
    for (std::size_t i = 0; i < n; ++i) (*this)(map[static_cast<int>(r.count())]);
  }
  template <typename T>
  void operator()(data::Boxed<T>& box) const {
    T record;
    (*this)(record);
    box = data::Boxed<T>(std::move(record));
  }
  void operator()(data::FeedbackRecord& record) const {
    const QString text = r.text();
    if (text.isEmpty()) {
      record.json.reset();
      return;
    }
    nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded()) throw PayloadFormatError("damaged table payload");
    record.json = std::make_shared<const nlohmann::ordered_json>(std::move(parsed));
  }
  template <typename R>
  void operator()(R& record) const {
    Get io = *this;
    fields(io, record);
  }
};

// ---- cells --------------------------------------------------------------------------------------

void put_cell(Writer& w, const TableCell& cell) {
  w.byte(static_cast<unsigned char>(cell.index()));
  std::visit(Put{w}, cell);
}

template <std::size_t I>
TableCell get_alternative(Reader& r) {
  std::variant_alternative_t<I, TableCell> value;
  Get{r}(value);
  return TableCell(std::in_place_index<I>, std::move(value));
}

TableCell get_cell(Reader& r) {
  switch (r.byte()) {
    case kText:
      return TableCell(std::in_place_index<kText>, r.text());
    case kWarehouseItems:
      return get_alternative<kWarehouseItems>(r);
    case kOnWayItems:
      return get_alternative<kOnWayItems>(r);
    case kBoughtItems:
      return get_alternative<kBoughtItems>(r);
    case kSearchPairs:
      return get_alternative<kSearchPairs>(r);
    case kFilterVariants:
      return get_alternative<kFilterVariants>(r);
    case kProductMeta:
      return get_alternative<kProductMeta>(r);
    case kSearchFields:
      return get_alternative<kSearchFields>(r);
    case kFeedbackRecord:
      return get_alternative<kFeedbackRecord>(r);
    default:
      throw PayloadFormatError("damaged table payload");
  }
}

// A first guess of the encoded size, so the buffer rarely grows: the texts of the first rows
// times the number of rows.
qsizetype size_guess(const TablePayload& payload) {
  constexpr std::size_t kSample = 32;
  const std::size_t sample = std::min(kSample, payload.rows.size());
  if (sample == 0) return 256;
  Writer probe(0);
  for (std::size_t i = 0; i < sample; ++i) {
    for (const TableCell& cell : payload.rows[i]) put_cell(probe, cell);
    probe.lone_text(payload.search_blobs.size() > i ? payload.search_blobs[i] : QString());
  }
  const auto per_row = static_cast<double>(probe.take().size()) / static_cast<double>(sample);
  return static_cast<qsizetype>(per_row * 1.1 * static_cast<double>(payload.rows.size())) + 4096;
}

}  // namespace

QByteArray encode_table_payload(const TablePayload& payload) {
  Writer w(size_guess(payload));
  for (const char c : kMagic) w.byte(static_cast<unsigned char>(c));
  w.byte(static_cast<unsigned char>(payload.kind));
  w.flag(payload.transient);
  Put{w}(payload.headers);
  w.count(payload.rows.size());
  for (const TableRow& row : payload.rows) {
    w.count(row.size());
    for (const TableCell& cell : row) put_cell(w, cell);
  }
  w.count(payload.search_blobs.size());
  for (const QString& blob : payload.search_blobs) w.lone_text(blob);
  return w.take();
}

TablePayload decode_table_payload(QByteArrayView bytes) {
  Reader r(bytes);
  r.magic();
  TablePayload payload;
  payload.kind = r.kind();
  payload.transient = r.flag();
  Get{r}(payload.headers);
  // A row takes at least its cell count, a cell at least its tag and one byte.
  const std::size_t rows = r.count_of(1);
  reserve_ahead(payload.rows, rows);
  for (std::size_t i = 0; i < rows; ++i) {
    TableRow& row = payload.rows.emplace_back();
    const std::size_t cells = r.count_of(2);
    reserve_ahead(row, cells);
    for (std::size_t c = 0; c < cells; ++c) row.push_back(get_cell(r));
  }
  Get{r}(payload.search_blobs);
  r.expect_end();
  return payload;
}

}  // namespace velkano::data::table
