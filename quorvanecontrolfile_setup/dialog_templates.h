// The two dialog templates of the tool, the main dialog (102) and the About box (100), as
// data: caption, size in dialog units, font, and each control with its kind, id, text,
// rectangle and styles, in template order (which is also the tab order). A view builds its
// windows from these tables so that every toolkit shows the same dialog.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qvsetup {

// Window styles that the templates use, with their Windows values.
namespace style {
inline constexpr std::uint32_t kChild = 0x40000000;          // WS_CHILD
inline constexpr std::uint32_t kVisible = 0x10000000;        // WS_VISIBLE
inline constexpr std::uint32_t kBorder = 0x00800000;         // WS_BORDER
inline constexpr std::uint32_t kGroup = 0x00020000;          // WS_GROUP
inline constexpr std::uint32_t kTabStop = 0x00010000;        // WS_TABSTOP
inline constexpr std::uint32_t kMultiLine = 0x00002000;      // BS_MULTILINE
inline constexpr std::uint32_t kReadOnly = 0x00000800;       // ES_READONLY
inline constexpr std::uint32_t kAutoHScroll = 0x00000080;    // ES_AUTOHSCROLL
inline constexpr std::uint32_t kNoPrefix = 0x00000080;       // SS_NOPREFIX
inline constexpr std::uint32_t kMainDialog = 0x90C800C0;     // popup, visible, caption, ...
inline constexpr std::uint32_t kAboutDialog = 0x80C800C8;    // ... and DS_FIXEDSYS
inline constexpr std::uint32_t kAppWindowExStyle = 0x40000;  // WS_EX_APPWINDOW
}  // namespace style

enum class ControlKind {
  staticText,     // left-aligned static text
  staticIcon,     // static control showing icon 128
  defaultButton,  // default push button
  pushButton,
  edit,
  autoRadio,  // automatic radio button
};

// A rectangle in dialog units.
struct DluRect {
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};

struct ControlTemplate {
  ControlKind kind;
  int id;
  std::string_view text;
  DluRect rect;
  std::uint32_t style;  // styles beyond WS_CHILD | WS_VISIBLE, which every control has
};

struct DialogTemplate {
  int id;
  std::string_view caption;
  DluRect rect;
  std::string_view fontFace;
  int pointSize;
  std::uint32_t style;
  std::uint32_t exStyle;
  std::vector<ControlTemplate> controls;

  // The control with `id`, or null; for ids that occur once.
  const ControlTemplate* Find(int controlId) const;
};

// Template 102, the main dialog.
const DialogTemplate& MainDialogTemplate();

// Template 100, the About box.
const DialogTemplate& AboutDialogTemplate();

// String 101: the About item of the dialog's window menu.
inline constexpr std::string_view kAboutMenuText = "&About QuorvaneControlFile_Setup...";

// The balloon tooltip of "Write output file", as the dialog sets it up.
struct ToolTipSettings {
  int autoPopMs;    // how long a tip stays up
  int maxTipWidth;  // pixels; longer lines are broken
  int margin;       // pixels on each side of the text
  std::string_view fontFace;
  int pointSize;
};
inline constexpr ToolTipSettings kToolTipSettings{30000, 1300, 2, "MS Sans Serif", 10};

}  // namespace qvsetup
