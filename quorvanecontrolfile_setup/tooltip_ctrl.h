// The tooltip's tools, apart from any window toolkit. A tool is a whole window, or a
// rectangle of a window, whose tip either has a fixed text or asks its owner for the text
// each time it is about to show. A view's tooltip derives from CToolTipCtrlEx, watches
// the windows that the tools name and shows the tips.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsetup {

// A window of the view, opaque here.
using ToolWindow = const void*;

// Tool flags, with the values the platform tooltip gives them.
namespace tool {
inline constexpr unsigned kIdIsWindow = 0x0001;   // uId is the tool's window
inline constexpr unsigned kSubclass = 0x0010;     // the tooltip watches the window itself
inline constexpr unsigned kTrack = 0x0020;        // shown only where and when the owner says
inline constexpr unsigned kAbsolute = 0x0080;     // a tracking tip at the owner's position
inline constexpr unsigned kTransparent = 0x0100;  // the tip lets the mouse through
}  // namespace tool

// Passed as a tool's text: ask the owner for it each time (OnToolTipNeedText).
inline const char* const LPSTR_TEXTCALLBACK = reinterpret_cast<const char*>(-1);

// A rectangle in the client coordinates of a window: left, top, right, bottom.
struct ToolRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// One tool, as the tooltip records it.
struct ToolInfo {
  unsigned uFlags = 0;
  ToolWindow hwnd = nullptr;  // the window that is asked for the text
  std::uintptr_t uId = 0;     // the tool's window when kIdIsWindow, else the tool's id
  ToolRect rect;              // zero for a whole-window tool
  bool textCallback = false;  // the text is asked for each time
  std::string text;           // the fixed text otherwise
};

class CToolTipCtrlEx {
 public:
  virtual ~CToolTipCtrlEx() = default;

  // Registers the whole of `window` as a tool with `text` (or LPSTR_TEXTCALLBACK); the
  // window's parent is asked for the text. `track` makes a tip that shows only when its
  // owner places it. Returns whether the tool was added.
  bool AddWindowTool(ToolWindow window, const char* text, bool track = false);

  // Registers the rectangle `rect` of `window` as the tool `toolId`, with `text` (or
  // LPSTR_TEXTCALLBACK). Returns whether the tool was added.
  bool AddRectTool(ToolWindow window, const char* text, const ToolRect& rect,
                   std::uintptr_t toolId);

  // The tool that shows its tip when the pointer is at `x`, `y` of `window`, or null.
  // Tracking tools never do.
  const ToolInfo* HitTest(ToolWindow window, int x, int y) const;

  const std::vector<ToolInfo>& tools() const { return tools_; }

 protected:
  // The window's parent, which the tooltip asks for a window tool's text.
  virtual ToolWindow ParentOf(ToolWindow window) const = 0;
  // Takes the new tool into the platform's care. Returns false when it cannot.
  virtual bool AddTool(const ToolInfo& ti) = 0;

 private:
  bool Add(ToolInfo ti, const char* text);

  std::vector<ToolInfo> tools_;
};

}  // namespace qvsetup
