/*
 * Checks the filter that stands between internal messages and the user's screen. A message comes
 * back either whole and trimmed, or replaced entirely by a fallback text; it is never partly
 * blanked out. The parameter table covers both outcomes, and the separate tests cover blank input,
 * values that are not strings and a fallback chosen by the caller.
 */
#include "app/ui/user_safe.h"

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

// Taken from the constant the filter itself uses, so rewording the fallback does not break the
// table.
const QString kFallback = QString::fromUtf8(SAFE_USER_TEXT_FALLBACK);

struct Case {
  const char* name;  // ASCII, for the test's name
  // UTF-8 bytes, decoded in the test body before they reach the filter.
  const char* message;
  bool replaced;
};

// Keeps the test names short: the messages themselves hold paths and Cyrillic.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SafeUserText : public ::testing::TestWithParam<Case> {};

TEST_P(SafeUserText, ReplacesOnlyMessagesThatGiveTheStorageAway) {
  const Case& c = GetParam();
  const QString message = QString::fromUtf8(c.message);
  const QString result = safe_user_text(message);
  if (c.replaced) {
    EXPECT_EQ(result, kFallback) << c.message;
  } else {
    // Apart from the trimming, a kept message must come back unchanged: the padded first case
    // returns as the bare word.
    EXPECT_EQ(result, message.trimmed()) << c.message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SafeUserText,
    ::testing::Values(
        // harmless texts pass, trimmed
        Case{"kept_1", "  Обновлено  ", false}, Case{"kept_2", "Нет товаров в пути", false},
        Case{"kept_3", "Скопировано: 123456", false}, Case{"kept_4", "Код отправлен на +7 999 ***-**-12", false},
        Case{"kept_5", "Файл лежит в /opt/velkano/app", false}, Case{"kept_6", "Сервер вернул pragma", false},
        Case{"kept_7", "Оплата 1/2 прошла", false},
        // database engine and its errors, any letter case
        Case{"replaced_8", "Database is locked", true}, Case{"replaced_9", "SQLite error 5", true},
        Case{"replaced_10", "no such table: buyers", true}, Case{"replaced_11", "no such column: cell", true},
        Case{"replaced_12", "attempt to write a readonly database", true},
        Case{"replaced_13", "select * from sqlite_master", true}, Case{"replaced_14", "PRAGMA query_only failed", true},
        // RU Zadar's file and tables
        Case{"replaced_15", "cannot open wb_dudov_db.sqlite", true},
        Case{"replaced_16", "goods_on_way: row 12 broken", true},
        Case{"replaced_17", "goods_in_pick_dudov empty", true},
        Case{"replaced_18", "goods_not_in_pickpoint missing", true}, Case{"replaced_19", "buyers_scores", true},
        // the program's own Russian storage messages
        Case{"replaced_20", "Ошибка чтения базы: диск занят", true},
        Case{"replaced_21", "База данных недоступна", true}, Case{"replaced_22", "Таблица не найдена", true},
        Case{"replaced_23", "В локальной базе нет записи", true},
        Case{"replaced_24", "Не найден столбец «ячейка»", true},
        // local paths and addresses
        Case{"replaced_25", "Нет доступа к C:\\Users\\pvz\\AppData", true},
        Case{"replaced_26", "Нет доступа к d:/work/file", true}, Case{"replaced_27", "Открыт file:///C:/x.txt", true},
        Case{"replaced_28", "Сбой в /tmp/vlk_print_1/job.json", true},
        Case{"replaced_29", "Нет файла /HOME/user/a", true}, Case{"replaced_30", "Нет файла /var/lib/x", true},
        Case{"replaced_31", "mount /mnt/usb/x", true},
        Case{"replaced_32", "Адрес https://example.org/x не ответил", true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

TEST(SafeUserTextEdges, EmptyAndBlankGiveEmptyText) {
  EXPECT_EQ(safe_user_text(QString()), QString());
  // Blank input trims to an empty text and not to the fallback, so a caller can still tell that
  // there is nothing to show.
  EXPECT_EQ(safe_user_text(QStringLiteral("   \n\t ")), QString());
  EXPECT_EQ(safe_user_text(QVariant()), QString());
}

TEST(SafeUserTextEdges, AnyValueIsTakenByItsTextForm) { EXPECT_EQ(safe_user_text(QVariant(42)), QStringLiteral("42")); }

TEST(SafeUserTextEdges, AnotherFallbackIsUsedWhenGiven) {
  EXPECT_EQ(safe_user_text(QStringLiteral("database is locked"), QStringLiteral("Ошибка")), QStringLiteral("Ошибка"));
  // Blankness is decided before the fallback comes into play, so a caller's own fallback does not
  // appear for an empty message either.
  EXPECT_EQ(safe_user_text(QStringLiteral(" "), QStringLiteral("Ошибка")), QString());
}

}  // namespace
}  // namespace velkano::ui
