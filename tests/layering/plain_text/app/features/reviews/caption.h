#pragma once
// Not compiled: a fixture of the plain-text check (tests/layering/plain_text.cases).
class Caption final : public QLabel {};
struct Heading : QLabel {};
using Label = QLabel;
typedef QLabel OldLabel;
