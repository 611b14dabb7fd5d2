// The Qt dialog on the offscreen platform, in temporary working folders: start state,
// tab order, which keys write and which close, the message boxes, the tooltip, the About
// box and the layout in pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <filesystem>
#include <functional>
#include <memory>

#include "quorvanecontrolfile_setup/messages.h"
#include "quorvanecontrolfile_setup/qt/about_dialog.h"
#include "quorvanecontrolfile_setup/qt/setup_dialog_window.h"
#include "quorvanecontrolfile_setup/qt/template_layout.h"
#include "quorvanecontrolfile_setup/qt/tooltip.h"
#include "quorvanecontrolfile_setup/resource.h"
#include "sample_control_file.h"
#include "temp_dir.h"

namespace qvsetup {
namespace {

using qvtest::WriteBytes;

const std::string& kPlain = qvtest::kSamplePlain;

void StartQt() {
  // The window is drawn offscreen, at the platform's fixed resolution, even where the
  // test runner leaves the platform unset.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "dialog_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// Calls `act` on the first window of type W that becomes the active modal window (or
// popup), from inside that window's own event loop; gives up after five seconds.
template <class W>
void WhenShown(std::function<void(W&)> act) {
  auto* timer = new QTimer(qApp);
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act, waited] {
    QWidget* top = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                     : QApplication::activeModalWidget();
    if (auto* window = dynamic_cast<W*>(top)) {
      timer->stop();
      timer->deleteLater();
      act(*window);
    } else if (++*waited > 500) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the expected window did not open";
      if (top != nullptr) top->close();
    }
  });
  timer->start(10);
}

class DialogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartQt();
    std::filesystem::current_path(tmp_.path());
    dir_ = tmp_.path().string();
  }
  void TearDown() override {
    window_.reset();
    std::filesystem::current_path(home_);
  }

  // The dialog, shown and active, with the focus where it starts.
  SetupDialogWindow& Open() {
    window_ = std::make_unique<SetupDialogWindow>();
    window_->show();
    window_->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    return *window_;
  }
  QWidget* Control(int id) const { return window_->control(id); }
  QString Text(int id) const { return static_cast<QLineEdit*>(Control(id))->text(); }
  std::string Path(const char* name) const { return dir_ + "/" + name; }
  bool Written(const char* name) const { return std::filesystem::exists(Path(name)); }
  void Press(int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); }
  // The text of the tip that the pointer over `widget` brings up, empty when none shows.
  QString TipOver(QWidget* widget) {
    QToolTip::hideText();  // goes after a short delay
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
    const QPoint at(3, 3);
    QHelpEvent event(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }

  const std::filesystem::path home_ = std::filesystem::current_path();
  qvtest::TempDir tmp_;
  std::string dir_;
  std::unique_ptr<SetupDialogWindow> window_;
};

TEST_F(DialogWindowTest, OpensOnEncryptWithTheFocusOnWriteOutputFile) {
  SetupDialogWindow& window = Open();
  EXPECT_EQ(window.windowTitle(), "Quorvane control file setup");
  EXPECT_EQ(QApplication::focusWidget(), Control(IDOK));
  EXPECT_TRUE(static_cast<QPushButton*>(Control(IDOK))->isDefault());
  EXPECT_EQ(static_cast<QPushButton*>(Control(IDOK))->text(), "Write output file");
  EXPECT_TRUE(static_cast<QRadioButton*>(Control(IDC_RADIO_ENCRYPT))->isChecked());
  EXPECT_FALSE(static_cast<QRadioButton*>(Control(IDC_RADIO_DECRYPT))->isChecked());
  EXPECT_EQ(Text(IDC_EDIT_INPUTFILE).toStdString(), Path("QuorvaneControlFile_In.txt"));
  EXPECT_EQ(Text(IDC_EDIT_OUTPUTFILE).toStdString(), Path("QuorvaneControlFile.txt"));
  EXPECT_TRUE(static_cast<QLineEdit*>(Control(IDC_EDIT_INPUTFILE))->isReadOnly());
  EXPECT_TRUE(static_cast<QLineEdit*>(Control(IDC_EDIT_OUTPUTFILE))->isReadOnly());
  EXPECT_EQ(window.windowIcon().availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}}));
}

TEST_F(DialogWindowTest, RadioButtonsSwitchBothPaths) {
  Open();
  QTest::mouseClick(Control(IDC_RADIO_DECRYPT), Qt::LeftButton);
  EXPECT_EQ(Text(IDC_EDIT_INPUTFILE).toStdString(), Path("QuorvaneControlFile.txt"));
  EXPECT_EQ(Text(IDC_EDIT_OUTPUTFILE).toStdString(), Path("QuorvaneControlFile_Out.txt"));
  QTest::mouseClick(Control(IDC_RADIO_ENCRYPT), Qt::LeftButton);
  EXPECT_EQ(Text(IDC_EDIT_INPUTFILE).toStdString(), Path("QuorvaneControlFile_In.txt"));
  EXPECT_EQ(Text(IDC_EDIT_OUTPUTFILE).toStdString(), Path("QuorvaneControlFile.txt"));
}

TEST_F(DialogWindowTest, TabSkipsTheRadioButtons) {
  Open();
  for (const int next : {IDCANCEL, IDC_EDIT_INPUTFILE, IDC_EDIT_OUTPUTFILE, IDOK}) {
    Press(Qt::Key_Tab);
    EXPECT_EQ(ControlId(QApplication::focusWidget()), next);
  }
}

TEST_F(DialogWindowTest, TabFromAClickedRadioButtonReachesTheNextTabStop) {
  // As the dialog manager does: the next control after the radio group that has a tab
  // stop, in template order, is the output path field; Shift+Tab goes back to the input
  // path field before the group.
  for (const int radio : {IDC_RADIO_ENCRYPT, IDC_RADIO_DECRYPT}) {
    Open();
    QTest::mouseClick(Control(radio), Qt::LeftButton);
    ASSERT_EQ(ControlId(QApplication::focusWidget()), radio);
    Press(Qt::Key_Tab);
    EXPECT_EQ(ControlId(QApplication::focusWidget()), IDC_EDIT_OUTPUTFILE) << radio;
    QTest::mouseClick(Control(radio), Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(ControlId(QApplication::focusWidget()), IDC_EDIT_INPUTFILE) << radio;
  }
}

// Where the focus is and which key is pressed decide whether the output is written and
// whether the dialog stays open.
struct KeyCase {
  const char* name;
  int focus;  // control to put the focus on; radio buttons are clicked
  int key;
  bool writes;
  bool staysOpen;
};

class DialogKeyTest : public DialogWindowTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DialogKeyTest, WritesOnlyFromTheWriteButton) {
  const KeyCase& c = GetParam();
  WriteBytes(Path("QuorvaneControlFile_In.txt"), kPlain);
  SetupDialogWindow& window = Open();
  if (c.focus == IDC_RADIO_ENCRYPT) {
    QTest::mouseClick(Control(c.focus), Qt::LeftButton);
  } else {
    Control(c.focus)->setFocus();
  }
  ASSERT_EQ(QApplication::focusWidget(), Control(c.focus));
  Press(c.key);
  EXPECT_EQ(Written("QuorvaneControlFile.txt"), c.writes);
  EXPECT_EQ(window.isVisible(), c.staysOpen);
  EXPECT_EQ(window.logic().outputWritten(), c.writes);
  if (!c.staysOpen) {
    EXPECT_EQ(window.result(), QDialog::Rejected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, DialogKeyTest,
    ::testing::Values(
        KeyCase{"EnterOnWrite", IDOK, Qt::Key_Return, true, true},
        KeyCase{"KeypadEnterOnWrite", IDOK, Qt::Key_Enter, true, true},
        KeyCase{"SpaceOnWrite", IDOK, Qt::Key_Space, true, true},
        KeyCase{"F1OnWrite", IDOK, Qt::Key_F1, false, true},
        KeyCase{"EnterOnInputPath", IDC_EDIT_INPUTFILE, Qt::Key_Return, false, true},
        KeyCase{"EnterOnOutputPath", IDC_EDIT_OUTPUTFILE, Qt::Key_Return, false, true},
        KeyCase{"EnterAfterClickingEncrypt", IDC_RADIO_ENCRYPT, Qt::Key_Return, false, true},
        KeyCase{"EnterOnExit", IDCANCEL, Qt::Key_Return, false, false},
        KeyCase{"EscapeOnWrite", IDOK, Qt::Key_Escape, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogWindowTest, ExitButtonAndCloseBoxEndTheDialog) {
  Open();
  QTest::mouseClick(Control(IDCANCEL), Qt::LeftButton);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Rejected);
  Open();
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(window_->result(), QDialog::Rejected);
}

// A failing write shows one modal warning with OK, captioned with the executable's name,
// and the dialog stays open.
struct MessageCase {
  const char* name;
  const char* input;  // nullptr: no input file
  std::string (*expected)(const std::string& inputPath);
};

class DialogMessageTest : public DialogWindowTest,
                          public ::testing::WithParamInterface<MessageCase> {};

TEST_P(DialogMessageTest, ShowsAModalWarningCaptionedWithTheExecutablesName) {
  const MessageCase& c = GetParam();
  const std::string in = Path("QuorvaneControlFile_In.txt");
  if (c.input != nullptr) WriteBytes(in, c.input);
  SetupDialogWindow& window = Open();
  int shown = 0;
  WhenShown<QMessageBox>([&](QMessageBox& box) {
    ++shown;
    EXPECT_EQ(box.text().toStdString(), c.expected(in));
    EXPECT_EQ(box.windowTitle(), "dialog_window_test");
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
    EXPECT_TRUE(box.isModal());
    QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
  });
  Press(Qt::Key_Return);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(Written("QuorvaneControlFile.txt"));
  EXPECT_FALSE(window.logic().outputWritten());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, DialogMessageTest,
    ::testing::Values(
        MessageCase{"NoInputFile", nullptr,
                    [](const std::string& in) {
                      return "ERROR: No such file or directory\nwhile attempting to open\n" + in;
                    }},
        MessageCase{"FirstLineNotAComment", "Station Harbour-3\r\n",
                    [](const std::string&) { return std::string(kCommentRuleMessage); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DialogWindowTest, ToolTipNamesTheOutputFileOnceWritten) {
  WriteBytes(Path("QuorvaneControlFile_In.txt"), kPlain);
  Open();
  QWidget* button = Control(IDOK);
  EXPECT_EQ(TipOver(button), "");
  Press(Qt::Key_Return);
  const std::string written = "Output file written:\n\n" + Path("QuorvaneControlFile.txt");
  EXPECT_EQ(TipOver(button).toStdString(), written);
  const QLabel* label = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel")) label = static_cast<QLabel*>(widget);
  }
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->margin(), 2);
  // The tip says what the chosen operation would write now.
  QTest::mouseClick(Control(IDC_RADIO_DECRYPT), Qt::LeftButton);
  EXPECT_EQ(TipOver(button).toStdString(),
            "Output file written:\n\n" + Path("QuorvaneControlFile_Out.txt"));
  // Other controls are not tools of the tooltip.
  EXPECT_EQ(TipOver(Control(IDCANCEL)), "");
}

TEST_F(DialogWindowTest, ToolTipBreaksLongLinesWithinItsWidth) {
  Open();
  QtToolTipCtrl* tip = window_->toolTip();
  const std::string path = "/" + std::string(400, 'W') + "/QuorvaneControlFile.txt";
  const QString laidOut = tip->LayOut("Output file written:\n\n" + path);
  const QStringList lines = laidOut.split('\n');
  ASSERT_GT(lines.size(), 3);
  EXPECT_EQ(lines[0], "Output file written:");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines.mid(2).join("").toStdString(), path);  // broken, nothing lost
  const QFontMetrics metrics(NearestFont("MS Sans Serif", 10));
  for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), 1300);
}

// Each way of closing the About box returns to the dialog as it was.
class AboutBoxTest : public DialogWindowTest,
                     public ::testing::WithParamInterface<std::function<void(CAboutDlg&)>> {};

TEST_P(AboutBoxTest, OpensFromTheContextMenuAndClosesBackToTheDialog) {
  SetupDialogWindow& window = Open();
  QTest::mouseClick(Control(IDC_RADIO_DECRYPT), Qt::LeftButton);
  const QString input = Text(IDC_EDIT_INPUTFILE);
  for (int round = 0; round < 2; ++round) {
    int shown = 0;
    WhenShown<QMenu>([&](QMenu& menu) {
      ASSERT_EQ(menu.actions().size(), 1);
      QAction* about = menu.actions()[0];
      EXPECT_EQ(about->text(), "&About QuorvaneControlFile_Setup...");
      WhenShown<CAboutDlg>([&](CAboutDlg& box) {
        ++shown;
        EXPECT_EQ(box.windowTitle(), "About QuorvaneControlFile_Setup");
        QStringList texts;
        for (const QLabel* label : box.findChildren<QLabel*>()) texts << label->text();
        EXPECT_TRUE(texts.contains("QuorvaneControlFile_Setup Version 1.0"));
        EXPECT_EQ(texts.size(), 3);  // icon, name and version, notice
        GetParam()(box);
      });
      QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(about).center());
    });
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, window.mapToGlobal(at));
    QApplication::sendEvent(&window, &event);
    EXPECT_EQ(shown, 1) << "round " << round;
  }
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(Text(IDC_EDIT_INPUTFILE), input);
  EXPECT_TRUE(static_cast<QRadioButton*>(Control(IDC_RADIO_DECRYPT))->isChecked());
}

INSTANTIATE_TEST_SUITE_P(
    Closing, AboutBoxTest,
    ::testing::Values(
        [](CAboutDlg& box) { QTest::mouseClick(box.findChild<QPushButton*>(), Qt::LeftButton); },
        [](CAboutDlg& box) { QTest::keyClick(&box, Qt::Key_Escape); },
        [](CAboutDlg& box) { box.close(); }),
    [](const auto& info) {
      return std::string(info.index == 0 ? "OK" : info.index == 1 ? "Escape" : "CloseBox");
    });

TEST_F(DialogWindowTest, LaysTheTemplatesOutInPixelsOfAKnownFont) {
  SetupDialogWindow& window = Open();
  const QFontInfo font(window.font());
  if (font.family() != "Liberation Sans" || font.pixelSize() != 13) {
    GTEST_SKIP() << "the dialog font here is " << font.family().toStdString() << " at "
                 << font.pixelSize() << " px, not Liberation Sans at 13 px";
  }
  // Liberation Sans at 13 px: 52 letters 394 px wide, 15 px high: base units 8 x 15.
  EXPECT_EQ(window.size(), QSize(742, 231));
  EXPECT_EQ(Control(IDOK)->geometry(), QRect(660, 13, 68, 41));
  EXPECT_EQ(Control(IDCANCEL)->geometry(), QRect(660, 60, 68, 26));
  EXPECT_EQ(Control(IDC_EDIT_INPUTFILE)->geometry(), QRect(88, 146, 640, 23));
  EXPECT_EQ(Control(IDC_RADIO_DECRYPT)->geometry(), QRect(328, 101, 80, 19));
  // Every control stands at its template rectangle, in template order.
  const DialogTemplate& main = MainDialogTemplate();
  ASSERT_EQ(window.controls().size(), main.controls.size());
  for (std::size_t i = 0; i < main.controls.size(); ++i) {
    EXPECT_EQ(window.controls()[i]->geometry(), ToPixels(main.controls[i].rect, {8, 15}))
        << "control " << i;
  }

  CAboutDlg about(&window);
  EXPECT_EQ(QFontInfo(about.font()).pixelSize(), 11);
  EXPECT_EQ(about.size(), QSize(353, 83));  // 11 px: 333 px and 12 px, base units 6 x 12
  EXPECT_EQ(about.findChild<QPushButton*>()->geometry(), QRect(267, 11, 75, 24));
}

}  // namespace
}  // namespace qvsetup
