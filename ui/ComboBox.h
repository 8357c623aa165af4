#pragma once
// A drop-down list (the system's COMBOBOX class, CBS_DROPDOWNLIST): the user
// picks one of fixed choices; there is nothing to type.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "ui/Control.h"

namespace velm::ui {

class ComboBox : public WindowControl {
 public:
  AccessibleRole KindRole() const override { return AccessibleRole::ComboBox; }
  // Named by its caption (SetAccessibleCaption); the choice is its value.
  std::wstring AccessibleText() const override { return {}; }
  // bounds: the closed box; the list drops below it, `dropCount` items tall.
  ComboBox(Container& parent, const Bounds& bounds, std::initializer_list<std::wstring_view> items,
           int dropCount = 10);

  int Count() const;
  std::wstring ItemText(int index) const;
  // -1 when nothing is chosen.
  int ItemIndex() const;
  void SetItemIndex(int index);

  // Runs after the user chose another item.
  std::function<void()> OnChange;

  void Command(WORD code) override;

 protected:
  void AdjustPixelRect(RECT& rect) override;

 private:
  int dropCount_;
};

}  // namespace velm::ui
