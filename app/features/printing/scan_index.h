#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Lookup key -> cell text, for the scan keys of cell autoprint. A full lookup puts a few hundred
// thousand keys into it every few seconds, so it is built to be cheap to fill and to drop: the
// keys' letters lie in one buffer, the distinct cells in a short list, and the table is a single
// open-addressing array (no allocation per key, where a hash of strings allocates two texts and a
// node for each). Copies share their data, as Qt's containers do: a result crosses threads as a
// copy at no cost; a copy that is changed takes its own data first.
namespace velkano::printing {

class ScanIndex {
  struct Data;

 public:
  ScanIndex() = default;
  ScanIndex(std::initializer_list<std::pair<QString, QString>> entries);

  bool isEmpty() const { return size() == 0; }
  qsizetype size() const;
  void clear() { d_.reset(); }

  // The cell of `key`, or null when the key is not held. The pointer lives until the index is
  // changed or dropped.
  const QString* find(const QString& key) const;
  QString value(const QString& key) const;

  // `key` takes `cell`, replacing the cell it had. An empty key is no key and is not added.
  void insert(const QString& key, const QString& cell);
  // Every entry of `other`; a key held by both takes other's cell.
  void merge(const ScanIndex& other);

  // f(key, cell) for every entry, in the order the keys were first added.
  template <typename F>
  void for_each(F&& f) const {
    for (qsizetype i = 0; i < size(); ++i) f(key_at(i), cell_at(i));
  }

  friend bool operator==(const ScanIndex& a, const ScanIndex& b);

  // Fills a new index in bulk. A cell is added once (add_cell gives its number); a key is kept
  // with the cell given unless it is empty or already held: the first cell given for a key stays.
  class Builder {
   public:
    // Room for `keys` keys with `letters` letters in all is taken at once.
    Builder(std::size_t keys, std::size_t letters);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    std::uint32_t add_cell(const QString& cell);
    void add_if_absent(QStringView key, std::uint32_t cell);
    ScanIndex finish();

   private:
    std::shared_ptr<Data> d_;
    std::vector<std::uint64_t> hashes_;  // of the keys added, in order
  };

 private:
  QStringView key_at(qsizetype i) const;
  const QString& cell_at(qsizetype i) const;
  Data& detach();

  std::shared_ptr<Data> d_;
};

}  // namespace velkano::printing
