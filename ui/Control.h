#pragma once
// Controls and the containers that hold them. Positions are given at 96 DPI in
// the container's client coordinates and follow the container's DPI.
//
//  Control         placed on a Container; bounds, visibility
//   ├ Decoration   painted by its container beneath the child windows
//   │              (GradientBand, Bevel): no window of its own
//   └ WindowControl a child window with a font: Button, CheckBox, ListBox,
//                  ComboBox, Memo, ProgressBar, StatusBar; PaintedControl
//                  (Label, LinkLabel, Image); Panel (GroupBox, PageControl
//                  and its TabSheets, Notebook)
//  Container       Form or Panel: background, decorations, routing of the
//                  notifications its child windows send.
#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/Color.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Handles.h"
#include "ui/Window.h"

namespace velm::ui {

class Container;
class Form;

// Window properties through which a layout check in another process learns
// how a control draws its text: the font (height in pixels, weight with
// italic 0x10000 and underline 0x20000, face as a global atom) and, for our
// own text controls, the DrawText flags.
inline constexpr wchar_t kFontHeightProperty[] = L"VelmFontHeight";
inline constexpr wchar_t kFontStyleProperty[] = L"VelmFontStyle";
inline constexpr wchar_t kFontFaceProperty[] = L"VelmFontFace";
inline constexpr wchar_t kTextFlagsProperty[] = L"VelmTextFlags";

class Control {
 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  Container& Parent() const noexcept { return parent_; }
  Form& OwnerForm() const noexcept;
  unsigned Dpi() const noexcept;

  const Bounds& DesignBounds() const noexcept { return bounds_; }
  void SetBounds(const Bounds& bounds);
  // The bounds in pixels at the container's DPI, in its client coordinates.
  RECT PixelRect() const noexcept;

  bool Visible() const noexcept { return visible_; }
  void SetVisible(bool visible);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  // Brings position, size and fonts in line with the bounds and the container's DPI.
  virtual void Relayout() = 0;
  // Decorations paint themselves on the container's face; windows do not.
  virtual void PaintOnContainer(HDC) const {}

 protected:
  Control(Container& parent, const Bounds& bounds);

 private:
  Container& parent_;
  Bounds bounds_;
  bool visible_ = true;
};

class Decoration : public Control {
 public:
  void Relayout() override;

 protected:
  using Control::Control;
  ~Decoration() override;
  void Invalidate() const;
};

class WindowControl : public Control, public Window {
 public:
  ~WindowControl() override;

  static WindowControl* FromHandle(HWND hwnd) noexcept;

  int Id() const noexcept { return id_; }
  bool Enabled() const noexcept;
  void SetEnabled(bool enabled);
  void SetFocus();
  bool Focused() const noexcept;
  bool TabStop() const noexcept;
  void SetTabStop(bool tabStop);

  const FontSpec& Font() const noexcept { return font_; }
  void SetFont(const FontSpec& font);
  HFONT FontHandle() const noexcept { return hfont_.get(); }

  void Relayout() override;

  // What a screen reader reads: the role of the control's kind, the text it
  // shows (access-key marks removed) behind an optional caption, and its state.
  std::optional<AccessibleFacts> Accessible() const override;
  // Read before the text: "Publisher" reads "Publisher: <text>"; the whole
  // name of a control without text (a picture, a list).
  void SetAccessibleCaption(std::wstring caption) { accessibleCaption_ = std::move(caption); }
  void SetAccessibleRole(AccessibleRole role) { accessibleRole_ = role; }
  // A checked radio button or switch state.
  void SetAccessibleChecked(bool checked) { accessibleChecked_ = checked; }
  // Left out of what a screen reader walks (decoration).
  void SetAccessibleHidden(bool hidden) { accessibleHidden_ = hidden; }

  // Notifications routed here by the container: WM_COMMAND codes, WM_NOTIFY
  // records and the colours of system controls (WM_CTLCOLOR*).
  virtual void Command(WORD) {}
  virtual std::optional<LRESULT> Notify(const NMHDR&) { return std::nullopt; }
  virtual HBRUSH ControlColor(HDC dc);
  // The colours of a field the user reads or types in (list boxes, edits,
  // the list of a drop-down): the window colour, never the container's.
  virtual HBRUSH FieldColor(HDC dc);
  // A key the control takes before the form's dialog keys, wherever the
  // focus is in the form (Ctrl+Tab for pages); true when taken.
  virtual bool FormShortcut(const MSG&) { return false; }

 protected:
  struct Kind {
    const wchar_t* className;
    bool ownClass;  // one of ours (registered by the layer) or a system class
    DWORD style;    // WS_CHILD, WS_VISIBLE and WS_CLIPSIBLINGS are added
    DWORD exStyle = 0;
    UINT classStyle = 0;
  };
  WindowControl(Container& parent, const Bounds& bounds, const Kind& kind, std::wstring_view text);

  // Lets a control fit its pixel rectangle to its content (autosize).
  virtual void AdjustPixelRect(RECT&) {}
  // The role of the control's kind, and the text read as its name.
  virtual AccessibleRole KindRole() const { return AccessibleRole::Standard; }
  virtual std::wstring AccessibleText() const { return WithoutAccessKey(Text()); }
  virtual bool AccessibleCheckedNow() const { return accessibleChecked_; }
  // What the control holds beyond its name (a bar's position); nullopt: the standard object's.
  virtual std::optional<std::wstring> AccessibleValue() const { return std::nullopt; }
  bool AccessibleHiddenSet() const noexcept { return accessibleHidden_; }
  const std::wstring& AccessibleCaption() const noexcept { return accessibleCaption_; }
  virtual void FontChanged() {}
  // Paints what the container shows behind this control, for controls that let it show through.
  void PaintContainerBehind(HDC dc) const;

 private:
  void ApplyFont();
  void PublishFont() const;

  int id_;
  std::wstring accessibleCaption_;
  AccessibleRole accessibleRole_ = AccessibleRole::Standard;
  bool accessibleChecked_ = false;
  bool accessibleHidden_ = false;
  FontSpec font_;
  UniqueFont hfont_;
  unsigned fontDpi_ = 0;
};

// A control of our own class that paints itself in one go (no separate
// erase), also on request into another DC (WM_PRINTCLIENT).
class PaintedControl : public WindowControl {
 protected:
  using WindowControl::WindowControl;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual void Paint(HDC dc) = 0;
};

class Container {
 public:
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  virtual HWND ContainerHandle() const noexcept = 0;
  virtual unsigned ContainerDpi() const noexcept = 0;
  virtual Form& ContainerForm() noexcept = 0;

  Color Background() const noexcept { return background_; }
  void SetBackground(Color color);
  HBRUSH BackgroundBrush() const noexcept { return brush_.get(); }

  // The font new child controls start with.
  const FontSpec& ChildFont() const noexcept { return childFont_; }
  void SetChildFont(const FontSpec& font) { childFont_ = font; }

  // Paints this container's face (colour, edges, decorations) within `area`,
  // in its client coordinates: its own WM_PAINT, and the background of
  // controls that show through (labels, images).
  void PaintBackground(HDC dc, const RECT& area) const;

  // Orders the listed child windows for Tab, first to last.
  void SetTabOrder(std::initializer_list<WindowControl*> order);

  const std::vector<Control*>& Children() const noexcept { return children_; }

 protected:
  Container(const FontSpec& childFont, Color background);
  virtual ~Container();

  // Colour, paint and child notifications; nullopt for everything else.
  std::optional<LRESULT> HandleContainerMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void RelayoutChildren();
  virtual void PaintFace(HDC, const RECT& /*client*/) const {}

 private:
  friend class Control;
  void Adopt(Control& child) { children_.push_back(&child); }
  void Release(Control& child);

  std::vector<Control*> children_;
  Color background_;
  SolidBrush brush_;
  FontSpec childFont_;
};

}  // namespace velm::ui
