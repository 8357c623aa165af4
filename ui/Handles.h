#pragma once
// RAII owners for the GDI and USER objects of the windowing layer, and scoped
// helpers that give back what they borrowed from a device context.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <type_traits>

#include "shared/WinHandle.h"
#include "ui/Color.h"

namespace velm::ui {

using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, CloseWith<::DestroyIcon>>;
using UniqueMenu = std::unique_ptr<std::remove_pointer_t<HMENU>, CloseWith<::DestroyMenu>>;

template <typename T>
using UniqueGdi = std::unique_ptr<std::remove_pointer_t<T>, CloseWith<::DeleteObject>>;
using UniqueFont = UniqueGdi<HFONT>;
using UniqueBrush = UniqueGdi<HBRUSH>;
using UniqueBitmap = UniqueGdi<HBITMAP>;
using UniqueRegion = UniqueGdi<HRGN>;
// A memory DC of CreateCompatibleDC.
using UniqueMemoryDC = std::unique_ptr<std::remove_pointer_t<HDC>, CloseWith<::DeleteDC>>;

// A 32-bit bitmap whose first row is the top one; `pixels` receives its bits
// (width × height values, 0x00RRGGBB). Null when the system refuses it.
UniqueBitmap CreateTopDownBitmap(HDC dc, int width, int height, uint32_t*& pixels);

COLORREF ToColorRef(Color color);
Rgb ResolveRgb(Color color);

// A solid brush: the system's shared brush for system colours, our own otherwise.
class SolidBrush {
 public:
  SolidBrush() = default;
  explicit SolidBrush(Color color);
  HBRUSH get() const noexcept { return shared_ ? shared_ : owned_.get(); }

 private:
  UniqueBrush owned_;
  HBRUSH shared_ = nullptr;
};

// Selects an object into a DC and puts the previous one back.
class SelectScope {
 public:
  SelectScope(HDC dc, HGDIOBJ object) : dc_(dc), old_(::SelectObject(dc, object)) {}
  ~SelectScope() { ::SelectObject(dc_, old_); }
  SelectScope(const SelectScope&) = delete;
  SelectScope& operator=(const SelectScope&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

// BeginPaint / EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND hwnd) : hwnd_(hwnd) { dc_ = ::BeginPaint(hwnd, &ps_); }
  ~PaintScope() { ::EndPaint(hwnd_, &ps_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const noexcept { return dc_; }
  const RECT& area() const noexcept { return ps_.rcPaint; }

 private:
  HWND hwnd_;
  PAINTSTRUCT ps_{};
  HDC dc_;
};

// GetDC / ReleaseDC; a null window is the screen.
class WindowDC {
 public:
  explicit WindowDC(HWND hwnd) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
  ~WindowDC() {
    if (dc_) ::ReleaseDC(hwnd_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC dc() const noexcept { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
};

// Paints into memory and copies the result to `target` in one go, so a control
// that repaints its background and text never flickers.
class PaintBuffer {
 public:
  PaintBuffer(HDC target, const RECT& area);
  ~PaintBuffer();
  PaintBuffer(const PaintBuffer&) = delete;
  PaintBuffer& operator=(const PaintBuffer&) = delete;
  HDC dc() const noexcept { return memory_ ? memory_.get() : target_; }

 private:
  HDC target_;
  RECT area_;
  UniqueMemoryDC memory_;  // goes after the bitmap, which is selected out first
  UniqueBitmap bitmap_;
  HGDIOBJ oldBitmap_ = nullptr;
};

// Fills a rectangle with one colour without creating a brush.
void FillSolid(HDC dc, const RECT& rect, COLORREF color);

}  // namespace velm::ui
