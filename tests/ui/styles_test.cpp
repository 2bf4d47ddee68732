/*
 * Checks the style sheet text and its effect on a real widget, the selection colours and palette,
 * the colour mix, the soft shadow, and the helper that skips a style sheet already in place. The
 * current theme and the application palette are shared by the whole process and are not restored,
 * so a test that depends on one of them sets it first. The shadow is tested by pixel comparison
 * with Qt's own effect, through a series of changes that build on each other.
 */
#include "app/config/config.h"
#include "app/ui/styles.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

TEST(AppStylesheet, EveryNameButDarkGivesTheLightColours) {
  const QString dark = get_app_stylesheet(QStringLiteral("dark"));
  EXPECT_TRUE(dark.contains(QStringLiteral("#0B0B0D")));
  EXPECT_TRUE(dark.contains(QStringLiteral("#45454C")));
  // The name is compared exactly, so "Dark" with a capital falls back to the light sheet, as does
  // an unknown name.
  for (const QString& name : {QStringLiteral("light"), QString(), QStringLiteral("Dark"), QStringLiteral("blue")}) {
    const QString sheet = get_app_stylesheet(name);
    EXPECT_EQ(sheet, get_app_stylesheet(QStringLiteral("light"))) << name.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("#F2F2F7"))) << name.toStdString();
    EXPECT_FALSE(sheet.contains(QStringLiteral("#0B0B0D"))) << name.toStdString();
  }
}

TEST(AppStylesheet, IsAcceptedByQtAndStylesTheMainContainer) {
  config::set_current_theme(QStringLiteral("dark"));
  QWidget window;
  window.setStyleSheet(get_app_stylesheet(QStringLiteral("dark")));
  auto* container = new QWidget(&window);
  container->setObjectName(QStringLiteral("MainContainer"));
  container->setAttribute(Qt::WA_StyledBackground);
  container->resize(200, 100);
  window.resize(200, 100);
  QImage image(200, 100, QImage::Format_ARGB32);
  // Red is a colour the test does not expect, so a container that painted nothing would fail the
  // check below.
  image.fill(Qt::red);
  container->render(&image);
  EXPECT_EQ(image.pixelColor(100, 50), QColor(QStringLiteral("#0B0B0D")));
}

TEST(TextSelectionColors, FollowsTheArgumentOrTheCurrentTheme) {
  config::set_current_theme(QStringLiteral("light"));
  EXPECT_EQ(text_selection_colors().background, QStringLiteral("#D9DAE0"));
  // A null name means the same as no argument: the current theme decides.
  EXPECT_EQ(text_selection_colors(QString()).foreground, QStringLiteral("#17171A"));
  // An explicit name wins over the current theme, which is still light here.
  const SelectionColors dark = text_selection_colors(QStringLiteral("dark"));
  EXPECT_EQ(dark.background, QStringLiteral("#45454C"));
  EXPECT_EQ(dark.foreground, QStringLiteral("#FFFFFF"));
  config::set_current_theme(QStringLiteral("dark"));
  // The answer changes with the theme, so it is looked up at each call; callers that store the
  // colours must ask again after a switch.
  EXPECT_EQ(text_selection_colors().background, QStringLiteral("#45454C"));
}

TEST(TextSelectionPalette, SetsEveryColourGroupAndToleratesNoApplication) {
  apply_text_selection_palette(nullptr, QStringLiteral("dark"));  // no effect, no failure
  apply_text_selection_palette(qApp, QStringLiteral("dark"));
  const QPalette palette = QApplication::palette();
  // QPalette keeps separate colours for each group. If one were left out, selected text would
  // change colour when its window lost focus or its widget was disabled.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    EXPECT_EQ(palette.color(group, QPalette::Highlight), QColor(QStringLiteral("#45454C")));
    EXPECT_EQ(palette.color(group, QPalette::HighlightedText), QColor(QStringLiteral("#FFFFFF")));
  }
  apply_text_selection_palette(qApp, QStringLiteral("light"));
  // The palette is fetched again because the copy taken above does not follow later changes.
  EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Highlight), QColor(QStringLiteral("#D9DAE0")));
}

TEST(Blend, MixesLinearlyAndTruncates) {
  const QColor black(0, 0, 0);
  const QColor white(255, 255, 255);
  // 255 x 0.5 = 127.5, which is cut to 127 and not rounded up.
  EXPECT_EQ(_blend(black, white, 0.5), QColor(127, 127, 127, 255));
  EXPECT_EQ(_blend(black, white, 0.0), black);
  EXPECT_EQ(_blend(black, white, 1.0), white);
  // Alpha is mixed like the other channels: 10 + 10 x 0.25 = 12.5 becomes 12, 20 + 20 x 0.25 = 25,
  // 30 + 30 x 0.25 = 37.5 becomes 37, and alpha 100 x 0.25 = 25.
  EXPECT_EQ(_blend(QColor(10, 20, 30, 0), QColor(20, 40, 60, 100), 0.25), QColor(12, 25, 37, 25));
}

TEST(SoftShadow, UsesTheDefaultsAndReplacesTheEarlierEffect) {
  QWidget widget;
  QGraphicsDropShadowEffect* first = apply_soft_shadow(&widget);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->blurRadius(), 28);
  EXPECT_EQ(first->offset(), QPointF(0, 6));
  EXPECT_EQ(first->color(), QColor(0, 0, 0, 70));
  // The arguments are blur, alpha, vertical offset and colour; the alpha of 40 replaces the
  // colour's own 255. Installing the new effect makes QWidget delete the old one, so first must
  // not be used after this line.
  QGraphicsDropShadowEffect* second = apply_soft_shadow(&widget, 20, 40, 3, QColor(QStringLiteral("#112233")));
  EXPECT_EQ(widget.graphicsEffect(), second);
  EXPECT_EQ(second->color(), QColor(0x11, 0x22, 0x33, 40));
  EXPECT_EQ(second->offset(), QPointF(0, 3));
}

// A rounded card with a text inside a padded window, shadowed by our effect or by Qt's own.
struct ShadowedCard {
  QWidget window;
  // Members are initialised in the order they are declared, so the window must stay above the card
  // and the card above the text. The window owns both through the parent chain.
  QFrame* card = new QFrame(&window);
  QLabel* text = new QLabel(QStringLiteral("Всего за период"), card);
  QGraphicsDropShadowEffect* effect = nullptr;

  explicit ShadowedCard(bool ours) {
    window.resize(320, 180);
    window.setStyleSheet(QStringLiteral("QWidget { background: #F2F2F7; }"));
    card->setStyleSheet(
        QStringLiteral("QFrame { background: #FFFFFF; border-radius: 16px; } QLabel { color: #1C1C1E; }"));
    // Leaves at least 30 pixels around the card, so that a blur of 20 shifted by 3 is not cut off
    // at the window's edge.
    card->setGeometry(40, 30, 220, 90);
    text->setGeometry(20, 20, 180, 30);
    if (ours) {
      // These numbers must match the blur, offset and alpha set by hand in the other branch, or
      // the comparison means nothing.
      effect = apply_soft_shadow(card, 20, 40, 3);
    } else {
      effect = new QGraphicsDropShadowEffect(card);
      effect->setBlurRadius(20);
      effect->setOffset(0, 3);
      effect->setColor(QColor(0, 0, 0, 40));
      card->setGraphicsEffect(effect);
    }
  }
  // grab() paints the window with its children into a pixmap, so the window need not be shown.
  QImage picture() { return window.grab().toImage(); }
};

// Our shadow keeps its blur between paints; after every kind of change it must still look
// exactly like Qt's, drawn afresh.
TEST(SoftShadow, LooksLikeQtsOwnShadowAfterEveryChange) {
  ShadowedCard ours(true);
  ShadowedCard qts(false);
  const struct {
    const char* what;
    void (*change)(ShadowedCard&);
  } steps[] = {
      {"first paint", [](ShadowedCard&) {}},
      {"painted again", [](ShadowedCard&) {}},
      {"new text, same shape",
       [](ShadowedCard& c) { c.text->setText(QStringLiteral("Общая сумма: 12 345 ₽")); }},
      {"resized", [](ShadowedCard& c) { c.card->resize(180, 110); }},
      {"other colour", [](ShadowedCard& c) { c.effect->setColor(QColor(0, 0, 0, 120)); }},
      {"other blur", [](ShadowedCard& c) { c.effect->setBlurRadius(8); }},
      {"other offset", [](ShadowedCard& c) { c.effect->setOffset(4, 7); }},
      {"rounder corners",
       [](ShadowedCard& c) {
         c.card->setStyleSheet(QStringLiteral("QFrame { background: #FFFFFF; border-radius: 40px; }"));
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // The steps add up and are not undone: the rounder corners, for example, are drawn with the
    // blur of 8 and the offset (4, 7) from before. Both cards must get each step, or they drift
    // apart for good.
    step.change(ours);
    step.change(qts);
    const QImage mine = ours.picture();
    const QImage theirs = qts.picture();
    ASSERT_EQ(mine.size(), theirs.size());
    // Compares every pixel with no tolerance, so even a slightly outdated blur is caught.
    EXPECT_TRUE(mine == theirs);
  }
  // And there is a shadow to compare: below the card the window is darker than its background.
  const QImage last = ours.picture();
  const QRect card = ours.card->geometry();
  // After the resize the card ends at y 139, so the sample is taken at y 145, within reach of a
  // shadow moved down by 7.
  EXPECT_LT(qGray(last.pixel(card.center().x(), card.bottom() + 6)), qGray(QColor(QStringLiteral("#F2F2F7")).rgb()));
}

// Counts the style changes a widget receives: each one is a re-polish.
struct StyleChangeCounter : QObject {
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::StyleChange) ++count;
    // Returning false passes the event on, so counting does not disturb the restyling.
    return false;
  }
};

TEST(StyleSheetIfChanged, SetsANewSheetAndLeavesTheSameOneAlone) {
  QWidget parent;
  parent.setStyleSheet(QStringLiteral("QWidget { color: #112233; }"));
  auto* child = new QWidget(&parent);
  parent.show();
  // Polishing before the filter is installed keeps the child's first polish out of the count.
  child->ensurePolished();
  StyleChangeCounter counter;
  child->installEventFilter(&counter);
  struct Case {
    const char* sheet;
    bool set;
  };
  // Each case starts from the sheet the one before it left, so the order matters: a sheet is set
  // the first time and skipped when it is repeated.
  for (const Case& c : {Case{"QWidget { color: #445566; }", true}, Case{"QWidget { color: #445566; }", false},
                        Case{"", true}, Case{"", false}}) {
    SCOPED_TRACE(c.sheet);
    const int before = counter.count;
    EXPECT_EQ(set_style_sheet_if_changed(&parent, QString::fromLatin1(c.sheet)), c.set);
    EXPECT_EQ(parent.styleSheet(), QString::fromLatin1(c.sheet));
    // Compares with the count before the call, because one change may send the child more than one
    // event. The child is watched since a sheet set on the parent restyles everything below it.
    EXPECT_EQ(counter.count > before, c.set) << "the subtree is re-polished only for a new sheet";
  }
  // A null widget is accepted and reported as not changed.
  EXPECT_FALSE(set_style_sheet_if_changed(nullptr, QStringLiteral("QWidget {}")));
}

}  // namespace
}  // namespace velkano::ui
