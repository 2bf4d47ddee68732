/*
 * Checks how a repeated start brings the program's window forward, and what the alert for a
 * missing database says. The tests drive InstanceActivation directly or through SingleInstance's
 * channel, and read the outcome from the activated signal, whose first argument is the widget
 * brought forward. The request and set_window may come in either order: a request without a window
 * stays pending until one is set.
 */
#include "app/shell/activation.h"
#include "app/shell/entry.h"
#include "app/shell/single_instance.h"
#include "app/ui/dialogs/messages.h"
#include "tests/support/wait.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

namespace velkano::shell {
namespace {

using test_support::wait_until;

TEST(Activation, ARequestBeforeTheWindowExistsIsReplayedOnceItIsSet) {
  InstanceActivation activation;
  QSignalSpy activated(&activation, &InstanceActivation::activated);
  activation.activate_existing_instance();
  EXPECT_TRUE(activation.pending());
  EXPECT_EQ(activated.count(), 0);

  QWidget window;
  activation.set_window(&window);
  EXPECT_FALSE(window.isVisible()) << "not inside set_window: on the next loop turn";
  ASSERT_TRUE(activated.wait(2000));
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(activation.pending());
  EXPECT_EQ(activated[0][0].value<QWidget*>(), &window);
}

TEST(Activation, AHiddenOrMinimisedWindowComesBack) {
  QWidget window;
  window.resize(300, 200);
  InstanceActivation activation;
  activation.set_window(&window);

  activation.activate_existing_instance();  // hidden (in the tray)
  EXPECT_TRUE(window.isVisible());

  window.showMinimized();
  ASSERT_TRUE(wait_until([&] { return window.isMinimized(); }));
  activation.activate_existing_instance();
  EXPECT_FALSE(window.windowState().testFlag(Qt::WindowMinimized));
  EXPECT_TRUE(window.isVisible());
}

TEST(Activation, TheDialogOpenOverTheWindowComesForwardAndIsTheTarget) {
  QWidget window;
  window.show();
  QWidget stranger;  // another top-level dialog that does not belong to the window
  QDialog loose;
  loose.show();
  auto* first = new QDialog(&window);
  first->show();
  // Its parent is the first dialog, not the window, so a look at the window's direct children
  // alone would miss it.
  auto* second = new QDialog(first);  // a dialog over the dialog
  second->show();
  InstanceActivation activation;
  activation.set_window(&window);
  QSignalSpy activated(&activation, &InstanceActivation::activated);

  EXPECT_EQ(InstanceActivation::open_dialog_of(&window), second);
  second->hide();
  EXPECT_EQ(InstanceActivation::open_dialog_of(&window), first);
  activation.activate_existing_instance();
  ASSERT_EQ(activated.count(), 1);
  EXPECT_EQ(activated[0][0].value<QWidget*>(), first);
  first->hide();
  EXPECT_EQ(InstanceActivation::open_dialog_of(&window), nullptr) << "a parentless dialog is not the window's";
}

TEST(Activation, AnActivationSentOverTheChannelBringsTheWindowForward) {
  // Fresh ids for the key and the channel keep this test apart from a running copy of the program
  // and from other test processes.
  const QString key = QStringLiteral("VelkanoTest_") + QUuid::createUuid().toString(QUuid::Id128);
  const QString channel = QStringLiteral("VelkanoTestChannel_") + QUuid::createUuid().toString(QUuid::Id128);
  SingleInstance instance(nullptr, key, channel);
  ASSERT_TRUE(instance.claim());
  ASSERT_TRUE(instance.listen());
  InstanceActivation activation;
  QObject::connect(&instance, &SingleInstance::activation_requested, &activation,
                   &InstanceActivation::activate_existing_instance);
  QWidget window;
  activation.set_window(&window);
  QSignalSpy activated(&activation, &InstanceActivation::activated);

  EXPECT_TRUE(SingleInstance::notify_running_instance(channel));
  // wait() counts only a signal emitted while it runs, so the request has to be handled by the
  // event loop here, not inside notify_running_instance.
  ASSERT_TRUE(activated.wait(3000));
  EXPECT_TRUE(window.isVisible());
}

TEST(MissingDatabase, TheAlertNamesTheMissingPickupPointAndReturnsWhenClosed) {
  QString title;
  QString message;
  // Set before the call because the alert holds the test in its own event loop. The timer fires
  // inside that loop, copies the texts while the dialog still exists and closes it, which lets the
  // call below return.
  QTimer::singleShot(200, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* alert = qobject_cast<ui::ErrorDialog*>(top);
      if (alert == nullptr || !alert->isVisible()) continue;
      title = alert->title_label()->text();
      message = alert->shown_message();
      alert->done(QDialog::Accepted);
    }
  });
  show_missing_database_alert();
  EXPECT_EQ(title, QStringLiteral("ПВЗ не обнаружен"));
  EXPECT_EQ(message, QStringLiteral("На этом ПК не обнаружен ПВЗ. Запустите RU Zadar и попробуйте снова."));
}

}  // namespace
}  // namespace velkano::shell
