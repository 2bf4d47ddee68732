// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
PlainLabel::PlainLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }
void allow_rich_text(QLabel* label) { label->setTextFormat(Qt::RichText); }
