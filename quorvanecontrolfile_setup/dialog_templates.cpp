// The template tables. Texts are the operator's words exactly as the tool has always shown
// them, typos included, so that screenshots and instructions written for it stay right.
#include "quorvanecontrolfile_setup/dialog_templates.h"

#include "quorvanecontrolfile_setup/resource.h"
#include "qv_version.h"

namespace qvsetup {

namespace {

using enum ControlKind;
using namespace style;

// Read-only yet still a tab stop, so the keyboard can reach the field to select and copy a path
// that can't be typed over; horizontal scrolling keeps a path longer than the field reachable. The
// bits add up to 0x00810880. The 0x80 in it means auto-scroll only because this goes to an edit
// control; on a static control the same bit is kNoPrefix.
constexpr std::uint32_t kPathField = kBorder | kTabStop | kReadOnly | kAutoHScroll;

}  // namespace

// Scans in table order and returns the first match, so IDC_STATIC, which several rows share,
// yields only the earliest of them. The pointer refers into `controls`: it stays good while that
// vector lives unchanged, which for the two tables below is until static destruction at program
// exit.
const ControlTemplate* DialogTemplate::Find(int controlId) const {
  for (const auto& control : controls) {
    if (control.id == controlId) return &control;
  }
  // An id that the template lacks gives null, so a caller must test the result before using it.
  return nullptr;
}

// Built on the first call and shared by later ones. Row order matters beyond tabbing: Encrypt
// opens a group with kGroup, Decrypt has 0 and so joins it, and the "Input file" label's kGroup
// ends it. A row placed between the radio buttons, or a kGroup on Decrypt, would change which
// buttons exclude each other.
const DialogTemplate& MainDialogTemplate() {
  static const DialogTemplate kTemplate{
      IDD_QUORVANECONTROLFILE_SETUP_DIALOG,
      "Quorvane control file setup",
      {0, 0, 371, 123},
      "Microsoft Sans Serif",
      10,
      kMainDialog,
      kAppWindowExStyle,
      {
          {staticText,
           IDC_STATIC,
           "Quorvane uses an encrypted control file. To create this file, first use a text "
           "editor to make a control file, QuorvaneControlFile_In.txt, according to the help "
           "file. Then use this program to do the encryption.",
           {7, 7, 321, 18},
           kGroup},
          {defaultButton, IDOK, "Write output file", {330, 7, 34, 22}, kTabStop | kMultiLine},
          {pushButton, IDCANCEL, "Exit", {330, 32, 34, 14}, kTabStop},
          {edit, IDC_EDIT_INPUTFILE, "", {44, 78, 320, 12}, kPathField},
          {autoRadio, IDC_RADIO_ENCRYPT, "Encrypt", {123, 54, 39, 10}, kGroup},
          {autoRadio, IDC_RADIO_DECRYPT, "Decrypt", {164, 54, 40, 10}, 0},
          {staticText, IDC_STATIC, "Input file", {15, 80, 25, 8}, kGroup},
          {staticText, IDC_STATIC, "Output file", {10, 98, 30, 8}, kGroup},
          {edit, IDC_EDIT_OUTPUTFILE, "", {44, 96, 320, 12}, kPathField},
          {staticText, IDC_STATIC, "Operation:", {85, 55, 32, 8}, kGroup},
          {staticText,
           IDC_STATIC,
           "If it's necessary to change the control file later, make the changes in "
           "QuorvaneControlFile_In.txt, then re-encrypt. You can also recover the unencrypted "
           "file using this pgrgram.",
           {7, 25, 321, 18},
           kGroup},
      }};
  return kTemplate;
}

// The version is joined to its label by literal concatenation, so QV_VERSION_MAJOR_MINOR must
// expand to a string literal.
const DialogTemplate& AboutDialogTemplate() {
  static const DialogTemplate kTemplate{
      IDD_ABOUTBOX,
      "About QuorvaneControlFile_Setup",
      {0, 0, 235, 55},
      "MS Shell Dlg",
      8,
      kAboutDialog,
      0,
      {
          {staticIcon, IDC_STATIC, "", {11, 17, 20, 20}, 0},
          {staticText,
           IDC_STATIC,
           "QuorvaneControlFile_Setup Version " QV_VERSION_MAJOR_MINOR,
           {40, 10, 119, 8},
           kNoPrefix | kGroup},
          {staticText, IDC_STATIC, "Prepares Quorvane control files.", {40, 25, 119, 8}, kGroup},
          {defaultButton, IDOK, "OK", {178, 7, 50, 16}, kGroup | kTabStop},
      }};
  return kTemplate;
}

}  // namespace qvsetup
