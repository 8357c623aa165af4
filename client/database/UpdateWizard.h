#pragma once
// The update wizard without its window: the texts of its pages, the progress
// arithmetic, and what each step of a run does to the pages and buttons.
// Pure, so every step is tested natively.
#include <cstdint>
#include <string>
#include <string_view>

namespace velm {

namespace update_texts {
inline constexpr std::wstring_view kCaption = L"Database Update Wizard";
inline constexpr std::wstring_view kNext = L"&Next >";
inline constexpr std::wstring_view kCancel = L"&Cancel";
inline constexpr std::wstring_view kClose = L"&Close";
inline constexpr std::wstring_view kWelcome = L"Welcome to the Velmora Database Update Wizard";
inline constexpr std::wstring_view kGuide =
    L"This wizard will guide you through the database updating process.";
inline constexpr std::wstring_view kClickNext = L"Click Next to continue, or Cancel to exit the wizard.";
inline constexpr std::wstring_view kPatient = L"Please be patient. Updating the databases...";
inline constexpr std::wstring_view kCompleted = L"Database is successfully updated.";
inline constexpr std::wstring_view kClickClose = L"Click Close to close this window.";
inline constexpr std::wstring_view kError = L"An error occurred while updating the spyware database.";
inline constexpr std::wstring_view kTryAgain =
    L"Please click Close and try running the Update Wizard again in several minutes. \r\n"
    L" If you can't update Velmora for more than 12 hours, contact our support team.";
inline constexpr std::wstring_view kBeforeSupport = L"Before contacting support, do the following:";
inline constexpr std::wstring_view kCheckConnection = L"1. Check your Internet connection";
inline constexpr std::wstring_view kCheckFirewall =
    L"2. Check your firewall and proxy settings. Maybe your firewall or proxy is blocking Internet access "
    L"for Velmora. Try disabling it and run the update again.";
// The error page after a download its signature check refused.
inline constexpr std::wstring_view kNotVerified =
    L"The downloaded database could not be verified as Velmora's, so it was not installed. "
    L"Your current database was kept.";
inline constexpr std::wstring_view kLatestUpdate = L"You have the latest update!";
// What a screen reader calls the progress page's bar and status lines.
inline constexpr std::wstring_view kProgressName = L"Update progress";
inline constexpr std::wstring_view kLogName = L"Update log";
}  // namespace update_texts

// Why a run failed, as far as the error page tells the user.
enum class UpdateFailure {
  Network,     // the server could not be reached or did not answer as it should
  Refused,     // a download's signature check refused it: not verified as the maker's
  DataFolder,  // the data folder: a name in the way, a file that cannot be made, another run
};

enum class WizardPage : int { Welcome = 0, Inet = 1, Completed = 2, Error = 3 };

// Pages and buttons as the user sees them.
struct WizardView {
  WizardPage page = WizardPage::Welcome;
  bool nextVisible = true;
  bool nextEnabled = true;
  bool closeCaption = false;  // "&Close" instead of "&Cancel"
  friend bool operator==(const WizardView&, const WizardView&) = default;
};

// What the end of a run asks of the window. DB_UPDATED is not part of it: it
// goes out whenever the run changed database.db (TInetUpdateThread's
// OnDatabaseChanged), also after a failure or from a superseded run.
struct RunOutcome {
  bool changePages = true;           // false: the pages show another run (or none)
  WizardView view;                   // with changePages
  bool showLatestUpdateBox = false;  // before the view changes
  bool storeLastUpdate = false;
  friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

// Each showing starts over at the welcome page.
WizardView ViewOnShow();
// Next starts a run: the progress page, Next visible but disabled.
WizardView ViewOnNext();
// `shown`: the pages show this run (it was started by the current showing's
// Next and no newer run has started since). A run that is not shown only
// stores its result.
RunOutcome OutcomeOfRun(bool noUpdates, bool failed, bool shown = true);

// The error page's text under its heading: for a network failure the advice
// on the connection and firewall (networkAdvice), else what went wrong.
struct ErrorPageText {
  std::wstring reason;
  bool networkAdvice = true;
  friend bool operator==(const ErrorPageText&, const ErrorPageText&) = default;
};
// `detail`: the run's own words for a data folder failure (it names the file).
ErrorPageText ErrorPageFor(UpdateFailure why, std::wstring_view detail);

// A rectangle of the screen, in pixels (right and bottom exclusive).
struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};
struct ScreenPoint {
  int x = 0, y = 0;
  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};
// Where a window of `width` x `height` goes: centred over `owner` when there
// is a visible one, else centred in `work` (the work area of the monitor the
// user works on); kept inside `work` as far as it fits, top-left first.
ScreenPoint WizardOrigin(const ScreenRect* owner, const ScreenRect& work, int width, int height);

// position / maximum as a whole percentage, rounded to the nearest; 0 without
// a maximum, and kept within 0 to 100 whatever the server announced.
int ProgressPercent(int32_t position, int32_t maximum);

// The completion page's line about the database now in place: its signed
// version and the date that version stands for (`date` as DbVersionDate
// writes it); version 0 is a database without a valid signature.
std::wstring InstalledDatabaseText(uint64_t version, std::string_view date);

// A progress text replaces the log's last line only when it differs from it.
inline bool ProgressReplacesLastLine(std::wstring_view lastLine, std::wstring_view text) {
  return lastLine != text;
}

}  // namespace velm
