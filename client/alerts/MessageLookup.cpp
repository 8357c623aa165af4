/*
 * Caches the latest path's lookup, so asking twice for one path starts only one lookup.
 */
#include "client/alerts/MessageLookup.h"

#include "shared/Utf16Text.h"

namespace velm {

FileLookup* TMessageLookup::Find(std::u16string_view path) {
  // A failed lookup is cached too, so the same path is not retried until Forget.
  if (!last_ || last_->path != path) last_ = Entry{std::u16string(path), LookUpFile(AsWide(path))};
  return last_->found ? &*last_->found : nullptr;
}

}  // namespace velm
