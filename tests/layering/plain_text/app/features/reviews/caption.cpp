// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
Caption::Caption(QWidget* parent) : QLabel(parent) {}
