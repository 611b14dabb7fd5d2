// A small X11 helper for the end-to-end test: starts a program, waits until its window
// with a given title shows and holds the keyboard focus, presses keys in it, and waits for
// the program to end. Keys go to the window as X key events, so nothing beyond Xlib is
// needed.
//
// Usage: x11_key_driver TITLE KEYS PROGRAM [ARGUMENTS...]
// KEYS is a comma-separated list of X key names, e.g. "Return,Escape". The exit status is
// the program's, or 3 when its window never showed, or 4 when it did not end in time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(30);

std::string WindowTitle(Display* display, Window window) {
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// The viewable window titled `title` among the children of `parent`, two levels deep.
Window FindWindow(Display* display, Window parent, const std::string& title, int depth) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable && WindowTitle(display, children[i]) == title) {
      found = children[i];
    } else if (depth > 0) {
      found = FindWindow(display, children[i], title, depth - 1);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

void SendKey(Display* display, Window window, const std::string& name) {
  XKeyEvent event{};
  event.display = display;
  event.window = window;
  event.root = DefaultRootWindow(display);
  event.time = CurrentTime;
  event.same_screen = True;
  event.keycode = XKeysymToKeycode(display, XStringToKeysym(name.c_str()));
  for (const int type : {KeyPress, KeyRelease}) {
    event.type = type;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask,
               reinterpret_cast<XEvent*>(&event));
  }
  XFlush(display);
}

// The program's exit status, or -1 while it runs.
int Ended(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, WNOHANG) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Fail(pid_t child, int code, const char* why) {
  std::fprintf(stderr, "x11_key_driver: %s\n", why);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s TITLE KEYS PROGRAM [ARGUMENTS...]\n", argv[0]);
    return 2;
  }
  const std::string title = argv[1];
  std::vector<std::string> keys;
  std::istringstream list(argv[2]);
  for (std::string key; std::getline(list, key, ',');) keys.push_back(key);

  const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(nullptr),
                                                               XCloseDisplay);
  Display* display = connection.get();
  if (display == nullptr) {
    std::fprintf(stderr, "x11_key_driver: no X display\n");
    return 2;
  }
  const pid_t child = fork();
  if (child == 0) {
    // The program draws on this display, whatever platform the caller's tests use.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    execv(argv[3], argv + 3);
    _exit(127);
  }

  const auto deadline = Clock::now() + kPatience;
  Window window = 0;
  auto seen = Clock::now();
  for (;;) {
    if (const int status = Ended(child); status >= 0) return status;
    if (Clock::now() > deadline) return Fail(child, 3, "the window did not show");
    if (window == 0) {
      window = FindWindow(display, DefaultRootWindow(display), title, 1);
      seen = Clock::now();
    } else {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(display, &focus, &revert);
      if (focus == window) break;
      // Without a window manager nobody else hands the focus over.
      if (Clock::now() - seen > std::chrono::seconds(2)) {
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const auto& key : keys) SendKey(display, window, key);

  while (Clock::now() < deadline) {
    if (const int status = Ended(child); status >= 0) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return Fail(child, 4, "the program did not end");
}
