// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
void Page::warn() {
  QMessageBox::warning(this, title, text);
  auto* form = new QFormLayout(this);
  const QString name = QInputDialog::getText(this, title, text);
  QToolTip::showText(pos, text);
  button_->setToolTip(name);
  item->setData(name, Qt::ToolTipRole);
  button_->setWhatsThis(name);
  QProgressDialog progress(text, cancel, 0, 100, this);
}
