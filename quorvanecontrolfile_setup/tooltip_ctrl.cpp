// The tooltip's tool records. The flags say how the platform treats each tool, so a
// window tool and a rectangle tool are filled exactly as the platform's tooltip expects.
#include "quorvanecontrolfile_setup/tooltip_ctrl.h"

namespace qvsetup {

// Both registration methods fill a ToolInfo and pass it to Add, which settles the text, offers the
// record to the platform through AddTool and keeps it in tools_ only once accepted. HitTest
// searches that list in order of registration, so the first match wins where rectangles overlap.
// The pointer it returns leads into the vector, and a later registration can invalidate it.
bool CToolTipCtrlEx::Add(ToolInfo ti, const char* text) {
  // The marker is an address, not a string, so it is compared as a pointer and kept out of `text`,
  // where copying would read from it.
  ti.textCallback = text == LPSTR_TEXTCALLBACK;
  if (!ti.textCallback && text != nullptr) ti.text = text;
  if (!AddTool(ti)) return false;
  tools_.push_back(std::move(ti));
  return true;
}

bool CToolTipCtrlEx::AddWindowTool(ToolWindow window, const char* text, bool track) {
  if (window == nullptr) return false;
  ToolInfo ti;
  ti.uFlags = track ? tool::kIdIsWindow | tool::kTrack | tool::kAbsolute | tool::kTransparent
                    : tool::kIdIsWindow | tool::kSubclass | tool::kTransparent;
  ti.hwnd = ParentOf(window);
  ti.uId = reinterpret_cast<std::uintptr_t>(window);
  return Add(std::move(ti), text);
}

bool CToolTipCtrlEx::AddRectTool(ToolWindow window, const char* text, const ToolRect& rect,
                                 std::uintptr_t toolId) {
  if (window == nullptr) return false;
  ToolInfo ti;
  ti.uFlags = tool::kSubclass;
  ti.hwnd = window;
  ti.uId = toolId;
  ti.rect = rect;
  return Add(std::move(ti), text);
}

const ToolInfo* CToolTipCtrlEx::HitTest(ToolWindow window, int x, int y) const {
  const auto id = reinterpret_cast<std::uintptr_t>(window);
  for (const auto& ti : tools_) {
    if (ti.uFlags & tool::kTrack) continue;
    if (ti.uFlags & tool::kIdIsWindow) {
      if (ti.uId == id) return &ti;
    } else if (ti.hwnd == window && x >= ti.rect.left && x < ti.rect.right && y >= ti.rect.top &&
               y < ti.rect.bottom) {
      // Right and bottom are exclusive: with left 10 and right 20, x = 19 hits and x = 20 misses.
      return &ti;
    }
  }
  return nullptr;
}

}  // namespace qvsetup
