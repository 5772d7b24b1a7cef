#pragma once
// Colours of both themes and the program-wide constants.

#include <QString>

namespace folvio {

// Dark theme
inline constexpr const char* ACCENT = "#14B8A6";
inline constexpr const char* ACCENT_H = "#0D9488";
inline constexpr const char* ACCENT_P = "#0F766E";
inline constexpr const char* BG_BASE = "#0B0F12";
inline constexpr const char* BG_SIDE = "#11161A";
inline constexpr const char* BG_CARD = "#182127";
inline constexpr const char* BG_INPUT = "#1D2A33";
inline constexpr const char* BG_INNER = "#121B22";
inline constexpr const char* BORDER = "#2A3944";
inline constexpr const char* TEXT_PRI = "#E6F4F1";
inline constexpr const char* TEXT_SEC = "#B0C4BE";

// Light theme, each the counterpart of a dark colour
inline constexpr const char* LA = "#0F766E";   // ACCENT
inline constexpr const char* LAH = "#0D9488";  // ACCENT_H
inline constexpr const char* LAP = "#0F5F58";  // ACCENT_P
inline constexpr const char* LB = "#F4F7F6";   // BG_BASE
inline constexpr const char* LS = "#E9EFEC";   // BG_SIDE
inline constexpr const char* LC = "#FFFFFF";   // BG_CARD
inline constexpr const char* LI = "#F2F7F5";   // BG_INPUT
inline constexpr const char* LN = "#ECF3F1";   // BG_INNER, and the viewer panel
inline constexpr const char* LO = "#C7D8D3";   // BORDER
inline constexpr const char* LP = "#1A2B28";   // TEXT_PRI
inline constexpr const char* LQ = "#3D5450";   // TEXT_SEC, and the light workspace-bar icons

inline constexpr const char* APP_VERSION = "1.12.3";

// The release feed's repository (owner/name): the setting "update_repo", this project's own
// release repository by default.
QString GITHUB_REPO();

// The home folder joined with "Desktop" (it need not exist).
QString DESKTOP();
// Where file dialogs start: DESKTOP when that folder exists, otherwise the home folder (a
// dialog asked to start in a missing folder would offer "Desktop" as the file name).
QString dialog_start_dir();

}  // namespace folvio

namespace folvio {
// The documentation site; the user guide is at <site>/Folvio/#guide. FOLVIO_DOCS_SITE
// overrides it.
QString DOCS_SITE();
}  // namespace folvio
