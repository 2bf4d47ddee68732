// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
void OtherConsole::add(const QString& html) {
  auto* line = new ui::PlainLabel(this);
  ui::allow_rich_text(line);
}
