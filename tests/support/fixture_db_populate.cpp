// The generated contents of a fixture database: a pickup point as RU Zadar leaves it after a few
// weeks of work. Reproducible per seed (the generator draws from mt19937, whose sequence the
// standard fixes, and maps draws to ranges itself).
#include "tests/support/fixture_db.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <cstdint>
#include <random>

namespace velkano::test_support {

namespace {

// Row is the running check and column the permuted digit; the entry is the next running check. Row
// 0 leaves the digit as it is, so a walk can start from 0.
constexpr int kVerhoeffD[10][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5},
                                    {2, 3, 4, 0, 1, 7, 8, 9, 5, 6}, {3, 4, 0, 1, 2, 8, 9, 5, 6, 7},
                                    {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
                                    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3},
                                    {8, 7, 6, 5, 9, 3, 2, 1, 0, 4}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
// Row is the digit's position counted from the right, modulo 8, and column is the digit.
constexpr int kVerhoeffP[8][10] = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 5, 7, 6, 2, 8, 3, 0, 9, 4},
                                   {5, 8, 0, 3, 7, 9, 6, 1, 4, 2}, {8, 9, 1, 6, 0, 4, 3, 5, 2, 7},
                                   {9, 4, 5, 3, 1, 2, 6, 8, 7, 0}, {4, 2, 8, 6, 5, 7, 3, 9, 0, 1},
                                   {2, 7, 9, 3, 8, 0, 6, 4, 1, 5}, {7, 0, 4, 6, 9, 1, 3, 2, 5, 8}};
// The digit that takes a running check back to 0: kVerhoeffD[c][kVerhoeffInv[c]] is 0 for each c,
// for example 1 pairs with 4.
constexpr int kVerhoeffInv[10] = {0, 4, 3, 2, 1, 5, 6, 7, 8, 9};

// Check digit of a decimal string, worked from its rightmost digit. Positions start at 1, because
// position 0 belongs to the check digit itself. For "12": 2 permutes to 7 and the check becomes 7;
// 1 at position 2 permutes to 8 and row 7 gives 4; the inverse of 4 is 1, so the result is 1. An
// empty string gives 0. Each character must be '0' to '9', since it indexes a table directly.
int verhoeff(const std::string& digits) {
  int c = 0;
  const int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    const int digit = digits[static_cast<std::size_t>(n - 1 - i)] - '0';
    c = kVerhoeffD[c][kVerhoeffP[(i + 1) % 8][digit]];
  }
  return kVerhoeffInv[c];
}

const std::array<const char*, 18> kProducts = {"Футболка хлопковая оверсайз",
                                               "Кроссовки беговые",
                                               "Чехол для телефона силиконовый",
                                               "Ёлочная игрушка шар 10см",
                                               "Наушники беспроводные",
                                               "Платье летнее миди",
                                               "Рюкзак городской",
                                               "Кружка керамическая 350 мл",
                                               "Зарядное устройство USB-C 65W",
                                               "Постельное бельё 2-спальное",
                                               "Шампунь для волос 400 мл",
                                               "Детский конструктор",
                                               "Смартфон 128 ГБ",
                                               "Робот-пылесос",
                                               "Кофемашина автоматическая",
                                               "Носки набор 5 пар",
                                               "Книга «Мастер и Маргарита»",
                                               "Куртка зимняя"};
const std::array<const char*, 8> kBrands = {"ТВОЁ",   "Gloria Jeans",       "Xiaomi",   "Samsung",
                                            "Befree", "Ашан Красная птица", "DeLonghi", "Bosch"};
const std::array<const char*, 6> kColors = {"чёрный", "белый", "синий", "бежевый", "хаки", "розовый"};
const std::array<const char*, 6> kNames = {"Анна", "Иван", "Ольга", "Сергей", "Мария", "Дмитрий"};

// The single source of chance for a whole run. Each draw advances the same generator, so adding,
// removing or moving one shifts the values drawn after it for the same seed. A call of below()
// with zero or less takes no draw.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : rng_(seed) {}
  // 0 .. n-1
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }
  // Uses one draw even for 0 (never true) and 100 (always true).
  bool percent(int p) { return below(100) < p; }
  // Joins two 32-bit draws into 64 bits. The result runs from `from` up to but not including `from
  // + span`; a span of 0 would divide by zero.
  std::uint64_t big(std::uint64_t from, std::uint64_t span) {
    const std::uint64_t x = (static_cast<std::uint64_t>(rng_()) << 32) | rng_();
    return from + x % span;
  }
  // The list must hold UTF-8 text and at least one entry, because below(0) still answers index 0.
  template <typename Array>
  QString pick(const Array& a) {
    return QString::fromUtf8(a[static_cast<std::size_t>(below(static_cast<int>(a.size())))]);
  }

 private:
  std::mt19937 rng_;
};

// Three zero-padded lower-case hex groups of 8, 4 and 12 digits. Draws of 255, 1 and 10 give
// 000000ff-0001-00000000000a.
QString hex_uid(Draw& d) {
  return QStringLiteral("%1-%2-%3")
      .arg(d.big(0, 0xFFFFFFFFULL), 8, 16, QLatin1Char('0'))
      .arg(d.below(0xFFFF), 4, 16, QLatin1Char('0'))
      .arg(d.big(0, 0xFFFFFFFFFFFFULL), 12, 16, QLatin1Char('0'));
}

// A price in one of the storage forms a reader has to cope with: integer, real, text, no value or
// zero. Out of 100 draws about 6 are large integers (10000 to 79000), 39 plain integers, 30 reals,
// 20 texts, 3 empty and 2 zero.
SqlValue draw_price(Draw& d) {
  const int kind = d.below(100);
  // Multiples of 50 from 150 to 3100. Drawn before the kind is looked at, so it costs a draw for
  // every kind.
  const int roubles = 150 + d.below(60) * 50;
  if (kind < 6) return static_cast<std::int64_t>(10000 + d.below(70) * 1000);  // expensive
  if (kind < 45) return static_cast<std::int64_t>(roubles);
  // Takes 0.01 to 0.99 off, so 150 becomes a real between 149.01 and 149.99.
  if (kind < 75) return roubles - 0.01 * (1 + d.below(99));
  // Text either way: "150" or "150.99", with equal chance.
  if (kind < 95) return QString::number(roubles) + (d.percent(50) ? QStringLiteral(".99") : QString());
  if (kind < 98) return std::monostate{};
  return static_cast<std::int64_t>(0);
}

// Product info as RU Zadar stores it: JSON under one of several name keys, a bare (sometimes
// percent-encoded or base64) text, or nothing.
SqlValue draw_info(Draw& d, const QString& vendor) {
  // Name and brand are drawn for every kind, including those that leave one or both out.
  const QString name = d.pick(kProducts);
  const QString brand = d.pick(kBrands);
  // The limits are cumulative: 58 in 100 get the full object, the next 10 use product_name, then
  // 8, 5 and 5 use other keys, 4 have a brand but an empty name, 4 are percent-encoded, 4 base64
  // and 2 hold no value.
  const int kind = d.below(100);
  if (kind < 58) {
    QJsonObject o{{QStringLiteral("name"), name},
                  {QStringLiteral("brand"), brand},
                  {QStringLiteral("color"), d.pick(kColors)},
                  {QStringLiteral("nm_id"), vendor}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
  }
  if (kind < 68) return product_json(QStringLiteral("product_name"), name, brand);
  if (kind < 76) return product_json(QStringLiteral("title"), name);
  if (kind < 81) return product_json(QStringLiteral("subject_name"), name, brand);
  if (kind < 86) return product_json(QStringLiteral("название"), name);
  if (kind < 90) return product_json(QStringLiteral("name"), QString(), brand);  // brand only
  if (kind < 94) return percent_encoded(name);
  if (kind < 98) return base64_text(name + QStringLiteral(" — ") + brand);
  return std::monostate{};
}

// A phone number in the various spellings of one format: 3 in 10 written with punctuation or a
// leading 8, 1 in 10 as an integer, 1 in 10 absent, 1 in 10 an empty string and the other 4 as
// plain text that starts with 7.
SqlValue draw_phone(Draw& d) {
  // Ten digits without the country code: a 9, two padded digits and seven padded digits. With 5
  // and 123 this is 9050000123, which the punctuated form writes as +7 (905) 000-01-23.
  const QString digits = QStringLiteral("9%1%2")
                             .arg(d.below(100), 2, 10, QLatin1Char('0'))
                             .arg(d.big(0, 10000000), 7, 10, QLatin1Char('0'));
  switch (d.below(10)) {
    case 0:
      return std::monostate{};
    case 1:
      return QString();
    case 2:
      // Eleven digits do not fit in 32 bits, hence the 64-bit integer.
      return static_cast<std::int64_t>(QStringLiteral("7").append(digits).toLongLong());
    case 3:
      return QStringLiteral("8") + digits;
    case 4:
    case 5:
      return QStringLiteral("+7 (%1) %2-%3-%4")
          .arg(digits.mid(0, 3), digits.mid(3, 3), digits.mid(6, 2), digits.mid(8, 2));
    default:
      return QStringLiteral("7") + digits;
  }
}

// Cells are mostly numbers (stored as text or as integers), a few are named zones, one is
// percent-encoded.
SqlValue cell_value(int index) {
  if (index % 17 == 16) return QStringLiteral("КБТ-%1").arg(index / 17 + 1);
  if (index == 7) return percent_encoded(QStringLiteral("Стеллаж А-7"));
  if (index % 5 == 0) return static_cast<std::int64_t>(index + 1);
  return QString::number(index + 1);
}

// About 3 in 10 are integers and the others text, drawn anew on each call. One client's id
// therefore appears in both types across rows, and a join has to match them.
SqlValue sid_value(const QString& sid, Draw& d) {
  if (d.percent(30)) return static_cast<std::int64_t>(sid.toLongLong());
  return sid;
}

// The ways of saying "no id": text "0" for half, integer 0 for 2 in 10, and no value for 3 in 10.
SqlValue zero_id(Draw& d) {
  const int kind = d.below(10);
  if (kind < 5) return QStringLiteral("0");
  if (kind < 7) return static_cast<std::int64_t>(0);
  return std::monostate{};
}

struct Client {
  QString sid;
  // A zero-based index for cell_value(), not the value stored in the row.
  int home_cell = 0;
};

}  // namespace

// `days` may be a fraction: 0.5 goes back 43200 seconds. What is left of a second is cut off.
std::int64_t seconds_before(const QDateTime& now, double days) {
  return now.toSecsSinceEpoch() - static_cast<std::int64_t>(days * 86400.0);
}

// The same step back in milliseconds, so 0.5 is 43200000. Callers choose between the two to get
// the unit a column holds.
std::int64_t ms_before(const QDateTime& now, double days) {
  return now.toMSecsSinceEpoch() - static_cast<std::int64_t>(days * 86400000.0);
}

// The text carries no zone offset, so it names the right moment only when read back in the same
// local zone.
QString iso_local(const QDateTime& time) {
  return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Packs the number as five big-endian bytes plus one byte of two check digits, the upper half's in
// the high four bits. Six bytes make eight base64 characters without padding. For 12 the halves
// "1" and "2" check to 5 and 7, the bytes end in 0C 57 and the text is AAAAAAxX. The number must
// stay below 2^40, or its top bits are lost from the bytes.
QString sticker_text(std::uint64_t number) {
  const std::string digits = std::to_string(number);
  // With an odd number of digits the lower half takes the extra one: 11 digits split into 5 and 6.
  // A one-digit number has an empty upper half, which counts as check 0.
  const std::size_t half = digits.size() / 2;
  const int high = half ? verhoeff(digits.substr(0, half)) : 0;
  const int low = verhoeff(digits.substr(half));
  QByteArray bytes(6, '\0');
  for (int i = 0; i < 5; ++i) bytes[4 - i] = static_cast<char>((number >> (8 * i)) & 0xFF);
  bytes[5] = static_cast<char>((high << 4) | low);
  return QString::fromLatin1(bytes.toBase64());
}

QString percent_encoded(const QString& text) { return QString::fromLatin1(text.toUtf8().toPercentEncoding()); }
QString base64_text(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

// The name key is written even when the name is empty, while an empty brand or colour leaves its
// key out.
QString product_json(const QString& name_key, const QString& name, const QString& brand, const QString& color) {
  QJsonObject o{{name_key, name}};
  if (!brand.isEmpty()) o.insert(QStringLiteral("brand"), brand);
  if (!color.isEmpty()) o.insert(QStringLiteral("color"), color);
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Draws the clients first and then fills the tables section by section from the same generator, so
// the order of the sections is part of what a seed means. The facts returned count rows as they
// are inserted, for tests to compare with what they read back.
PopulatedFacts FixtureDb::populate(const FixtureScale& scale, std::uint32_t seed) {
  Draw d(seed);
  PopulatedFacts facts;
  std::vector<Client> clients;
  // At least one cell and one client, whatever the scale says, because the loops below pick from
  // both without checking for an empty list.
  const int cells = std::max(1, scale.cells);
  for (int i = 0; i < std::max(1, scale.clients); ++i) {
    clients.push_back({QString::number(10000000 + d.big(0, 89999999)), d.below(cells)});
    // Holds every client drawn, including those left out of `buyers` further down.
    facts.client_sids << clients.back().sid;
  }
  // One counter serves the whole run, so no two goods share a sticker number. It starts at 11
  // digits, well within the 40 bits that sticker_text() can hold.
  std::uint64_t next_sticker = 20000000000ULL + d.big(0, 1000000);
  // Builds a row for goods_in_pick_dudov without inserting it, so a caller can still change
  // columns. The caller supplies the uid in order to use it again in a related table; a negative
  // cell means no cell.
  auto item = [&](const Client& client, const QString& uid, const SqlValue& status, int cell) {
    const std::uint64_t number = next_sticker++;
    const QString vendor = QString::number(100000000 + d.big(0, 400000000));
    // The braced list is evaluated from left to right, so the order of the columns is also the
    // order of the draws. The sticker text appears bare and again with a leading asterisk, the ean
    // is always 13 digits, and accepted_at lies a whole number of hours back, at most 167.
    FixtureRow row{
        {QStringLiteral("item_uid"), uid},
        {QStringLiteral("cell"), cell < 0 ? SqlValue{} : cell_value(cell)},
        {QStringLiteral("scanned_code"), sticker_text(number)},
        {QStringLiteral("encoded_scanned_code"), QStringLiteral("*") + sticker_text(number)},
        {QStringLiteral("ean"), QStringLiteral("46%1").arg(d.big(0, 100000000000ULL), 11, 10, QLatin1Char('0'))},
        {QStringLiteral("info"), draw_info(d, vendor)},
        {QStringLiteral("price"), draw_price(d)},
        {QStringLiteral("vendor_code"),
         d.percent(40) ? SqlValue{static_cast<std::int64_t>(vendor.toLongLong())} : SqlValue{vendor}},
        {QStringLiteral("payment_type_value"),
         d.percent(50) ? QStringLiteral("PAYMENT_BY_CARD") : QStringLiteral("PREPAID")},
        {QStringLiteral("status"), status},
        {QStringLiteral("buyer_id"), zero_id(d)},
        {QStringLiteral("buyer_sid"), sid_value(client.sid, d)},
        {QStringLiteral("accepted_at"), ms_before(now_, d.below(7 * 24) / 24.0)}};
    // The same number in three forms: text for 55 in 100, an integer for 40, and for the rest a
    // dotted text with the number in hex. 20000000000 may come out as eBY.i4a817c800.3.42.
    const int code_kind = d.below(100);
    if (code_kind < 55) {
      row[QStringLiteral("shk")] = QString::number(number);
    } else if (code_kind < 95) {
      row[QStringLiteral("shk")] = static_cast<std::int64_t>(number);
    } else {
      row[QStringLiteral("shk")] = QStringLiteral("eBY.i%1.%2.%3").arg(number, 0, 16).arg(d.below(9)).arg(d.below(99));
    }
    return row;
  };

  // All rows go into one transaction that ends with commit(), which spares a commit per row.
  begin();
  for (const Client& c : clients) {
    if (d.percent(8)) continue;  // not every client is in `buyers`
    insert(QStringLiteral("buyers"), {{QStringLiteral("buyer_sid"), sid_value(c.sid, d)},
                                      {QStringLiteral("mobile"), draw_phone(d)},
                                      {QStringLiteral("name"), d.pick(kNames)}});
  }

  for (int i = 0; i < scale.goods_in_point; ++i) {
    const Client& c = clients[static_cast<std::size_t>(d.below(static_cast<int>(clients.size())))];
    // About 3 in 100 have no cell. Of the others 9 in 10 lie in the client's own cell and the rest
    // in one drawn from all cells, so a client's goods can be spread out.
    const int cell = d.percent(3) ? -1 : (d.percent(90) ? c.home_cell : d.below(cells));
    const bool supplier_return = d.percent(3);
    FixtureRow row = item(c, supplier_return && d.percent(50) ? QStringLiteral("WH_RO_SR_%1").arg(i) : hex_uid(d),
                          d.percent(95) ? QStringLiteral("GOODS_READY") : QStringLiteral("goods_ready"), cell);
    // Replaces the payment type that item() drew. It marks every supplier return, while only about
    // half of them also have the special uid.
    if (supplier_return) row[QStringLiteral("payment_type_value")] = QStringLiteral("sr_return");
    insert(QStringLiteral("goods_in_pick_dudov"), row);
    // Counts each row of this loop, supplier returns and lower-case statuses included.
    ++facts.goods_ready;
  }

  // Goods on the way; about one in ten was already received by RU Zadar and shows up elsewhere.
  for (int i = 0; i < scale.goods_on_way; ++i) {
    const Client& c = clients[static_cast<std::size_t>(d.below(static_cast<int>(clients.size())))];
    const QString uid = hex_uid(d);
    // Below 10 is declined, 10 to 12 has no status and the other 87 in 100 are on the way.
    const int state = d.below(100);
    const bool paid = d.percent(60);
    const QString vendor = QString::number(100000000 + d.big(0, 400000000));
    const double age_days = d.below(20 * 24) / 24.0;
    FixtureRow row{
        {QStringLiteral("item_uid"), uid},
        {QStringLiteral("shk"), QString::number(next_sticker++)},
        {QStringLiteral("buyer_sid"), sid_value(c.sid, d)},
        {QStringLiteral("info"), draw_info(d, vendor)},
        {QStringLiteral("is_paid"), std::int64_t{paid ? 1 : 0}},
        {QStringLiteral("payment_type"), paid ? QStringLiteral("payment_by_card") : QStringLiteral("PAYMENT_BY_CASH")},
        {QStringLiteral("price"), draw_price(d)},
        {QStringLiteral("vendor_code"), vendor},
        {QStringLiteral("status"), state < 10   ? SqlValue{QStringLiteral("GOODS_DECLINED")}
                                   : state < 13 ? SqlValue{}
                                                : SqlValue{QStringLiteral("GOODS_ON_WAY")}},
        {QStringLiteral("status_updated"),
         d.percent(3) ? SqlValue{} : SqlValue{iso_local(now_.addSecs(-static_cast<qint64>(age_days * 86400)))}}};
    insert(QStringLiteral("goods_on_way"), row);
    // Counts every row whatever its status, also those that turn up in a second table just below.
    ++facts.goods_on_way;
    if (d.percent(10)) {
      if (d.percent(50)) {
        insert(QStringLiteral("goods_for_actualization"), {{QStringLiteral("item_uid"), uid}});
      } else {
        // Takes a fresh sticker number, so the code here differs from the row's own shk; only the
        // uid links the two.
        insert(QStringLiteral("sticker pool"),
               {{QStringLiteral("goods_uid"), uid}, {QStringLiteral("sticker_code"), sticker_text(next_sticker++)}});
      }
    }
  }

  // Issued goods: the goods row stays in goods_in_pick_dudov with the issue in
  // goods_not_in_pickpoint; RU Zadar has written the issue time in seconds and in milliseconds.
  for (int i = 0; i < scale.issued; ++i) {
    const Client& c = clients[static_cast<std::size_t>(d.below(static_cast<int>(clients.size())))];
    const QString uid = hex_uid(d);
    // Whole minutes back, spread over at least one day even when issued_days is 0.
    const double age_days = d.below(std::max(1, scale.issued_days) * 24 * 60) / (24.0 * 60.0);
    // Cumulative limits again: 70 received, 10 by courier, 8 returned afterwards, 5 written off, 4
    // declined and 3 empty, which is stored as no value.
    const int status_kind = d.below(100);
    const QString status = status_kind < 70   ? QStringLiteral("GOODS_RECIEVED")
                           : status_kind < 80 ? QStringLiteral("GOODS_COURIER_RECEIVED")
                           : status_kind < 88 ? QStringLiteral("GOODS_RETURN_AFTER_RECEIVED")
                           : status_kind < 93 ? QStringLiteral("GOODS_STATUS_WRITTEN_OFF_FROM_PICKPOINT")
                           : status_kind < 97 ? QStringLiteral("GOODS_DECLINED")
                                              : QString();
    // About 1 in 20 issues has no goods row behind it.
    if (!d.percent(5))
      insert(QStringLiteral("goods_in_pick_dudov"), item(c, uid, QStringLiteral("GOODS_RECIEVED"), c.home_cell));
    // Roughly two thirds are in milliseconds, the rest in seconds. The value is reused for the
    // delivery row, so both rows of one item share a unit.
    const std::int64_t at = d.percent(65) ? ms_before(now_, age_days) : seconds_before(now_, age_days);
    const int sid_kind = d.below(10);
    insert(QStringLiteral("goods_not_in_pickpoint"),
           {{QStringLiteral("goods_uid"), uid},
            {QStringLiteral("action_at"), at},
            {QStringLiteral("status"), status.isEmpty() ? SqlValue{} : SqlValue{status}},
            {QStringLiteral("buyer_sid"), sid_kind < 6   ? sid_value(c.sid, d)
                                          : sid_kind < 8 ? SqlValue{QStringLiteral("0")}
                                                         : SqlValue{}}});
    // Only the first two statuses, about 80 in 100 issues, get a delivery row.
    if (status == QLatin1String("GOODS_RECIEVED") || status == QLatin1String("GOODS_COURIER_RECEIVED")) {
      insert(QStringLiteral("deliveries"),
             {{QStringLiteral("goods_uid"), uid},
              {QStringLiteral("delivered_at"), at},
              {QStringLiteral("delivered_at_text"), iso_local(now_.addSecs(-static_cast<qint64>(age_days * 86400)))}});
    }
    ++facts.issued;
  }

  // Returns: goods that left the shelf for the supplier.
  const int returns = std::max(1, scale.goods_in_point / 30);
  for (int i = 0; i < returns; ++i) {
    const Client& c = clients[static_cast<std::size_t>(d.below(static_cast<int>(clients.size())))];
    const QString uid = hex_uid(d);
    // These rows share a table with the ready goods but are not in facts.goods_ready, so a count
    // without a status filter comes out higher.
    insert(QStringLiteral("goods_in_pick_dudov"), item(c, uid, QStringLiteral("GOODS_WAIT_RETURN"), c.home_cell));
    insert(QStringLiteral("returns"),
           {{QStringLiteral("goods_uid"), uid},
            {QStringLiteral("is_written_off"), static_cast<std::int64_t>(d.percent(20) ? 1 : 0)},
            {QStringLiteral("created_at"), seconds_before(now_, d.below(5))}});
  }

  // One text shared by all events; it only gives them bulk. A negative size counts as 0.
  const QString payload(std::max(0, scale.event_payload_bytes), QLatin1Char('x'));
  for (int i = 0; i < scale.events; ++i) {
    insert(QStringLiteral("employee_events"), {{QStringLiteral("event"), QStringLiteral("scan")},
                                               {QStringLiteral("created_at"), ms_before(now_, d.below(30))},
                                               {QStringLiteral("payload"), payload}});
  }

  // This variant stores a JSON array where the other variants store an object, so a reader meets
  // valid JSON of the wrong shape.
  if (variant_ == SchemaVariant::Broken) {
    exec(QStringLiteral("INSERT OR REPLACE INTO local_storage_table (key, value) VALUES ('pickDudov', '[1, 2]')"));
  } else {
    const QString record = QStringLiteral(
        R"({"id":100234,"external_id":"50123","name":"Москва, ул. Ленина, д. 5","street":"ул. Ленина","house":"д. 5"})");
    // The record is the same for the remaining variants; only the flag tells Legacy apart.
    set_pickpoint(record, variant_ == SchemaVariant::Legacy);
  }
  // The value is itself JSON, so the quotes are part of the stored text.
  insert(QStringLiteral("local_storage_table"), {{QStringLiteral("key"), QStringLiteral("employeeName")},
                                                 {QStringLiteral("value"), QStringLiteral("\"Оператор\"")}});
  commit();
  return facts;
}

}  // namespace velkano::test_support
