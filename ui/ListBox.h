#pragma once
// A list of text items (the system's LISTBOX class), one selected at a time,
// painted in the window colour. DataListBox<T> keeps a value with each item.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/Control.h"

namespace velm::ui {

class ListBox : public WindowControl {
 public:
  AccessibleRole KindRole() const override { return AccessibleRole::List; }
  ListBox(Container& parent, const Bounds& bounds);

  int Count() const;
  std::wstring ItemText(int index) const;
  // -1 when nothing is selected.
  int ItemIndex() const;
  // -1 selects nothing; an index out of range selects nothing.
  void SetItemIndex(int index);

  // How far the box scrolls sideways, at 96 DPI (0: no horizontal scrolling).
  void SetScrollWidth(int width);
  int ScrollWidth() const noexcept { return scrollWidth_; }

  // Runs after the user changed the selection.
  std::function<void()> OnChange;

  void Command(WORD code) override;
  void Relayout() override;

 protected:
  void AddText(std::wstring_view text);
  // Many items at once, drawn once at the end.
  void AddTexts(std::span<const std::wstring> texts);
  void DeleteText(int index);
  void ClearTexts();

 private:
  int scrollWidth_ = 0;
};

// Each item carries a T (a path with its checksums, ...).
template <typename T>
class DataListBox : public ListBox {
 public:
  using ListBox::ListBox;

  void Add(std::wstring_view text, T data) {
    AddText(text);
    data_.push_back(std::move(data));
  }
  // Replaces all items: the texts come from `text(item)`.
  template <typename TextOf>
  void Assign(std::vector<T> items, TextOf text) {
    ClearTexts();
    std::vector<std::wstring> texts;
    texts.reserve(items.size());
    for (const T& item : items) texts.emplace_back(text(item));
    AddTexts(texts);
    data_ = std::move(items);
  }
  void Delete(int index) {
    if (index < 0 || index >= static_cast<int>(data_.size())) return;
    DeleteText(index);
    data_.erase(data_.begin() + index);
  }
  void Clear() {
    ClearTexts();
    data_.clear();
  }
  const T& Data(int index) const { return data_.at(static_cast<std::size_t>(index)); }
  // The items' values in order.
  const std::vector<T>& Items() const noexcept { return data_; }
  std::vector<T>& Items() noexcept { return data_; }

 private:
  std::vector<T> data_;
};

}  // namespace velm::ui
