#include "client/alerts/MessageLookup.h"

#include "shared/Utf16Text.h"

namespace velm {

void TMessageLookup::Begin(std::u16string_view path) {
  last_ = Entry{std::u16string(path), StartLookUp(AsWide(path)), std::nullopt};
}

FileLookup* TMessageLookup::Find(std::u16string_view path) {
  if (!last_ || last_->path != path) Begin(path);
  if (last_->pending) {
    last_->found = last_->pending->Take(kLookupDeadline);
    last_->pending.reset();
  }
  return last_->found ? &*last_->found : nullptr;
}

}  // namespace velm
