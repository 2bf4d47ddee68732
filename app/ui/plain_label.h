#pragma once

#include <QLabel>

namespace velkano::ui {

// The kit's label. Most labels of the program show text it did not write (RU Zadar's values, the
// maker's server messages, reviews, the operator's input), and QLabel's automatic format would
// draw such a value as markup when it merely looks like it: a heading, a font, or a picture read
// from a path or a network share named in an <img> source. So this label is plain text from its
// construction on, and every label of the program is one of these (or derives from it).
//
// The program's own rich texts (a link it writes itself) opt in with `allow_rich_text`; a rich
// text that carries outside values escapes them itself (`QString::toHtmlEscaped`).
class PlainLabel : public QLabel {
  Q_OBJECT
 public:
  explicit PlainLabel(QWidget* parent = nullptr);
  explicit PlainLabel(const QString& text, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(PlainLabel)
};

// Switches `label` to rich text and marks it as a deliberate rich text of the program, so that a
// check over a whole window can tell it from a label that forgot to be plain.
void allow_rich_text(QLabel* label);
bool is_deliberate_rich_text(const QLabel* label);

}  // namespace velkano::ui
