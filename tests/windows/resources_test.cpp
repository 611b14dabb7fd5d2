// The resources built into QuorvaneControlFile_Setup.exe, read back from the executable:
// dialog templates 102 and 100 control by control against the template tables that every
// view shares, icon group 128 with its nine images, string 101, the version block and the
// manifest.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "build_path.h"
#include "quorvanecontrolfile_setup/dialog_templates.h"
#include "quorvanecontrolfile_setup/resource.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace qvsetup {
namespace {

const std::string kSetupPath = qvtest::BuildPath(QV_SETUP_PATH);

// A little-endian reader over a resource's bytes.
class Reader {
 public:
  // Keeps only a pointer to the bytes, so the module they come from must stay loaded while the
  // reader is in use.
  Reader(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}

  // The low byte is read in a statement of its own, because C++ does not fix which operand of | is
  // evaluated first. Bytes 34 12 (hex) give 0x1234.
  std::uint16_t Word() {
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | Byte() << 8);
  }
  std::uint32_t Dword() {
    const std::uint32_t low = Word();
    return low | static_cast<std::uint32_t>(Word()) << 16;
  }
  // Past the end this yields 0 and sets a flag that stays set, so callers can read on and check
  // overrun() once at the end.
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : (overrun_ = true, 0); }
  // A zero-terminated UTF-16 text, of ASCII letters here.
  std::string Text() {
    std::string text;
    // The overrun test also stops a text cut off in the middle of a character, where the half-read
    // word may not be zero.
    for (std::uint16_t c = Word(); c != 0 && !overrun_; c = Word()) text.push_back(char(c));
    return text;
  }
  // A name or a number: "" for none, "#n" for the number n.
  std::string TextOrNumber() {
    // The first word decides: 0 is an empty field, 0xFFFF announces a number in the next word, and
    // anything else is already the first character, so the position goes back two bytes for Text
    // to read it again. The words FFFF 0080 (hex) give "#128".
    const std::uint16_t first = Word();
    if (first == 0) return "";
    // Appended, not `"#" + std::to_string(...)`, which GCC 12 takes for an overlapping copy
    // (-Wrestrict), a false report inside the standard library.
    if (first == 0xFFFF) return std::string("#").append(std::to_string(Word()));
    at_ -= 2;
    return Text();
  }
  // Rounds the offset up, counted from the start of the resource: for 4, offset 29 becomes 32 and
  // 32 stays.
  void AlignTo(std::size_t bytes) { at_ = (at_ + bytes - 1) / bytes * bytes; }
  void Skip(std::size_t bytes) { at_ += bytes; }
  // Skip and AlignTo move without a check, so a position beyond the end counts as an overrun even
  // if no byte was read there.
  bool overrun() const { return overrun_ || at_ > size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool overrun_ = false;
};

// Loads the executable as data, without running its code, afresh for each test. Readers and
// pointers that tests take from module_ are valid only until TearDown frees it.
class ResourcesTest : public testing::Test {
 protected:
  void SetUp() override {
    module_ = ::LoadLibraryExA(kSetupPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module_, nullptr) << kSetupPath;
  }
  // GoogleTest calls TearDown even after a failed assertion in SetUp, hence the null check.
  void TearDown() override {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }

  // The bytes of resource `id` of `type`.
  Reader Resource(LPCSTR type, int id) {
    // ASSERT macros return void and cannot be used here. A missing resource is recorded as a
    // failure and gives an empty reader, whose reads are all 0 and count as overruns.
    const HRSRC found = ::FindResourceA(module_, MAKEINTRESOURCEA(id), type);
    EXPECT_NE(found, nullptr) << "resource " << id;
    if (found == nullptr) return Reader(nullptr, 0);
    return Reader(::LockResource(::LoadResource(module_, found)), ::SizeofResource(module_, found));
  }

  HMODULE module_ = nullptr;
};

// The window class and the kind's own style bits of a control in a template.
struct KindInResource {
  std::string windowClass;
  std::uint32_t style;
};

// Class names take the form that TextOrNumber gives to predefined classes, so both sides compare
// as plain strings.
KindInResource Expected(ControlKind kind) {
  switch (kind) {
    case ControlKind::staticText:
      return {"#130", SS_LEFT};
    case ControlKind::staticIcon:
      return {"#130", SS_ICON};
    case ControlKind::defaultButton:
      return {"#128", BS_DEFPUSHBUTTON};
    case ControlKind::pushButton:
      return {"#128", BS_PUSHBUTTON};
    case ControlKind::edit:
      return {"#129", ES_LEFT};
    case ControlKind::autoRadio:
      return {"#128", BS_AUTORADIOBUTTON};
  }
  return {};
}

// A predefined window class as its number: some resource compilers store the name.
std::string ClassNumber(std::string name) {
  // Window class names are case-insensitive, so "Button" and "BUTTON" must both become "#128". The
  // cast to unsigned char keeps toupper defined for negative char values.
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name == "BUTTON") return "#128";
  if (name == "EDIT") return "#129";
  if (name == "STATIC") return "#130";
  return name;
}

// Passed in by each test, because the two dialogs differ in these values and they are not taken
// from the DialogTemplate.
struct FontInResource {
  int weight;
  int charset;
};

// Walks the extended dialog template in its stored order. All reads share one cursor, so a field
// that is not compared must still be read, or every later comparison would shift.
void ExpectTemplate(Reader dlg, const DialogTemplate& t, FontInResource font) {
  SCOPED_TRACE("template " + std::to_string(t.id));
  ASSERT_EQ(dlg.Word(), 1);       // extended template, version 1
  ASSERT_EQ(dlg.Word(), 0xFFFF);  // its signature
  dlg.Dword();                    // help id
  EXPECT_EQ(dlg.Dword(), t.exStyle);
  EXPECT_EQ(dlg.Dword(), t.style);
  // The count is stored ahead of the rectangle but compared only after the font, so that header
  // differences are reported before a wrong count ends the check.
  const std::size_t count = dlg.Word();
  // Coordinates are signed 16-bit values; without the cast, -1 would read as 65535.
  EXPECT_EQ(int16_t(dlg.Word()), t.rect.x);
  EXPECT_EQ(int16_t(dlg.Word()), t.rect.y);
  EXPECT_EQ(int16_t(dlg.Word()), t.rect.cx);
  EXPECT_EQ(int16_t(dlg.Word()), t.rect.cy);
  EXPECT_EQ(dlg.TextOrNumber(), "");  // no menu
  EXPECT_EQ(dlg.TextOrNumber(), "");  // the dialog class
  EXPECT_EQ(dlg.Text(), t.caption);
  EXPECT_EQ(dlg.Word(), t.pointSize);
  EXPECT_EQ(dlg.Word(), font.weight);
  EXPECT_EQ(dlg.Byte(), 0);  // not italic
  EXPECT_EQ(dlg.Byte(), font.charset);
  EXPECT_EQ(dlg.Text(), t.fontFace);

  // Must stop here on a mismatch, since the loop follows the expected table and would read records
  // that do not exist or leave some unread.
  ASSERT_EQ(count, t.controls.size());
  for (const ControlTemplate& c : t.controls) {
    SCOPED_TRACE("control \"" + std::string(c.text) + "\" id " + std::to_string(c.id));
    // Each control record starts on a 4-byte boundary, while the texts before it can end on any
    // even offset.
    dlg.AlignTo(4);
    dlg.Dword();  // help id
    EXPECT_EQ(dlg.Dword(), 0u);
    const KindInResource kind = Expected(c.kind);
    // The full style is the two bits common to all controls, the kind's own bits and the extra
    // ones from the table; a surplus bit in the resource fails too.
    EXPECT_EQ(dlg.Dword(), WS_CHILD | WS_VISIBLE | kind.style | c.style);
    EXPECT_EQ(int16_t(dlg.Word()), c.rect.x);
    EXPECT_EQ(int16_t(dlg.Word()), c.rect.y);
    EXPECT_EQ(int16_t(dlg.Word()), c.rect.cx);
    EXPECT_EQ(int16_t(dlg.Word()), c.rect.cy);
    EXPECT_EQ(std::int32_t(dlg.Dword()), c.id);
    EXPECT_EQ(ClassNumber(dlg.TextOrNumber()), kind.windowClass);
    const std::string text = dlg.TextOrNumber();
    // An icon control stores the number of its icon in place of a text, here group 128.
    EXPECT_EQ(text, c.kind == ControlKind::staticIcon ? "#128" : std::string(c.text));
    // The inner call runs first: it reads the length word, then that many bytes are passed over.
    dlg.Skip(dlg.Word());  // creation data
  }
  EXPECT_FALSE(dlg.overrun());
}

TEST_F(ResourcesTest, MainDialogIsTemplate102) {
  ExpectTemplate(Resource(RT_DIALOG, IDD_QUORVANECONTROLFILE_SETUP_DIALOG), MainDialogTemplate(),
                 {FW_NORMAL, ANSI_CHARSET});
}

TEST_F(ResourcesTest, AboutBoxIsTemplate100) {
  ExpectTemplate(Resource(RT_DIALOG, IDD_ABOUTBOX), AboutDialogTemplate(),
                 {FW_DONTCARE, DEFAULT_CHARSET});
}

TEST_F(ResourcesTest, IconGroup128HoldsNineImagesInOrder) {
  Reader group = Resource(RT_GROUP_ICON, IDR_MAINFRAME);
  EXPECT_EQ(group.Word(), 0);
  EXPECT_EQ(group.Word(), 1);  // icons
  ASSERT_EQ(group.Word(), 9);
  // Depth is the outer loop, so the expected order starts with 48, 32 and 16 px at 4 bits and ends
  // with 16 px at 24 bits.
  for (const int bits : {4, 8, 24}) {
    for (const int size : {48, 32, 16}) {
      SCOPED_TRACE(std::to_string(size) + " px at " + std::to_string(bits) + " bits");
      EXPECT_EQ(group.Byte(), size);
      EXPECT_EQ(group.Byte(), size);
      // The field is one byte: 16 colours fit, the 256 of an 8-bit image do not and are stored as
      // 0, and 24-bit images have no palette.
      EXPECT_EQ(group.Byte(), bits == 4 ? 16 : 0);  // colours of a palette under 256
      group.Byte();
      group.Word();  // planes
      EXPECT_EQ(group.Word(), bits);
      const std::uint32_t bytes = group.Dword();
      // The group holds only a directory; each entry names the RT_ICON resource with the pixels.
      const int image = group.Word();
      // The image itself is a bitmap of that size and depth, its mask included.
      Reader bitmap = Resource(RT_ICON, image);
      EXPECT_EQ(bitmap.Dword(), 40u);
      EXPECT_EQ(int(bitmap.Dword()), size);
      // The header's height counts the colour rows and the mask rows together, so a 48 px icon
      // says 96.
      EXPECT_EQ(int(bitmap.Dword()), 2 * size);
      bitmap.Word();
      EXPECT_EQ(bitmap.Word(), bits);
      EXPECT_EQ(
          ::SizeofResource(module_, ::FindResourceA(module_, MAKEINTRESOURCEA(image), RT_ICON)),
          bytes);
    }
  }
  EXPECT_FALSE(group.overrun());
}

TEST_F(ResourcesTest, String101IsTheAboutItem) {
  char text[256] = {};
  ASSERT_GT(::LoadStringA(module_, IDS_ABOUTBOX, text, sizeof text), 0);
  EXPECT_STREQ(text, "&About QuorvaneControlFile_Setup...");
  EXPECT_EQ(kAboutMenuText, text);
}

TEST_F(ResourcesTest, VersionBlock) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(kSetupPath.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  // VerQueryValueA hands out pointers into this buffer, so it must outlive `fixed`, `translation`
  // and the texts.
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoA(kSetupPath.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  // Each half packs two 16-bit numbers: 0x00010000 is 1 and 0, 0x00000001 is 0 and 1, together
  // 1.0.0.1.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, DWORD(VS_FF_DEBUG));
  EXPECT_EQ(fixed->dwFileOS, DWORD(VOS__WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
  EXPECT_EQ(fixed->dwFileSubtype, 0u);
  EXPECT_EQ(fixed->dwFileDateMS | fixed->dwFileDateLS, 0u);

  const auto value = [&](const char* name) {
    char* text = nullptr;
    UINT chars = 0;
    const std::string path = std::string("\\StringFileInfo\\040904e4\\") + name;
    return ::VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &chars)
               ? std::string(text)
               : std::string("<none>");
  };
  EXPECT_EQ(value("FileVersion"), "1.0.0.1");
  EXPECT_EQ(value("ProductVersion"), "1.0.0.1");
  EXPECT_EQ(value("InternalName"), "QuorvaneControlFile_Setup.exe");
  EXPECT_EQ(value("OriginalFilename"), "QuorvaneControlFile_Setup.exe");
  for (const char* placeholder :
       {"CompanyName", "FileDescription", "LegalCopyright", "ProductName"}) {
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(value(placeholder).rfind("TODO: ", 0), 0u) << placeholder;
  }

  WORD* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
  // Four bytes are exactly one pair of language and code page; the two reads below rely on it.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1252);
}

// `count` carries the address of the caller's int. Returning TRUE keeps the enumeration going;
// FALSE would end it at the first name and hide a second manifest.
BOOL CALLBACK CountName(HMODULE, LPCSTR, LPSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

TEST_F(ResourcesTest, TheOneManifestDeclaresNothing) {
  int manifests = 0;
  ::EnumResourceNamesA(module_, RT_MANIFEST, CountName, reinterpret_cast<LONG_PTR>(&manifests));
  EXPECT_EQ(manifests, 1) << "a second manifest, say the toolchain's, would be ambiguous";

  const HRSRC found = ::FindResourceA(module_, MAKEINTRESOURCEA(1), RT_MANIFEST);
  ASSERT_NE(found, nullptr);
  // Resource data has no terminating zero, so the length must come from SizeofResource.
  const std::string xml(static_cast<const char*>(::LockResource(::LoadResource(module_, found))),
                        ::SizeofResource(module_, found));
  EXPECT_EQ(
      xml.rfind("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", 0),
      0u);
  EXPECT_NE(xml.find("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                     "manifestVersion=\"1.0\">"),
            std::string::npos);
  for (const char* absent : {"dependency", "Common-Controls", "requestedExecutionLevel"}) {
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent;
  }
}

}  // namespace
}  // namespace qvsetup
