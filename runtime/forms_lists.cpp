// Report lists: rows of cells, their colours, selection, sorting and the
// indexes that find a product's rows.
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeWidget>
#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_map>

#include "runtime/forms_internal.h"
#include "runtime/qt_text.h"

namespace rt {

using detail::act;
using detail::get;
using detail::Programmatic;
using detail::rebind;

namespace {

QTreeWidgetItem* row_item(QTreeWidget* t, int row) {
  return row >= 0 && row < t->topLevelItemCount() ? t->topLevelItem(row) : nullptr;
}

// Grows the header so that `column` exists (cells past the last column would be lost).
void ensure_columns(QTreeWidget* t, int column) {
  if (column >= t->columnCount()) t->setColumnCount(column + 1);
}

// A cell's colour of `role`, or `own` (the list's colour) where it has none.
std::uint32_t cell_colour(const std::shared_ptr<const detail::UnitCore>& core, int row, int column,
                          Qt::ItemDataRole role, std::uint32_t own) {
  return get<QTreeWidget>(core, own, [=](QTreeWidget* t) {
    QTreeWidgetItem* item = row_item(t, row);
    const QVariant v = item && column >= 0 ? item->data(column, role) : QVariant();
    return v.isValid() ? detail::from_qcolor(v.value<QBrush>().color()) : own;
  });
}

// Rows by the text of one column, kept beside a list whose rows are found by a
// key (the main product list by its product key): finding a product's rows
// then costs the rows found, not a conversion of every row's text. Every
// change of the list below keeps it true; it lives and dies with the list's
// widget and is touched on the window thread only.
struct ColumnIndex {
  int column = 0;
  std::vector<std::string> texts;  // by row, program text
  std::unordered_map<std::string, std::vector<int>> rows;

  void rebuild_rows() {
    rows.clear();
    for (std::size_t i = 0; i < texts.size(); ++i) rows[texts[i]].push_back(static_cast<int>(i));
  }
  void append(std::string text) {
    rows[text].push_back(static_cast<int>(texts.size()));
    texts.push_back(std::move(text));
  }
  void replace(int row, std::string text) {
    std::string& old = texts[static_cast<std::size_t>(row)];
    if (old == text) return;
    std::erase(rows[old], row);
    std::vector<int>& now = rows[text];
    now.insert(std::lower_bound(now.begin(), now.end(), row), row);
    old = std::move(text);
  }
};

class ColumnIndexes : public QObject {
 public:
  explicit ColumnIndexes(QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("rt_column_index"));
  }
  std::vector<ColumnIndex> list;
};

ColumnIndexes* indexes_of(QTreeWidget* t, bool create) {
  auto* found = static_cast<ColumnIndexes*>(
      t->findChild<QObject*>(QStringLiteral("rt_column_index"), Qt::FindDirectChildrenOnly));
  if (!found && create) found = new ColumnIndexes(t);
  return found;
}

std::string item_text(const QTreeWidgetItem* item, int column) { return from_qstring(item->text(column)); }

// Cells written many at a time. An item's own change signal looks its row up
// by a search of the whole list once rows have moved (a delete, a sort), so a
// write of every row cost rows times rows: the model stays quiet while they
// are written and then tells the view once which block changed. Columns must
// exist before: a column added while the model is quiet never reaches the header.
class QuietCellWrites {
 public:
  explicit QuietCellWrites(QTreeWidget* t) : model_(t->model()), was_blocked_(model_->blockSignals(true)) {}
  ~QuietCellWrites() {
    model_->blockSignals(was_blocked_);
    if (was_blocked_ || top_ > bottom_) return;
    emit model_->dataChanged(model_->index(top_, left_), model_->index(bottom_, right_));
  }
  QuietCellWrites(const QuietCellWrites&) = delete;
  QuietCellWrites& operator=(const QuietCellWrites&) = delete;
  void wrote(int row, int column) {
    top_ = std::min(top_, row);
    bottom_ = std::max(bottom_, row);
    left_ = std::min(left_, column);
    right_ = std::max(right_, column);
  }

 private:
  QAbstractItemModel* model_;
  bool was_blocked_;
  int top_ = std::numeric_limits<int>::max(), bottom_ = -1;
  int left_ = std::numeric_limits<int>::max(), right_ = -1;
};

// Rows a turn of the window thread for the roads over the whole selection:
// the tree copies a selection change into each of its items and lists every
// cell of it, so all of a long list in one change held the window for as
// long.
constexpr int kSelectionRowsATurn = 4'096;

// Adds the rows from `first` to `last` marked in `chosen` to `runs`, as runs
// of adjacent rows: a row at a time, each change is weighed against every
// run already selected, and the list's own signal goes out once a row. A
// run that goes on from the rows before lengthens the last one.
void add_chosen_runs(QTreeWidget* t, const std::vector<bool>& chosen, int first, int last,
                     QItemSelection& runs) {
  QAbstractItemModel* model = t->model();
  const int end = std::min({t->topLevelItemCount(), static_cast<int>(chosen.size()), last + 1});
  const int last_column = std::max(0, t->columnCount() - 1);
  for (int row = first; row < end;) {
    if (!chosen[static_cast<std::size_t>(row)]) {
      ++row;
      continue;
    }
    int run_end = row;
    while (run_end + 1 < end && chosen[static_cast<std::size_t>(run_end + 1)]) ++run_end;
    const QModelIndex bottom = model->index(run_end, last_column);
    if (!runs.isEmpty() && runs.last().bottom() == row - 1)
      runs.last() = QItemSelectionRange(runs.last().topLeft(), bottom);
    else
      runs.append(QItemSelectionRange(model->index(row, 0), bottom));
    row = run_end + 1;
  }
}

// Runs `fn` over each index the list keeps; nothing when it keeps none.
template <class F>
void each_index(QTreeWidget* t, F fn) {
  if (ColumnIndexes* held = indexes_of(t, false))
    for (ColumnIndex& index : held->list) fn(index);
}

// Made from the rows on first use, then kept.
ColumnIndex& index_for(QTreeWidget* t, int column) {
  ColumnIndexes* held = indexes_of(t, true);
  for (ColumnIndex& index : held->list)
    if (index.column == column) return index;
  ColumnIndex& index = held->list.emplace_back();
  index.column = column;
  const int n = t->topLevelItemCount();
  index.texts.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) index.texts.push_back(item_text(t->topLevelItem(i), column));
  index.rebuild_rows();
  return index;
}

// Rows appended from `first` on: their texts join each index.
void note_appended_rows(QTreeWidget* t, int first) {
  each_index(t, [&](ColumnIndex& index) {
    for (int i = first, n = t->topLevelItemCount(); i < n; ++i)
      index.append(item_text(t->topLevelItem(i), index.column));
  });
}

// The rows were replaced whole: each index reads them again.
void reread_indexes(QTreeWidget* t) {
  each_index(t, [t](ColumnIndex& index) {
    index.texts.clear();
    for (int i = 0, n = t->topLevelItemCount(); i < n; ++i)
      index.texts.push_back(item_text(t->topLevelItem(i), index.column));
    index.rebuild_rows();
  });
}

}  // namespace

// ---- ListView ----

int ListView::column_count() const {
  return get<QTreeWidget>(core_, 0, [](QTreeWidget* t) { return t->columnCount(); });
}
void ListView::add_column(std::string_view title, int width) {
  act<QTreeWidget>(core_, [t = to_qstring(title), width](QTreeWidget* tree) {
    QTreeWidgetItem* header = tree->headerItem();
    // A fresh tree has one untitled column; the first added column takes it over.
    int column = tree->columnCount();
    if (column == 1 && header->text(0).isEmpty()) column = 0;
    ensure_columns(tree, column);
    header->setText(column, t);
    tree->setColumnWidth(column, width);
  });
}
void ListView::set_columns(const std::vector<std::string>& titles) {
  QStringList list;
  for (const auto& s : titles) list << to_qstring(s);
  act<QTreeWidget>(core_, [list](QTreeWidget* t) {
    t->setColumnCount(std::max<int>(1, list.size()));
    t->setHeaderLabels(list);
  });
}
std::string ListView::column_title(int column) const {
  return get<QTreeWidget>(core_, std::string(),
                          [column](QTreeWidget* t) { return from_qstring(t->headerItem()->text(column)); });
}
void ListView::set_column_width(int column, int width) {
  act<QTreeWidget>(core_, [=](QTreeWidget* t) { t->setColumnWidth(column, width); });
}
int ListView::row_count() const {
  return get<QTreeWidget>(core_, 0, [](QTreeWidget* t) { return t->topLevelItemCount(); });
}
int ListView::insert_row(int index, std::string_view caption) {
  const QString c = to_qstring(caption);
  auto insert = [index, c](QTreeWidget* t) {
    Programmatic guard;
    auto* item = new QTreeWidgetItem();
    item->setText(0, c);
    const int count = t->topLevelItemCount();
    const int at = index < 0 || index > count ? count : index;
    t->insertTopLevelItem(at, item);
    if (at == count) {
      note_appended_rows(t, at);
    } else {
      each_index(t, [&](ColumnIndex& i) {
        i.texts.insert(i.texts.begin() + at, item_text(item, i.column));
        i.rebuild_rows();
      });
    }
    return at;
  };
  return get<QTreeWidget>(core_, -1, insert);
}
int ListView::add_row(const std::vector<std::string>& cells) {
  QStringList list;
  for (const auto& s : cells) list << to_qstring(s);
  return get<QTreeWidget>(core_, -1, [&](QTreeWidget* t) {
    Programmatic guard;
    ensure_columns(t, static_cast<int>(list.size()) - 1);
    auto* item = new QTreeWidgetItem(list);
    t->addTopLevelItem(item);
    note_appended_rows(t, t->topLevelItemCount() - 1);
    return t->topLevelItemCount() - 1;
  });
}
namespace {
// List items made from rows of cells, and the most cells a row has.
std::shared_ptr<QList<QTreeWidgetItem*>> new_items(const std::vector<std::vector<std::string>>& rows,
                                                   int& widest) {
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const auto& cells : rows) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(cells.size()));
    for (const auto& s : cells) list << to_qstring(s);
    widest = std::max(widest, static_cast<int>(list.size()));
    items << new QTreeWidgetItem(list);
  }
  return std::make_shared<QList<QTreeWidgetItem*>>(std::move(items));
}
}  // namespace

int ListView::add_rows(const std::vector<std::vector<std::string>>& rows, bool number_captions) {
  // Converted here, on the caller's thread, so the window thread only links items in.
  int widest = 0;
  auto owned = new_items(rows, widest);
  const int first = get<QTreeWidget>(core_, -1, [owned, widest, number_captions](QTreeWidget* t) {
    Programmatic guard;
    ensure_columns(t, widest - 1);
    const int at = t->topLevelItemCount();
    if (number_captions)
      for (qsizetype i = 0; i < owned->size(); ++i) (*owned)[i]->setText(0, QString::number(at + i + 1));
    t->setUpdatesEnabled(false);
    t->addTopLevelItems(*owned);
    owned->clear();
    note_appended_rows(t, at);
    t->setUpdatesEnabled(true);
    return at;
  });
  // The list was gone: the items never found an owner.
  qDeleteAll(*owned);
  return first;
}
void ListView::delete_row(int row) {
  act<QTreeWidget>(core_, [row](QTreeWidget* t) {
    Programmatic guard;
    if (!row_item(t, row)) return;
    delete t->takeTopLevelItem(row);
    each_index(t, [row](ColumnIndex& i) {
      i.texts.erase(i.texts.begin() + row);
      i.rebuild_rows();
    });
  });
}
void ListView::clear() {
  act<QTreeWidget>(core_, [](QTreeWidget* t) {
    Programmatic guard;
    t->clear();
    reread_indexes(t);
  });
}
std::string ListView::cell(int row, int column) const {
  return get<QTreeWidget>(core_, std::string(), [=](QTreeWidget* t) {
    QTreeWidgetItem* item = row_item(t, row);
    return item && column >= 0 ? from_qstring(item->text(column)) : std::string();
  });
}
void ListView::set_cell(int row, int column, std::string_view text) {
  act<QTreeWidget>(core_, [=, s = to_qstring(text)](QTreeWidget* t) {
    QTreeWidgetItem* item = row_item(t, row);
    if (!item || column < 0) return;
    Programmatic guard;
    ensure_columns(t, column);
    item->setText(column, s);
    each_index(t, [&](ColumnIndex& i) {
      // Kept as the list shows it: a text the conversion changed is looked up as shown.
      if (i.column == column) i.replace(row, item_text(item, column));
    });
  });
}
std::vector<std::string> ListView::row(int row) const {
  return get<QTreeWidget>(core_, std::vector<std::string>(), [row](QTreeWidget* t) {
    std::vector<std::string> cells;
    if (QTreeWidgetItem* item = row_item(t, row))
      for (int c = 0; c < t->columnCount(); ++c) cells.push_back(from_qstring(item->text(c)));
    return cells;
  });
}
std::vector<std::string> ListView::column_texts(int column) const {
  return get<QTreeWidget>(core_, std::vector<std::string>(), [column](QTreeWidget* t) {
    std::vector<std::string> texts;
    if (column < 0) return texts;
    std::vector<std::string>* kept = nullptr;
    each_index(t, [&](ColumnIndex& i) {
      if (i.column == column) kept = &i.texts;
    });
    if (kept) return *kept;
    const int n = t->topLevelItemCount();
    texts.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) texts.push_back(from_qstring(t->topLevelItem(i)->text(column)));
    return texts;
  });
}
std::vector<std::string> ListView::column_texts(int column, const std::vector<int>& rows) const {
  return get<QTreeWidget>(core_, std::vector<std::string>(rows.size()), [column, &rows](QTreeWidget* t) {
    std::vector<std::string> texts;
    if (column < 0) return texts;
    const std::vector<std::string>* kept = nullptr;
    each_index(t, [&](ColumnIndex& i) {
      if (i.column == column) kept = &i.texts;
    });
    texts.reserve(rows.size());
    for (int row : rows) {
      if (kept) {
        texts.push_back(row >= 0 && row < static_cast<int>(kept->size())
                            ? (*kept)[static_cast<std::size_t>(row)]
                            : std::string());
      } else {
        const QTreeWidgetItem* item = row_item(t, row);
        texts.push_back(item ? item_text(item, column) : std::string());
      }
    }
    return texts;
  });
}
std::vector<std::vector<int>> ListView::rows_with_texts(int column,
                                                        const std::vector<std::string>& texts) const {
  return get<QTreeWidget>(core_, std::vector<std::vector<int>>(texts.size()),
                          [column, &texts](QTreeWidget* t) {
                            std::vector<std::vector<int>> found(texts.size());
                            if (column < 0) return found;
                            ColumnIndex& index = index_for(t, column);
                            for (std::size_t k = 0; k < texts.size(); ++k)
                              if (auto it = index.rows.find(texts[k]); it != index.rows.end())
                                found[k] = it->second;
                            return found;
                          });
}
std::vector<std::vector<std::string>> ListView::all_rows() const {
  return get<QTreeWidget>(core_, std::vector<std::vector<std::string>>(), [](QTreeWidget* t) {
    std::vector<std::vector<std::string>> rows;
    const int n = t->topLevelItemCount();
    const int columns = t->columnCount();
    rows.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const QTreeWidgetItem* item = t->topLevelItem(i);
      std::vector<std::string> cells;
      cells.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) cells.push_back(from_qstring(item->text(c)));
      rows.push_back(std::move(cells));
    }
    return rows;
  });
}
void ListView::replace_rows(const std::vector<std::vector<std::string>>& rows) {
  int widest = 0;
  auto owned = new_items(rows, widest);
  act<QTreeWidget>(core_, [owned, widest](QTreeWidget* t) {
    Programmatic guard;
    t->setUpdatesEnabled(false);
    t->clear();
    ensure_columns(t, widest - 1);
    t->addTopLevelItems(*owned);
    owned->clear();
    reread_indexes(t);
    t->setUpdatesEnabled(true);
  });
}
void ListView::delete_rows(const std::vector<int>& rows, bool number_captions) {
  std::vector<int> sorted = rows;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  act<QTreeWidget>(core_, [sorted, number_captions](QTreeWidget* t) {
    Programmatic guard;
    t->setUpdatesEnabled(false);
    // Taken out and put back whole: deleting rows one at a time costs a
    // shift of every later row per deletion.
    QList<QTreeWidgetItem*> all = t->invisibleRootItem()->takeChildren();
    QList<QTreeWidgetItem*> kept;
    kept.reserve(all.size());
    std::size_t next = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
      while (next < sorted.size() && sorted[next] < i) ++next;
      if (next < sorted.size() && sorted[next] == i) {
        delete all[i];
      } else {
        kept << all[i];
      }
    }
    // Captioned while out of the list, where a change reaches no model: in
    // it, the column's change is told to the view, which walks every row
    // again, and the captions cost a second trip to the window.
    if (number_captions)
      for (qsizetype i = 0; i < kept.size(); ++i) kept[i]->setText(0, QString::number(i + 1));
    t->addTopLevelItems(kept);
    each_index(t, [&sorted, &kept, number_captions](ColumnIndex& index) {
      if (number_captions && index.column == 0) {
        index.texts.clear();
        for (const QTreeWidgetItem* item : kept) index.texts.push_back(item_text(item, 0));
        index.rebuild_rows();
        return;
      }
      std::vector<std::string> left;
      left.reserve(index.texts.size());
      std::size_t at = 0;
      for (std::size_t i = 0; i < index.texts.size(); ++i) {
        while (at < sorted.size() && sorted[at] < static_cast<int>(i)) ++at;
        if (at == sorted.size() || sorted[at] != static_cast<int>(i))
          left.push_back(std::move(index.texts[i]));
      }
      index.texts = std::move(left);
      index.rebuild_rows();
    });
    t->setUpdatesEnabled(true);
  });
}
void ListView::set_cells(const std::vector<CellText>& cells) {
  struct Converted {
    int row, column;
    QString text;
  };
  auto converted = std::make_shared<std::vector<Converted>>();
  converted->reserve(cells.size());
  for (const CellText& c : cells) converted->push_back({c.row, c.column, to_qstring(c.text)});
  act<QTreeWidget>(core_, [converted](QTreeWidget* t) {
    Programmatic guard;
    // A bulk road writes a row's every column back; only a cell whose text
    // changed costs the view and the key index anything. The view hears of
    // the changed block once and repaints only the rows it shows of it.
    int widest = -1;
    for (const Converted& c : *converted)
      if (row_item(t, c.row)) widest = std::max(widest, c.column);
    ensure_columns(t, widest);
    QuietCellWrites quiet(t);
    for (const Converted& c : *converted) {
      QTreeWidgetItem* item = row_item(t, c.row);
      if (!item || c.column < 0) continue;
      if (item->text(c.column) == c.text) continue;
      item->setText(c.column, c.text);
      quiet.wrote(c.row, c.column);
      each_index(t, [&](ColumnIndex& i) {
        if (i.column == c.column) i.replace(c.row, item_text(item, c.column));
      });
    }
  });
}
void ListView::set_column_texts(int column, const std::vector<std::string>& texts) {
  if (column < 0) return;
  QStringList converted;
  converted.reserve(static_cast<qsizetype>(texts.size()));
  for (const auto& s : texts) converted << to_qstring(s);
  act<QTreeWidget>(core_, [column, converted](QTreeWidget* t) {
    Programmatic guard;
    t->setUpdatesEnabled(false);
    ensure_columns(t, column);
    const int n = std::min(t->topLevelItemCount(), static_cast<int>(converted.size()));
    {
      QuietCellWrites quiet(t);
      for (int i = 0; i < n; ++i) t->topLevelItem(i)->setText(column, converted[i]);
      if (n > 0) {
        quiet.wrote(0, column);
        quiet.wrote(n - 1, column);
      }
    }
    each_index(t, [&](ColumnIndex& index) {
      if (index.column != column) return;
      for (int i = 0; i < n; ++i)
        index.texts[static_cast<std::size_t>(i)] = item_text(t->topLevelItem(i), column);
      index.rebuild_rows();
    });
    t->setUpdatesEnabled(true);
  });
}
void ListView::set_cell_colours(int row, int column, std::uint32_t text_colour, std::uint32_t background) {
  act<QTreeWidget>(core_, [=](QTreeWidget* t) {
    if (QTreeWidgetItem* item = row_item(t, row); item && column >= 0) {
      item->setForeground(column, detail::to_qcolor(text_colour));
      item->setBackground(column, detail::to_qcolor(background));
    }
  });
}
void ListView::clear_cell_colours(int row, int column) {
  act<QTreeWidget>(core_, [=](QTreeWidget* t) {
    if (QTreeWidgetItem* item = row_item(t, row); item && column >= 0) {
      item->setData(column, Qt::ForegroundRole, QVariant());
      item->setData(column, Qt::BackgroundRole, QVariant());
    }
  });
}
std::uint32_t ListView::cell_text_colour(int row, int column) const {
  return cell_colour(core_, row, column, Qt::ForegroundRole, text_colour());
}
std::uint32_t ListView::cell_background(int row, int column) const {
  return cell_colour(core_, row, column, Qt::BackgroundRole, background_colour());
}
void ListView::clear_all_cell_colours() {
  // A batch of rows a turn of the window thread, as 全选 goes. A cell with no
  // colour of its own is passed over: clearing it would store an empty one,
  // an allocation for every cell of the list.
  constexpr int kRowsATurn = 4'096;
  for (int first = 0; first >= 0;) {
    first = get<QTreeWidget>(core_, -1, [first](QTreeWidget* t) {
      const int n = t->topLevelItemCount();
      if (first >= n) return -1;
      const int last = std::min(n, first + kRowsATurn) - 1;
      QuietCellWrites quiet(t);
      for (int i = first; i <= last; ++i) {
        QTreeWidgetItem* item = t->topLevelItem(i);
        for (int c = 0; c < t->columnCount(); ++c)
          for (const int role : {Qt::ForegroundRole, Qt::BackgroundRole})
            if (item->data(c, role).isValid()) {
              item->setData(c, role, QVariant());
              quiet.wrote(i, c);
            }
      }
      return last + 1 < n ? last + 1 : -1;
    });
  }
}
std::vector<int> ListView::selected_rows() const {
  return get<QTreeWidget>(core_, std::vector<int>(), [](QTreeWidget* t) {
    std::vector<int> rows;
    for (int i = 0, n = t->topLevelItemCount(); i < n; ++i)
      if (t->topLevelItem(i)->isSelected()) rows.push_back(i);
    return rows;
  });
}
bool ListView::is_selected(int row) const {
  return get<QTreeWidget>(core_, false, [row](QTreeWidget* t) {
    QTreeWidgetItem* item = row_item(t, row);
    return item && item->isSelected();
  });
}
void ListView::set_selected(int row, bool on) {
  act<QTreeWidget>(core_, [=](QTreeWidget* t) {
    Programmatic guard;
    if (QTreeWidgetItem* item = row_item(t, row)) item->setSelected(on);
  });
}
void ListView::invert_selection() {
  // Read and taken away in one turn: what the rows were is what the turns
  // after it put back the other way.
  const std::vector<bool> chosen = get<QTreeWidget>(core_, std::vector<bool>(), [](QTreeWidget* t) {
    const int n = t->topLevelItemCount();
    std::vector<bool> was_not(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) was_not[static_cast<std::size_t>(i)] = !t->topLevelItem(i)->isSelected();
    Programmatic guard;
    t->setUpdatesEnabled(false);
    t->selectionModel()->clearSelection();
    t->setUpdatesEnabled(true);
    return was_not;
  });
  const int n = static_cast<int>(chosen.size());
  // Each turn selects the chosen rows up to its last as the model's current
  // selection, which the next turn's replaces: the model then weighs only
  // the runs given, not each against every run already selected (as many
  // turns of plain selections did, at the square of the runs), and tells
  // the list only of the rows this turn added. The runs hold the model's
  // indexes: they are touched, and let go, on the window thread only.
  QItemSelection runs;
  for (int first = 0; first < n; first += kSelectionRowsATurn) {
    const int last = std::min(n, first + kSelectionRowsATurn) - 1;
    get<QTreeWidget>(core_, 0, [&chosen, &runs, first, last, n](QTreeWidget* t) {
      const qsizetype had = runs.size();
      const int had_bottom = had > 0 ? runs.last().bottom() : -1;
      add_chosen_runs(t, chosen, first, last, runs);
      if (runs.size() > had || (had > 0 && runs.last().bottom() != had_bottom)) {
        Programmatic guard;
        // Painting waits for the end of the turn, as the changed region of
        // many runs costs more to work out than the rows shown to paint.
        t->setUpdatesEnabled(false);
        t->selectionModel()->select(runs, QItemSelectionModel::Select | QItemSelectionModel::Current);
        t->setUpdatesEnabled(true);
      }
      if (last == n - 1) runs.clear();
      return 0;
    });
  }
}
void ListView::select_all(bool on) {
  for (int first = 0; first >= 0;) {
    first = get<QTreeWidget>(core_, -1, [on, first](QTreeWidget* t) {
      const int n = t->topLevelItemCount();
      const auto mode = t->selectionMode();
      if (first >= n ||
          (on && (mode == QAbstractItemView::SingleSelection || mode == QAbstractItemView::NoSelection)))
        return -1;
      const int last = std::min(n, first + kSelectionRowsATurn) - 1;
      QAbstractItemModel* model = t->model();
      const QItemSelection rows(model->index(first, 0),
                                model->index(last, std::max(0, t->columnCount() - 1)));
      Programmatic guard;
      // Painting waits for the end of the batch: working out the region of
      // each changed run costs a search of the rows.
      t->setUpdatesEnabled(false);
      t->selectionModel()->select(rows, (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                            QItemSelectionModel::Rows);
      t->setUpdatesEnabled(true);
      return last + 1 < n ? last + 1 : -1;
    });
  }
}
int ListView::current_row() const {
  return get<QTreeWidget>(core_, -1, [](QTreeWidget* t) {
    QTreeWidgetItem* item = t->currentItem();
    return item ? t->indexOfTopLevelItem(item) : -1;
  });
}
void ListView::set_current_row(int row) {
  act<QTreeWidget>(core_, [row](QTreeWidget* t) {
    Programmatic guard;
    t->setCurrentItem(row_item(t, row));
  });
}
void ListView::scroll_to(int row) {
  act<QTreeWidget>(core_, [row](QTreeWidget* t) {
    if (QTreeWidgetItem* item = row_item(t, row)) t->scrollToItem(item);
  });
}
bool ListView::checked(int row) const {
  return get<QTreeWidget>(core_, false, [row](QTreeWidget* t) {
    QTreeWidgetItem* item = row_item(t, row);
    return item && item->checkState(0) == Qt::Checked;
  });
}
void ListView::set_checked(int row, bool on) {
  act<QTreeWidget>(core_, [=](QTreeWidget* t) {
    Programmatic guard;
    if (QTreeWidgetItem* item = row_item(t, row)) item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  });
}
void ListView::sort(int column, bool ascending, bool numeric) {
  act<QTreeWidget>(core_, [=](QTreeWidget* t) {
    Programmatic guard;
    QList<QTreeWidgetItem*> items = t->invisibleRootItem()->takeChildren();
    auto less = [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
      if (numeric) return a->text(column).trimmed().toDouble() < b->text(column).trimmed().toDouble();
      return QString::localeAwareCompare(a->text(column), b->text(column)) < 0;
    };
    QHash<const QTreeWidgetItem*, int> was;
    if (indexes_of(t, false))
      for (qsizetype i = 0; i < items.size(); ++i) was.insert(items[i], static_cast<int>(i));
    std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
      return ascending ? less(a, b) : less(b, a);
    });
    t->addTopLevelItems(items);
    each_index(t, [&](ColumnIndex& index) {
      std::vector<std::string> moved;
      moved.reserve(index.texts.size());
      for (const QTreeWidgetItem* item : items)
        moved.push_back(std::move(index.texts[static_cast<std::size_t>(was.value(item))]));
      index.texts = std::move(moved);
      index.rebuild_rows();
    });
  });
}
void ListView::on_row_clicked(std::function<void(int, int)> handler) {
  act<QTreeWidget>(core_, [handler](QTreeWidget* t) {
    rebind(t, "row_clicked",
           QObject::connect(t, &QTreeWidget::itemClicked, t, [t, handler](QTreeWidgetItem* i, int c) {
             if (handler) handler(t->indexOfTopLevelItem(i), c);
           }));
  });
}
void ListView::on_row_double_clicked(std::function<void(int, int)> handler) {
  act<QTreeWidget>(core_, [handler](QTreeWidget* t) {
    rebind(t, "row_double",
           QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [t, handler](QTreeWidgetItem* i, int c) {
             if (handler) handler(t->indexOfTopLevelItem(i), c);
           }));
  });
}
void ListView::on_selection_changed(std::function<void()> handler) {
  act<QTreeWidget>(core_, [handler](QTreeWidget* t) {
    rebind(t, "selection", QObject::connect(t, &QTreeWidget::itemSelectionChanged, t, [handler] {
             if (!detail::programmatic() && handler) handler();
           }));
  });
}
void ListView::on_current_row_changed(std::function<void(int)> handler) {
  act<QTreeWidget>(core_, [handler](QTreeWidget* t) {
    rebind(t, "current_row",
           QObject::connect(t, &QTreeWidget::currentItemChanged, t, [t, handler](QTreeWidgetItem* item) {
             if (!detail::programmatic() && handler) handler(item ? t->indexOfTopLevelItem(item) : -1);
           }));
  });
}
void ListView::on_column_clicked(std::function<void(int)> handler) {
  act<QTreeWidget>(core_, [handler](QTreeWidget* t) {
    t->header()->setSectionsClickable(true);
    rebind(t, "column", QObject::connect(t->header(), &QHeaderView::sectionClicked, t, [handler](int c) {
             if (handler) handler(c);
           }));
  });
}

}  // namespace rt
