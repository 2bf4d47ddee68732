#pragma once
// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
class PlainLabel : public QLabel {
 public:
  explicit PlainLabel(QWidget* parent = nullptr);
};
void allow_rich_text(QLabel* label);
