#pragma once
// Name of the service pipe, size of its blocks and the words of the link.
#include <cstddef>
#include <string_view>

namespace velm {

inline constexpr wchar_t kPipeName[] = L"\\\\.\\PIPE\\VelmoraPipe {C00FC341-2F82-4817-80E0-B35DEF5C9E7C}";

// Every message, in both directions, is one block of this many bytes.
inline constexpr size_t kPipeBlockSize = 4096;
// A received text may fill the whole block; a sent one keeps room for its zero unit.
inline constexpr size_t kMaxIncomingUnits = kPipeBlockSize / 2;
inline constexpr size_t kMaxOutgoingUnits = kPipeBlockSize / 2 - 1;

// Service to client.
inline constexpr std::u16string_view kMsgTransferAlert = u"TRANSFER_ALERT";
inline constexpr std::u16string_view kMsgTransferRedAlert = u"TRANSFER_RED_ALERT";
inline constexpr std::u16string_view kMsgSetConfig = u"SET_CONFIG";

// Client to service: answers to the question shown last.
inline constexpr std::u16string_view kMsgAllowIt = u"ALLOW_IT";
inline constexpr std::u16string_view kMsgAllowItAlways = u"ALLOW_IT_ALWAYS";
inline constexpr std::u16string_view kMsgDenyIt = u"DENY_IT";
inline constexpr std::u16string_view kMsgDenyItAlways = u"DENY_IT_ALWAYS";

// Client to service: notifications.
inline constexpr std::u16string_view kMsgSettingsUpdated = u"SETTINGS_UPDATED";
inline constexpr std::u16string_view kMsgDbUpdated = u"DB_UPDATED";

}  // namespace velm
