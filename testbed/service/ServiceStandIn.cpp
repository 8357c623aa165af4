#include "testbed/service/ServiceStandIn.h"

namespace velm::test {
namespace {

int NextSerial() {
  static int serial = 0;
  return ++serial;
}

}  // namespace

namespace detail {

StandInProcess::StandInProcess(const StandInOptions& options) {
  const std::wstring tag = std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(NextSerial());
  controlPipe_ = L"\\\\.\\pipe\\VelmoraStandInTest-" + tag;
  recordPath_ = ScratchFolder() + L"standin-" + tag + L".txt";
  ::DeleteFileW(recordPath_.c_str());
  std::wstring args = L"--console --control \"" + controlPipe_ + L"\" --record \"" + recordPath_ + L"\"";
  if (!options.pipe.empty()) args += L" --pipe \"" + options.pipe + L"\"";
  if (!options.args.empty()) args += L" " + options.args;
  const std::wstring folder = options.binFolder.empty() ? BinFolder() : options.binFolder;
  process_ = std::make_unique<ChildProcess>(folder + L"VelmoraServiceStandIn.exe", args, options.captureOutput);
}

}  // namespace detail

ServiceStandIn::ServiceStandIn(const StandInOptions& options)
    : detail::StandInProcess(options),
      StandInControl(controlPipe_, 15000, process_->handle()),
      quitOnEnd_(options.quitOnEnd) {}

ServiceStandIn::~ServiceStandIn() {
  if (quitOnEnd_ && ControlOpen()) {
    Command("quit", 5000);
    CloseControl();
    process_->Wait(10000);
  }
  // ChildProcess ends it by its handle if it is still there.
}

std::vector<std::string> ServiceStandIn::Record() const {
  const auto bytes = ReadFileBytes(recordPath_);
  std::vector<std::string> lines = bytes ? SplitCrLfLines(*bytes) : std::vector<std::string>{};
  // "YYYY-MM-DD HH:MM:SS.mmm " precedes every line.
  for (auto& line : lines) line = line.size() > 24 ? line.substr(24) : std::string();
  return lines;
}

std::vector<ReceivedBlock> ServiceStandIn::Received(int instance) const {
  return ReceivedBlocks(Record(), instance);
}

std::vector<std::string> ServiceStandIn::ReceivedTexts(int instance) const {
  std::vector<std::string> texts;
  for (auto& block : Received(instance)) texts.push_back(std::move(block.text));
  return texts;
}

}  // namespace velm::test
