#pragma once

class QWidget;

namespace velkano::shell {

// An empty page that holds a stage slot (or the settings controller's place) until the page of
// that slot is built; its object name is the window field it stands for. It paints nothing.
QWidget* make_empty_page(QWidget* window, const char* field_name);

}  // namespace velkano::shell
