// The search text and the money text are written by hand for speed; these tests hold them to
// the rules as stated, over every UTF-16 unit and across the range where money digits are
// written without Qt.
#include "app/data/loader/text_rules.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

using namespace velkano;
using namespace velkano::data;

namespace {

// Full Unicode lower case, ё as е, then the runs of a-z, а-я and 0-9 joined by single blanks.
QString reference_search_text(const QString& value) {
  QString lower = value.toLower();
  lower.replace(QChar(0x0451), QChar(0x0435));
  QStringList runs;
  QString run;
  // A unit outside the three ranges ends the current run, whatever it is. Halves of a surrogate
  // pair lie outside them too, so an emoji separates words just as a dash does.
  for (const QChar ch : lower) {
    const char16_t c = ch.unicode();
    if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= 0x0430 && c <= 0x044F)) {
      run += ch;
    } else if (!run.isEmpty()) {
      runs << run;
      run.clear();
    }
  }
  // The last run has no separator after it to store it. Without this step "ЁЛКА-Шар 10см" would
  // lose its "10см".
  if (!run.isEmpty()) runs << run;
  return runs.join(QLatin1Char(' '));
}

// Whole roubles as Qt writes them, grouped, signed.
QString reference_money_text(double amount) {
  // Under the default rounding mode nearbyint takes ties to the even neighbour: 0.5 gives 0, while
  // 1.5 and 2.5 both give 2.
  double rounded = std::nearbyint(amount);
  if (rounded == 0.0) rounded = 0.0;
  QString digits = QString::number(std::fabs(rounded), 'f', 0);
  // Blanks go in from the right, so an insert does not move the positions still to come. 1234567
  // has seven digits: pos 4 gives "1234 567", then pos 1 gives "1 234 567".
  for (qsizetype pos = digits.size() - 3; pos > 0; pos -= 3) digits.insert(pos, QLatin1Char(' '));
  // The sign goes on after the grouping; counted as a digit, it would turn -100 into "- 100".
  if (rounded < 0) digits.prepend(QLatin1Char('-'));
  return digits + QStringLiteral(" ₽");
}

TEST(TextRules, SearchTextOfEveryUnit) {
  // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop; a char16_t
  // would wrap to 0.
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    const QChar c(static_cast<char16_t>(unit));
    // Each unit is tried alone, between two runs, and doubled at the start before a capital, so
    // its effect as a letter or as a separator shows in every position.
    for (const QString& text : {QString(c), QStringLiteral("Ab") + c + QStringLiteral("1ё"), QString(c) + c + u'Я'}) {
      ASSERT_EQ(normalize_item_search(text), reference_search_text(text)) << "unit " << static_cast<unsigned>(unit);
    }
  }
  // These lower-case in unusual ways or take two units: the Kelvin sign becomes a plain k, and the
  // first text holds two surrogate pairs, so its length of 4 counts code points.
  const std::vector<QString> texts = {QString::fromUcs4(U"\U00010400x\U0001F600Y", 4), QStringLiteral("İstanbul 34"),
                                      QStringLiteral("\u212Aelvin"), QStringLiteral("ЁЛКА-Шар 10см")};
  for (const QString& text : texts)
    EXPECT_EQ(normalize_item_search(text), reference_search_text(text)) << text.toStdString();
}

// An empty part must leave no extra blank, and separators that meet at a joint must merge:
// "tail-", "-head" and " " give "tail head".
TEST(TextRules, JoinedSearchTextIsTheSearchTextOfTheJoinedText) {
  const std::vector<std::tuple<QString, QString, QString>> cases = {{"Кружка «Утро»", "123456", "20000019178"},
                                                                    {"", "", ""},
                                                                    {"Без названия", "", "Нет ШК"},
                                                                    {"İz", "a-b", "c"},
                                                                    {QString::fromUcs4(U"\U0001F600", 1), "x", "Ё"},
                                                                    {"tail-", "-head", " "}};
  for (const auto& [a, b, c] : cases) {
    EXPECT_EQ(normalize_item_search_joined(a, b, c),
              normalize_item_search(a + QLatin1Char(' ') + b + QLatin1Char(' ') + c))
        << a.toStdString();
  }
}

// The amounts crowd around ties and 1e15. 999999999999999.5 is below 1e15 but rounds up to it,
// gaining a digit, and -0.0 and -0.5 must come out without a minus.
TEST(TextRules, MoneyTextAsQtWritesIt) {
  const std::vector<double> amounts = {0,
                                       -0.0,
                                       0.49,
                                       0.5,
                                       -0.5,
                                       1.5,
                                       2.5,
                                       999,
                                       1000,
                                       -1000,
                                       12345.6,
                                       1e6,
                                       -1234567.5,
                                       999999999999999.0,
                                       999999999999999.5,
                                       1e15,
                                       -1e15,
                                       1e15 + 2,
                                       123456789012345678.0,
                                       1e300,
                                       -1e300};
  for (const double amount : amounts) EXPECT_EQ(money_text(amount), reference_money_text(amount)) << amount;
}

}  // namespace
