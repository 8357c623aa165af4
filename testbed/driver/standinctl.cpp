// Command-line control of the stand-in driver, for scripts and by hand:
//   standinctl install [IMAGE] | start | stop | remove | reset | dump
//   standinctl refuse N [STATUS] | deny-opens on|off | give-data [HEX]
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testbed/driver/DriverStandIn.h"

namespace {

using velm::standin::StandInError;
using Args = std::vector<std::string>;

// Exit codes are 1 when a command ran and failed and 2 for a usage error; success is 0.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr char kUsageText[] =
    "usage: standinctl COMMAND\n"
    "  install [IMAGE]    create the VelmoraDriver service (replaces an old one)\n"
    "  start | stop       start or stop it\n"
    "  remove             stop and delete it\n"
    "  reset              forget test settings, delete the record\n"
    "  dump               print the record, one request a line\n"
    "  refuse N [STATUS]  fail the next N control requests (default 0xC0000010)\n"
    "  deny-opens on|off  make every open of \\\\.\\Velmora fail with access denied\n"
    "  give-data [HEX]    bytes IOCTL_GIVE_DATA returns (up to 8; none: empty)\n";

// Arguments are ASCII by nature (names, numbers, hex, paths of the build tree).
std::string Narrow(const wchar_t* text) {
  // Each wide character outside ASCII becomes '?' instead of failing the conversion.
  std::string out;
  for (; *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

// The index is bounds-checked by at(). A bad value throws StandInError, which wmain reports under
// the command's name.
uint32_t NumberArg(const Args& args, size_t index, const char* what) {
  const auto value = velm::standin::ParseU32(args.at(index));
  if (!value) throw StandInError(std::string("not a number for ") + what + ": " + args[index], 0);
  return *value;
}

// Every whole entry is printed before any damage is reported, so a cut-off record still shows its
// readable part; damage gives exit code 1.
int Dump(const Args&) {
  const velm::standin::ParsedRecord record = velm::standin::ReadRecordFile();
  for (const std::string& line : velm::standin::DescribeRecord(record.entries)) {
    std::printf("%s\n", line.c_str());
  }
  if (!record.error.empty()) {
    std::fprintf(stderr, "standinctl: damaged record file: %s\n", record.error.c_str());
    return kFailed;
  }
  return 0;
}

// With no IMAGE argument the image comes from FindDriverImage. A given path is mapped to Wine's
// form, and an empty result is rejected.
int Install(const Args& args) {
  std::wstring image;
  if (args.size() > 1) {
    image = velm::standin::WinePath(args[1]).value_or(L"");
    if (image.empty()) throw StandInError("image path must be ASCII: " + args[1], 0);
  } else {
    image = velm::standin::FindDriverImage();
  }
  velm::standin::InstallDriver(image);
  std::printf("installed VelmoraDriver: %ls\n", image.c_str());
  return 0;
}

int GiveData(const Args& args) {
  // No argument parses as empty text, which ParseHex accepts as zero bytes; so args[1] in the
  // error is only reached when an argument exists.
  const auto bytes = velm::standin::ParseHex(args.size() > 1 ? args[1] : "");
  if (!bytes) throw StandInError("not hex bytes: " + args[1], 0);
  velm::standin::SetGiveData(*bytes);
  return 0;
}

int DenyOpens(const Args& args) {
  // The command table guarantees exactly one argument here.
  if (args[1] != "on" && args[1] != "off") throw StandInError("deny-opens takes on or off", 0);
  velm::standin::DenyOpens(args[1] == "on");
  return 0;
}

// minArgs and maxArgs bound the words after the command; wmain rejects counts outside them before
// run is called.
struct Command {
  size_t minArgs;  // after the command word
  size_t maxArgs;
  std::function<int(const Args&)> run;
};

const std::map<std::string, Command>& Commands() {
  // The table is built once, on first use. Calls that return void yield exit code 0 through the
  // comma operator.
  static const std::map<std::string, Command> commands = {
      {"install", {0, 1, Install}},
      {"start", {0, 0, [](const Args&) { return velm::standin::StartDriver(), 0; }}},
      {"stop", {0, 0, [](const Args&) { return velm::standin::StopDriver(), 0; }}},
      {"remove", {0, 0, [](const Args&) { return velm::standin::RemoveDriver(), 0; }}},
      {"reset", {0, 0, [](const Args&) { return velm::standin::Reset(), 0; }}},
      {"dump", {0, 0, Dump}},
      {"refuse",
       {1, 2,
        [](const Args& a) {
          // STATUS is optional and defaults to invalid-device-request; N is parsed in the call
          // below.
          const uint32_t status =
              a.size() > 2 ? NumberArg(a, 2, "STATUS") : velm::standin::kStatusInvalidDeviceRequest;
          return velm::standin::RefuseNext(NumberArg(a, 1, "N"), status), 0;
        }}},
      {"deny-opens", {1, 1, DenyOpens}},
      {"give-data", {0, 1, GiveData}},
  };
  return commands;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Args args;
  for (int i = 1; i < argc; ++i) args.push_back(Narrow(argv[i]));
  const auto found = args.empty() ? Commands().end() : Commands().find(args[0]);
  // Short-circuiting means args.size() - 1 is never computed for empty args, because found is
  // already end.
  if (found == Commands().end() || args.size() - 1 < found->second.minArgs ||
      args.size() - 1 > found->second.maxArgs) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  // Only StandInError becomes exit code 1; other exceptions pass out of wmain.
  try {
    return found->second.run(args);
  } catch (const StandInError& e) {
    std::fprintf(stderr, "standinctl %s: %s\n", args[0].c_str(), e.what());
    return kFailed;
  }
}
