// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
void Page::tricky() {
  const char quote = '"'; auto* a = new QLabel(this);
  const QString text = QStringLiteral("a \\"); auto* b = new QLabel(this);
  constexpr int kMany = 1'000'000; auto* c = new QLabel(this);
  /* a comment */ auto* d = new QLabel(this);
}
