#pragma once
// Text on a form: a window of our own class that shows its container through
// (gradient bands included), sizes itself to its text unless given a size,
// and reports mouse enter, leave and click, so it can serve as a link.
#include <functional>
#include <string_view>

#include "ui/Control.h"

namespace velm::ui {

enum class TextAlign { Left, Center, Right };

class Label : public PaintedControl {
 public:
  // A width or height of 0 makes the label fit its text.
  Label(Container& parent, const Bounds& bounds, std::wstring_view text);

  void SetAutoSize(bool autoSize);
  void SetWordWrap(bool wordWrap);
  // A text that does not fit the label's rectangle shows shortened in the
  // middle with "…" (paths: drive and file name stay); Text() stays whole.
  void SetElideMiddle(bool elide);
  // What the label shows: its text, shortened when eliding.
  std::wstring ShownText() const;
  void SetAlignment(TextAlign align);
  // Opaque labels fill their rectangle with `color`.
  void SetTransparent(bool transparent);
  void SetColor(Color color);
  void SetFontColor(Color color);
  void SetFontStyle(FontStyle style);
  // A cursor of the system's set (IDC_HAND, ...) while the mouse is over the label.
  void SetCursor(const wchar_t* systemCursor);

  bool Hovered() const noexcept { return hovered_; }
  void Click();

  // A label that acts: a tab stop with a focus rectangle while it has the
  // focus; Enter and Space click it as the mouse does (with OnArrow set,
  // Space only: Enter stays the default button's).
  void SetFocusable(bool focusable);
  bool Focusable() const noexcept { return focusable_; }
  // The arrow keys while it has the focus: -1 for left and up, +1 for right
  // and down (a switch between states); unset, they are the dialog's.
  std::function<void(int)> OnArrow;

  std::function<void()> OnClick;
  std::function<void()> OnMouseEnter;
  std::function<void()> OnMouseLeave;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  AccessibleRole KindRole() const override { return AccessibleRole::StaticText; }
  void AdjustPixelRect(RECT& rect) override;
  // Room on every side of the text for the focus rectangle (0 unless focusable).
  int FocusMargin() const;
  virtual void MouseEntered();
  virtual void MouseLeft();
  void Paint(HDC target) override;

 private:
  UINT TextFlags() const;
  void FitText(RECT& rect);
  void PublishTextFlags() const;
  bool FitsClient(HDC dc, std::wstring_view text) const;

  bool autoSize_;
  bool wordWrap_ = false;
  bool elide_ = false;
  bool transparent_ = true;
  bool hovered_ = false;
  bool pressed_ = false;
  bool focusable_ = false;
  TextAlign align_ = TextAlign::Left;
  Color color_ = Color::System(COLOR_BTNFACE);
  HCURSOR cursor_ = nullptr;
};

// A label that looks and behaves like a web link: hand cursor, underlined in
// the hover colour while the mouse is over it; a tab stop, read as a link.
class LinkLabel : public Label {
 public:
  static constexpr Color kNormal = Color::FromRgb(0, 102, 204);
  static constexpr Color kHover = Color::FromRgb(51, 153, 255);

  LinkLabel(Container& parent, const Bounds& bounds, std::wstring_view text, Color normal = kNormal,
            Color hover = kHover);

 protected:
  AccessibleRole KindRole() const override { return AccessibleRole::Link; }
  void MouseEntered() override;
  void MouseLeft() override;

 private:
  void Restyle(bool hover);
  Color normal_;
  Color hover_;
};

}  // namespace velm::ui
