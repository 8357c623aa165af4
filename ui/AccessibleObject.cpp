/*
 * Answers WM_GETOBJECT for a window's client area by wrapping the system's standard accessible
 * object in an Overlay. The Overlay answers name, description, value and role for the window
 * itself from the window's AccessibleFacts and adjusts its state bits. Every other call goes
 * straight to the standard object. The facts are fetched again through the handle on each call, so
 * changes show at once, and a window that is gone falls back to the standard answers. The
 * overlay's life follows COM reference counting and it holds one reference to the standard object.
 */
#include "ui/AccessibleObject.h"

#include <oleacc.h>

#include <atomic>

#include "shared/SystemLibrary.h"
#include "ui/Window.h"

namespace velm::ui {
namespace {

// Only questions about the window itself are answered from the facts. Child ids go to the standard
// object.
bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

std::optional<AccessibleFacts> FactsOf(HWND hwnd) {
  Window* window = Window::FromHandle(hwnd);  // nullptr once the window is gone
  return window ? window->Accessible() : std::nullopt;
}

// Forwards everything to the standard object but what the facts replace.
class Overlay final : public IAccessible {
 public:
  // Takes over one reference to `standard`, given back in the destructor. The count starts at 1
  // for the creator.
  Overlay(HWND hwnd, IAccessible* standard) : hwnd_(hwnd), std_(standard) {}
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    // The overlay's own interfaces return the overlay itself. Any other interface is taken from
    // the standard object, so the pointer handed out is then the standard one.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      AddRef();
      return S_OK;
    }
    return std_->QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // The last Release deletes the overlay, which also releases the standard object.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return std_->GetTypeInfoCount(count); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return std_->GetTypeInfo(index, lcid, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override {
    return std_->GetIDsOfNames(iid, names, count, lcid, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* info, UINT* argError) override {
    return std_->Invoke(id, iid, lcid, flags, params, result, info, argError);
  }

  // IAccessible: what the facts replace
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
    if (IsSelf(child) && name) {
      // The standard name is used when the facts have none, when the window is gone, or when no
      // out pointer is given.
      if (const auto facts = FactsOf(hwnd_); facts && facts->name) return Text(*facts->name, name);
    }
    return std_->get_accName(child, name);
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
    if (IsSelf(child) && description) {
      if (const auto facts = FactsOf(hwnd_); facts && facts->description)
        return Text(*facts->description, description);
    }
    return std_->get_accDescription(child, description);
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
    if (IsSelf(child) && value) {
      if (const auto facts = FactsOf(hwnd_); facts && facts->value) return Text(*facts->value, value);
    }
    return std_->get_accValue(child, value);
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
    if (IsSelf(child) && role) {
      // Standard in the facts keeps the system's role.
      if (const auto facts = FactsOf(hwnd_); facts && facts->role != AccessibleRole::Standard) {
        ::VariantInit(role);
        role->vt = VT_I4;
        role->lVal = RoleNumber(facts->role);
        return S_OK;
      }
    }
    return std_->get_accRole(child, role);
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
    // The standard state comes first. Added bits are then set and removed bits cleared, so a bit
    // in both sets ends up cleared. Only a VT_I4 state is changed.
    const HRESULT hr = std_->get_accState(child, state);
    if (SUCCEEDED(hr) && IsSelf(child) && state && state->vt == VT_I4) {
      if (const auto facts = FactsOf(hwnd_)) state->lVal = (state->lVal | facts->addState) & ~facts->removeState;
    }
    return hr;
  }

  // IAccessible: the rest as the standard object has it
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return std_->get_accParent(parent); }
  HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return std_->get_accChildCount(count); }
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    return std_->get_accChild(child, out);
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override { return std_->get_accHelp(child, help); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
    return std_->get_accHelpTopic(file, child, topic);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
    return std_->get_accKeyboardShortcut(child, shortcut);
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override { return std_->get_accFocus(focus); }
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override {
    return std_->get_accSelection(selection);
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
    return std_->get_accDefaultAction(child, action);
  }
  HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return std_->accSelect(flags, child); }
  HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
    return std_->accLocation(left, top, width, height, child);
  }
  HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
    return std_->accNavigate(direction, start, end);
  }
  HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override {
    return std_->accHitTest(left, top, child);
  }
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override { return std_->accDoDefaultAction(child); }
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override { return std_->put_accName(child, name); }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
    return std_->put_accValue(child, value);
  }

 private:
  // Private, so only Release can destroy the object.
  ~Overlay() { std_->Release(); }

  // The BSTR takes the string's full length. A failed allocation reports E_OUTOFMEMORY.
  static HRESULT Text(const std::wstring& text, BSTR* out) {
    *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  // The window handle is kept instead of the Window, so each call looks the window up again.
  HWND hwnd_;
  IAccessible* std_;  // owned: one reference
  std::atomic<ULONG> refs_{1};
};

}  // namespace

std::optional<LRESULT> AnswerGetObject(HWND hwnd, WPARAM wParam, LPARAM lParam) {
  // Only the client-area object is answered. Any other object id yields nullopt.
  if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT)) return std::nullopt;
  // Loaded when a reader first asks, from the system folder only: not a
  // DLL every program maps at start, nor one a planted copy could replace.
  using CreateFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
  using LresultFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
  // Function-local statics resolve each function once, on the first call, and C++ makes that
  // initialisation thread-safe.
  static const auto create = SystemFunction<CreateFn>(L"oleacc.dll", "CreateStdAccessibleObject");
  static const auto lresultFromObject = SystemFunction<LresultFn>(L"oleacc.dll", "LresultFromObject");
  // If either function is missing, every call gives nullopt.
  if (!create || !lresultFromObject) return std::nullopt;
  IAccessible* standard = nullptr;
  // The GUID through __uuidof: the import library's IID_IAccessible is not one under MinGW.
  if (FAILED(create(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&standard))) ||
      !standard)
    return std::nullopt;
  // The count starts at 1. LresultFromObject takes its own reference, and the Release below drops
  // the creator's. If that call fails, this Release frees the overlay and with it the standard
  // object.
  auto* overlay = new Overlay(hwnd, standard);  // COM-counted: freed by its last Release
  const LRESULT result = lresultFromObject(__uuidof(IAccessible), wParam, overlay);
  overlay->Release();  // LresultFromObject holds its own reference
  // A failing result is an HRESULT error, so the caller gets nullopt instead of it.
  if (FAILED(static_cast<HRESULT>(result))) return std::nullopt;
  return result;
}

}  // namespace velm::ui
