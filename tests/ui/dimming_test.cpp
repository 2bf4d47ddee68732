/*
 * Checks the veil that darkens a surface while something modal is open above it.
 * acquire_parent_dimmer resolves a widget to its visible surface and hands out a token on the one
 * veil of that surface; release_parent_dimmer gives the token back, and the veil fades out with
 * the last one. A press on the veil goes to the newest holder, one turn of the event loop later.
 * Tests either jump to the end of a fade with finish_motion() or wait for it.
 */
#include "app/config/config.h"
#include "app/ui/dialogs/dimming.h"
#include "app/ui/styles.h"
#include "tests/support/fake_windows.h"

#include <QImage>
#include <QMainWindow>
#include <QPropertyAnimation>
#include <QTest>

#include <gtest/gtest.h>

namespace velkano::ui {
namespace {

using test_support::FakeMainWindow;

struct DimmerFixture : ::testing::Test {
  void SetUp() override {
    config::set_current_theme(QStringLiteral("dark"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  FakeMainWindow window{QSize(600, 400)};
};

TEST_F(DimmerFixture, OneVeilPerSurfaceReleasedOnlyWithTheLastToken) {
  // A widget deep inside the window and the window itself must lead to the same surface, the
  // central widget.
  QWidget* inside = new QWidget(window.central_widget());
  auto first = acquire_parent_dimmer(inside);
  auto second = acquire_parent_dimmer(&window);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->dimmer, second->dimmer);
  ModalDimmer* veil = first->dimmer;
  EXPECT_EQ(veil->parentWidget(), window.central_widget());
  EXPECT_EQ(veil->radius(), 18);
  EXPECT_EQ(window.central_widget()->findChildren<ModalDimmer*>().size(), 1);
  // Skips the fade in, so that progress is exactly 1.0 and a fade started by mistake below would
  // be noticed.
  veil->finish_motion();
  EXPECT_EQ(veil->get_dim_progress(), 1.0);

  release_parent_dimmer(second);
  EXPECT_EQ(veil->animation()->state(), QAbstractAnimation::Stopped);  // no new fade
  EXPECT_EQ(veil->get_dim_progress(), 1.0);
  EXPECT_TRUE(veil->isVisible());

  release_parent_dimmer(first);
  // The veil is still on screen while it fades; it is hidden, with progress back at 0, when the
  // fade ends.
  EXPECT_TRUE(veil->hiding());
  veil->finish_motion();
  EXPECT_FALSE(veil->isVisible());
  EXPECT_EQ(veil->get_dim_progress(), 0.0);
}

TEST_F(DimmerFixture, AClickDismissesTheNewestHolderOnTheNextLoopTurnOnly) {
  int older = 0;
  int newer = 0;
  auto first = acquire_parent_dimmer(&window, [&] { ++older; });
  auto second = acquire_parent_dimmer(&window, [&] { ++newer; });
  ModalDimmer* veil = first->dimmer;
  QTest::mousePress(veil, Qt::LeftButton);
  EXPECT_EQ(newer, 0);  // not inside the press
  EXPECT_TRUE(veil->dismiss_pending());
  QTest::mousePress(veil, Qt::LeftButton);  // a second quick click changes nothing
  // Delivers the queued dismiss. Two presses before this turn still give one call.
  QCoreApplication::processEvents();
  EXPECT_EQ(newer, 1);
  // The callback does not give the token back by itself; the holder has to release it, as the next
  // step does.
  EXPECT_EQ(older, 0);

  release_parent_dimmer(second);  // the newer dialog went away: the next click is the older's
  QTest::mousePress(veil, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(older, 1);
  EXPECT_EQ(newer, 1);
}

TEST_F(DimmerFixture, AHolderWithoutActionOnlySwallowsClicksAndAReleasedHolderIsNotDismissed) {
  int dismissed = 0;
  auto quiet = acquire_parent_dimmer(&window);
  // The press ends at the veil, and with no action to run no dismiss is queued.
  QTest::mousePress(quiet->dimmer, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_FALSE(quiet->dimmer->dismiss_pending());

  auto holder = acquire_parent_dimmer(&window, [&] { ++dismissed; });
  QTest::mousePress(holder->dimmer, Qt::LeftButton);
  release_parent_dimmer(holder);  // gone before the pending dismiss runs
  QCoreApplication::processEvents();
  EXPECT_EQ(dismissed, 0);
}

TEST_F(DimmerFixture, AcquireDuringTheFadeOutTurnsBack) {
  auto first = acquire_parent_dimmer(&window);
  ModalDimmer* veil = first->dimmer;
  // Starts the fade out from 1.0, so a value under 0.9 below proves that it is well under way.
  veil->finish_motion();
  release_parent_dimmer(first);
  ASSERT_TRUE(QTest::qWaitFor([veil] { return veil->get_dim_progress() < 0.9; }, 10000));
  auto again = acquire_parent_dimmer(&window);
  // The veil that is fading is used again instead of a second one being laid over the surface.
  EXPECT_EQ(again->dimmer, veil);
  EXPECT_FALSE(veil->hiding());
  ASSERT_TRUE(QTest::qWaitFor([veil] { return veil->animation()->state() == QAbstractAnimation::Stopped; }, 10000));
  EXPECT_TRUE(veil->isVisible());
  EXPECT_EQ(veil->get_dim_progress(), 1.0);
}

TEST_F(DimmerFixture, FollowsItsSurfaceAndPaintsTheThemeAlpha) {
  auto handle = acquire_parent_dimmer(&window);
  handle->dimmer->finish_motion();
  window.resize(700, 500);
  // Lets the layout and the veil react to the resize before the geometry is compared.
  QCoreApplication::processEvents();
  EXPECT_EQ(handle->dimmer->geometry(), window.central_widget()->rect());
  for (const auto& [theme, alpha] : {std::pair{"dark", 104}, std::pair{"light", 82}}) {
    config::set_current_theme(QString::fromLatin1(theme));
    window.setStyleSheet(get_app_stylesheet(QString::fromLatin1(theme)));  // what a theme switch does
    QImage image(handle->dimmer->size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency, the alpha read back is what the veil itself painted.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget background out of the image,
    // which would falsify the alpha.
    handle->dimmer->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(qAlpha(image.pixel(300, 200)), alpha) << theme;
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << theme;  // rounded corner stays clear
  }
}

// Windows that expose a card or a container, as the PIN dialog and the frame dialogs do.
class CardWindow final : public QWidget, public CardHost {
 public:
  // The card with this object name is expected to get radius 18 below, while the container named
  // SomethingElse gets 14.
  CardWindow() : card_(new QWidget(this)) { card_->setObjectName(QStringLiteral("app_lock_card")); }
  QWidget* card() const override { return card_; }
  QWidget* card_;
};
class ContainerWindow final : public QWidget, public ContainerHost {
 public:
  ContainerWindow() : box_(new QWidget(this)) { box_->setObjectName(QStringLiteral("SomethingElse")); }
  QWidget* container() const override { return box_; }
  QWidget* box_;
};

TEST(DimmerSurface, ResolutionOrderAndRadius) {
  CardWindow lock;
  // Asking from a child shows that the search climbs to the window and then picks its card.
  QWidget* inside_lock = new QWidget(lock.card_);
  EXPECT_EQ(_resolve_visible_surface(inside_lock), lock.card_);
  EXPECT_EQ(ModalDimmer::_surface_radius(lock.card_), 18);

  ContainerWindow frame;
  // Here the window itself is asked, and the answer is the container it exposes, not the window.
  EXPECT_EQ(_resolve_visible_surface(&frame), frame.box_);
  EXPECT_EQ(ModalDimmer::_surface_radius(frame.box_), 14);

  QMainWindow main;
  auto* central = new QWidget(&main);
  main.setCentralWidget(central);
  EXPECT_EQ(_resolve_visible_surface(central), central);

  QWidget plain;
  // Without a card, a container or a central widget the widget serves as its own surface.
  EXPECT_EQ(_resolve_visible_surface(&plain), &plain);
  EXPECT_EQ(_resolve_visible_surface(nullptr), nullptr);
  // With no surface there is nothing to darken, so callers get an empty optional and may pass it
  // on to the release.
  EXPECT_FALSE(acquire_parent_dimmer(nullptr).has_value());
  release_parent_dimmer(std::nullopt);  // harmless
}

TEST(DimmerSurface, ReleasingAHandleOfADestroyedVeilIsHarmless) {
  auto* surface = new QWidget();
  auto handle = acquire_parent_dimmer(surface);
  ASSERT_TRUE(handle.has_value());
  delete surface;
  // The veil is a child of the surface and dies with it. The handle sees this as null, so the
  // release must check the pointer before using it.
  EXPECT_EQ(handle->dimmer, nullptr);
  release_parent_dimmer(handle);
}

}  // namespace
}  // namespace velkano::ui
