#pragma once
// Not compiled: a fixture of the plain-text check. The agreement viewer of the list is gone from
// its file: the check reports the name of the list that no longer names anything.
class AgreementView final : public QWidget {};
