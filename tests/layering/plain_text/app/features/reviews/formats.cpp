// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
void Page::restyle() {
  label_->setTextFormat(Qt::AutoText);
  label_->setTextFormat(Qt::RichText);
  label_->setTextFormat(Qt::MarkdownText);
  // The format is known only at run time, so the text of this call cannot show it to be plain.
  label_->setTextFormat(format_);
  label_->setTextFormat(static_cast<Qt::TextFormat>(1));
  // The plain call comes first, so judging the line by it alone would miss the cast.
  label_->setTextFormat(Qt::PlainText); label_->setTextFormat(Qt::TextFormat(1));
  if (Qt::mightBeRichText(text)) return;
  document_->setHtml(text);
  cursor.insertHtml(text);
  const auto fragment = QTextDocumentFragment::fromHtml(text);
  document_->setMarkdown(text);
}
