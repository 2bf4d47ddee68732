/*
 * Lays out a frameless window whose single child fills it to the edges, and records the preload
 * state as a widget property under the shared name.
 */
#include "tests/support/fake_windows.h"

#include <QVBoxLayout>

namespace velkano::test_support {

FakeMainWindow::FakeMainWindow(QSize size) {
  setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
  resize(size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  central_ = new QWidget(this);
  central_->setObjectName(QStringLiteral("MainContainer"));
  layout->addWidget(central_);
}

void FakeMainWindow::set_preload_hidden(bool hidden) { setProperty(ui::PRELOAD_HIDDEN_PROPERTY, hidden); }

}  // namespace velkano::test_support
