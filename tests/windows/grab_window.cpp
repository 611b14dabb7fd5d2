// Saves a picture of the top-level window with a given title, as the screen shows it, to a
// PNG file: grab_window.exe TITLE OUT.png; an empty TITLE takes the whole screen. Used
// under wine on a virtual display to keep the screenshot of the Windows dialog in docs/ up
// to date. Exit status 0, or 1 with a message.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

void PutBigEndian(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void PutChunk(std::string& png, const char* type, const std::string& body) {
  PutBigEndian(png, static_cast<std::uint32_t>(body.size()));
  const std::string typed = std::string(type, 4) + body;
  png += typed;
  PutBigEndian(png, static_cast<std::uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// An 8-bit RGB PNG of `rows` (top first, each width * 3 bytes). Empty when zlib fails.
std::string EncodePng(int width, int height, const std::vector<std::string>& rows) {
  std::string raw;
  for (const auto& row : rows) raw += '\0' + row;  // filter type 0 on every row
  std::vector<Bytef> packed(compressBound(raw.size()));
  uLongf packedSize = packed.size();
  if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(raw.data()), raw.size(),
                Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", std::string(reinterpret_cast<const char*>(packed.data()), packedSize));
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: grab_window TITLE OUT.png\n");
    return 1;
  }
  const HWND window = *argv[1] ? ::FindWindowA(nullptr, argv[1]) : ::GetDesktopWindow();
  RECT rect{};
  if (window == nullptr || !::GetWindowRect(window, &rect)) {
    std::fprintf(stderr, "no window titled \"%s\"\n", argv[1]);
    return 1;
  }
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;

  // Copy the window's part of the screen into a top-down 24-bit bitmap.
  const HDC screen = ::GetDC(nullptr);
  const HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ previous = ::SelectObject(memory, bitmap);
  const bool copied =
      ::BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
  ::GdiFlush();

  std::vector<std::string> rows;
  const int stride = (width * 3 + 3) & ~3;
  for (int y = 0; copied && y < height; ++y) {
    const auto* line = static_cast<const unsigned char*>(bits) + y * stride;
    std::string row;
    for (int x = 0; x < width; ++x) {  // the bitmap holds blue, green, red
      row += static_cast<char>(line[3 * x + 2]);
      row += static_cast<char>(line[3 * x + 1]);
      row += static_cast<char>(line[3 * x]);
    }
    rows.push_back(std::move(row));
  }
  ::SelectObject(memory, previous);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);

  const std::string png = copied ? EncodePng(width, height, rows) : std::string();
  std::FILE* out = std::fopen(argv[2], "wb");
  if (png.empty() || out == nullptr || std::fwrite(png.data(), 1, png.size(), out) != png.size()) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    if (out != nullptr) std::fclose(out);
    return 1;
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
