#pragma once
// The program's own icon, carried as icon resource 1 by every program that
// calls velm_add_resources.
#include <windows.h>

#include "ui/Handles.h"

namespace velm::ui {

inline constexpr int kAppIconResource = 1;

// The icon drawn at `pixels` square from the best size the resource has; null
// when the program carries no icon.
UniqueIcon LoadAppIcon(int pixels);

// The notification-area size for the system's DPI (the small-icon metric).
UniqueIcon LoadAppSmallIcon();

}  // namespace velm::ui
