#include "app/ui/user_safe.h"

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

const QString kFallback = QString::fromUtf8(SAFE_USER_TEXT_FALLBACK);

struct Case {
  const char* message;
  bool replaced;
};

class SafeUserText : public ::testing::TestWithParam<Case> {};

TEST_P(SafeUserText, ReplacesOnlyMessagesThatGiveTheStorageAway) {
  const Case& c = GetParam();
  const QString message = QString::fromUtf8(c.message);
  const QString result = safe_user_text(message);
  if (c.replaced) {
    EXPECT_EQ(result, kFallback) << c.message;
  } else {
    EXPECT_EQ(result, message.trimmed()) << c.message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SafeUserText,
    ::testing::Values(
        // harmless texts pass, trimmed
        Case{"  Обновлено  ", false}, Case{"Нет товаров в пути", false}, Case{"Скопировано: 123456", false},
        Case{"Код отправлен на +7 999 ***-**-12", false}, Case{"Файл лежит в /opt/velkano/app", false},
        Case{"Сервер вернул pragma", false}, Case{"Оплата 1/2 прошла", false},
        // database engine and its errors, any letter case
        Case{"Database is locked", true}, Case{"SQLite error 5", true}, Case{"no such table: buyers", true},
        Case{"no such column: cell", true}, Case{"attempt to write a readonly database", true},
        Case{"select * from sqlite_master", true}, Case{"PRAGMA query_only failed", true},
        // RU Zadar's file and tables
        Case{"cannot open wb_dudov_db.sqlite", true}, Case{"goods_on_way: row 12 broken", true},
        Case{"goods_in_pick_dudov empty", true}, Case{"goods_not_in_pickpoint missing", true},
        Case{"buyers_scores", true},
        // the program's own Russian storage messages
        Case{"Ошибка чтения базы: диск занят", true}, Case{"База данных недоступна", true},
        Case{"Таблица не найдена", true}, Case{"В локальной базе нет записи", true},
        Case{"Не найден столбец «ячейка»", true},
        // local paths and addresses
        Case{"Нет доступа к C:\\Users\\pvz\\AppData", true}, Case{"Нет доступа к d:/work/file", true},
        Case{"Открыт file:///C:/x.txt", true}, Case{"Сбой в /tmp/vlk_print_1/job.json", true},
        Case{"Нет файла /HOME/user/a", true}, Case{"Нет файла /var/lib/x", true}, Case{"mount /mnt/usb/x", true},
        Case{"Адрес https://example.org/x не ответил", true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

TEST(SafeUserTextEdges, EmptyAndBlankGiveEmptyText) {
  EXPECT_EQ(safe_user_text(QString()), QString());
  EXPECT_EQ(safe_user_text(QStringLiteral("   \n\t ")), QString());
  EXPECT_EQ(safe_user_text(QVariant()), QString());
}

TEST(SafeUserTextEdges, AnyValueIsTakenByItsTextForm) {
  EXPECT_EQ(safe_user_text(QVariant(42)), QStringLiteral("42"));
}

TEST(SafeUserTextEdges, AnotherFallbackIsUsedWhenGiven) {
  EXPECT_EQ(safe_user_text(QStringLiteral("database is locked"), QStringLiteral("Ошибка")), QStringLiteral("Ошибка"));
  EXPECT_EQ(safe_user_text(QStringLiteral(" "), QStringLiteral("Ошибка")), QString());
}

}  // namespace
}  // namespace velkano::ui
