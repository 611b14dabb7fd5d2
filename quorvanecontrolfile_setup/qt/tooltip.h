// The tooltip on Qt: CToolTipCtrlEx's tools shown through QToolTip. It watches each
// tool's window for tooltip events, asks its owner for the text of callback tools, lays
// the text out within the maximum width and shows it for the auto-pop time.
#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "quorvanecontrolfile_setup/tooltip_ctrl.h"

class QWidget;

namespace qvsetup {

class QtToolTipCtrl : public QObject, public CToolTipCtrlEx {
 public:
  // Answers a callback tool's request for its text.
  using NeedText = std::function<std::string(const ToolInfo& tool)>;

  QtToolTipCtrl(QWidget* owner, NeedText needText);

  void SetDelayTime(int autoPopMs) { autoPopMs_ = autoPopMs; }
  void SetFont(const QFont& font) { font_ = font; }
  void SetMaxTipWidth(int pixels) { maxTipWidth_ = pixels; }
  void SetMargin(int pixels) { margin_ = pixels; }

  // `text` broken at each "\n" and wherever a line would be wider than the maximum width.
  QString LayOut(const std::string& text) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  ToolWindow ParentOf(ToolWindow window) const override;
  bool AddTool(const ToolInfo& ti) override;

 private:
  QWidget* owner_;
  NeedText needText_;
  int autoPopMs_ = 5000;
  QFont font_;
  int maxTipWidth_ = -1;
  int margin_ = 2;
};

}  // namespace qvsetup
