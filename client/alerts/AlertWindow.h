#pragma once
// What the two alert windows share: the colour band with emblem and heading,
// the program's icon, title, publisher and path, the bottom panel with the
// lists link, closing, and the guard against keys already on their way when
// the window pops up.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/alerts/AlertAnswers.h"
#include "client/alerts/MessageLookup.h"
#include "client/alerts/PublisherLine.h"
#include "client/alerts/Signature.h"
#include "ui/Buttons.h"
#include "ui/Form.h"
#include "ui/Graphics.h"
#include "ui/Labels.h"
#include "ui/Panel.h"

namespace velm {

// Geometry and colours that differ between the two windows.
struct AlertLayout {
  ui::Color bandFrom, bandTo;
  std::wstring_view heading;
  ui::Bounds icon, title, publisher, fileName;
  ui::Bounds link;  // in the panel
  bool closeButton;
  int footerPoints;
};

class TAlertWindow : public ui::Form {
 public:
  // How long after showing the window its buttons and keys ignore input.
  static constexpr std::chrono::milliseconds kInputGuard{500};
  // The longest the buttons wait for the publisher's signature check; a check
  // that takes longer counts as not verified.
  static constexpr std::chrono::milliseconds kSignatureDeadline{3000};

  // Opens the options window on its allow-list page.
  std::function<void()> OnManageLists;

  // Shows the window and the application's taskbar entry, without waiting.
  // The input guard starts again only when the window was hidden or now
  // shows another question; the same question asked again leaves it running.
  void ShowAlert();
  // Hides the window, then the application's taskbar entry.
  void CloseAlert();
  // False while a click or key may still belong to what the user did before
  // the window appeared: asked while handling that input message, it looks at
  // when the input was pressed (InputGuard.h).
  bool AcceptsInput() const;

  ~TAlertWindow() override;

 protected:
  // lookup: the message's file lookup, shared with the dispatcher's host.
  TAlertWindow(const AlertLayout& layout, TMessageLookup& lookup);

  // Fills the icon area white, removing the previous request's icon.
  void ClearIcon();
  // Draws a file's icon (read by LookUpFile); the window owns it from here.
  void DrawFileIcon(ui::UniqueIcon icon);
  // ClearIcon, then the icon of the message's file when the lookup found one.
  void ShowIconOf(std::u16string_view path);
  // The publisher line shows `claimed` (the version block's company or the
  // fallback, already displayable) until VerifyPublisherOf words it.
  void SetClaimedPublisher(std::u16string_view claimed);
  // Checks the signature of `path` off the main thread; the line shows the
  // claim as being checked until the result comes, then the signer marked as
  // verified or the claim marked as not verified. Only the latest check of
  // this window ever reaches the line. The buttons wait for it (at most
  // kSignatureDeadline), so no answer is given on a line still being checked.
  // The same path again while the window is up keeps the running check (and
  // its deadline) or its result.
  void VerifyPublisherOf(std::u16string_view path);
  bool PublisherPending() const { return publisherPending_; }

  // Band and top of the window.
  ui::GradientBand TopGradient;
  ui::Image TitleImage;
  ui::Label Label3;
  ui::Image IconImage;
  ui::Label AppTitleLabel;
  ui::Label PublsiherLabel;
  ui::Label FileNameLabel;
  ui::Bevel Splitter1;
  ui::Panel Panel1;
  ui::LinkLabel ManageListsLink;
  ui::Bevel Splitter2;
  ui::Bevel Splitter3;
  ui::Label Label5;

  // Where every button's answer starts: ignored while the input guard holds,
  // while an answer of this window is under way (its warning box open) and
  // while the window is hidden.
  void Answer(const std::function<void()>& action);
  // Asks the warning in a box owned by this window, which stays disabled
  // meanwhile. True only for Yes when the window still shows the question it
  // showed when the box opened: a request that refilled it meanwhile was
  // never seen by the user, so the old answer must not go out for it.
  bool Confirm(AlertWarning warning);

  // Places what depends on the texts just filled in (wrapped lines, captions'
  // widths) before the window shows.
  virtual void Arrange() {}
  // Where a label's bottom and right edge lie, in the window's 96-DPI units.
  int DesignBottom(const ui::WindowControl& control) const;
  int DesignRight(const ui::WindowControl& control) const;

  // A move to a screen of another DPI rescales every font: lines may wrap anew.
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The texts that make up the question shown; a change re-arms the guard.
  virtual std::wstring ShownQuestion() const;

 private:
  void ShowPublisherLine(const PublisherLine& line);
  void PublisherChecked(uint64_t check, const SignatureCheck& result);
  void PublisherCheckTimedOut();
  void StartPublisherCheck();
  // Sets the window's kInputStateProperty to what holds input off now; while
  // the guard runs, again once it has run out.
  void PublishInputState();

  TMessageLookup& lookup_;
  std::u16string claimedPublisher_;
  uint64_t publisherCheck_ = 0;  // the check whose result the line waits for
  bool publisherPending_ = false;
  std::chrono::steady_clock::time_point checkAskedAt_{};
  std::wstring checkPath_;  // the file of the latest check
  std::optional<SignatureCheck> checkResult_;  // its result, once known
  uint32_t shownAt_ = 0;  // tick count (GetTickCount) when the question was shown
  std::wstring shownQuestion_;
  uint64_t requestsShown_ = 0;  // counts every fill, so a refill is seen
  bool answering_ = false;
};

// Throws when the control did not get the id other programs know it by
// (AlertControls.h).
void CheckControlId(const ui::WindowControl& control, int id);

// The warning boxes of both alerts: system-modal, warning icon, Yes/No/Cancel,
// owned by the alert so that the alert takes no input while one is open.
// True when the user chose Yes.
bool AskWarning(AlertWarning warning, HWND owner);

}  // namespace velm
