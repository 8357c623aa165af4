#pragma once
// The file lookup of the message being handled. The dispatcher asks for a
// program's icon (the alert) and its version block (the titles) in turn; both
// come from one lookup, and the next message looks its file up afresh.
#include <optional>
#include <string>
#include <string_view>

#include "client/alerts/FileLookup.h"

namespace velm {

class TMessageLookup {
 public:
  // A new message: the previous one's lookup is dropped.
  void Forget() noexcept { last_.reset(); }
  // The lookup of `path`, made on first use within a message; nullptr when it
  // gave nothing (see LookUpFile). Main thread.
  FileLookup* Find(std::u16string_view path);

 private:
  struct Entry {
    std::u16string path;
    std::optional<FileLookup> found;
  };
  std::optional<Entry> last_;
};

}  // namespace velm
