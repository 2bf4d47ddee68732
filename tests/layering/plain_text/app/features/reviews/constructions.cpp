// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
void Page::build() {
  auto* caption = new QLabel(name, this);
  QLabel heading(QStringLiteral("Склад"));
  auto owned = std::make_unique<QLabel>();
  layout->addWidget(new ::QLabel);
  auto* view = new QTextBrowser(this);
  QTextEdit notes;
}
