// QToolTip shows plain text as given and takes its font from QToolTip::setFont; the
// label it uses is adjusted after each show for the margins, which QToolTip does not set.
#include "quorvanecontrolfile_setup/qt/tooltip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QStringList>
#include <QToolTip>
#include <QWidget>

namespace qvsetup {

namespace {

QWidget* AsWidget(ToolWindow window) { return static_cast<QWidget*>(const_cast<void*>(window)); }

// QToolTip's own label, while a tip shows.
QLabel* ShownTipLabel() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->inherits("QTipLabel") && widget->isVisible()) return static_cast<QLabel*>(widget);
  }
  return nullptr;
}

// Breaks `line` so that no piece is wider than `width`: at the last blank that fits, or
// inside a word (a long path has none) when none does.
void BreakLine(const QString& line, const QFontMetrics& metrics, int width, QStringList& out) {
  QString rest = line;
  while (metrics.horizontalAdvance(rest) > width) {
    int fit = 1;
    while (fit < rest.size() && metrics.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
    const int blank = rest.lastIndexOf(QLatin1Char(' '), fit);
    const int cut = blank > 0 ? blank : fit;
    out << rest.left(cut);
    rest = rest.mid(blank > 0 ? cut + 1 : cut);
  }
  out << rest;
}

}  // namespace

QtToolTipCtrl::QtToolTipCtrl(QWidget* owner, NeedText needText)
    : QObject(owner), owner_(owner), needText_(std::move(needText)) {}

QString QtToolTipCtrl::LayOut(const std::string& text) const {
  const QStringList lines = QString::fromLocal8Bit(text).split(QLatin1Char('\n'));
  if (maxTipWidth_ < 0) return lines.join(QLatin1Char('\n'));
  const QFontMetrics metrics(font_);
  QStringList out;
  for (const QString& line : lines) BreakLine(line, metrics, maxTipWidth_, out);
  return out.join(QLatin1Char('\n'));
}

ToolWindow QtToolTipCtrl::ParentOf(ToolWindow window) const {
  return AsWidget(window)->parentWidget();
}

bool QtToolTipCtrl::AddTool(const ToolInfo& ti) {
  QWidget* watched =
      AsWidget(ti.uFlags & tool::kIdIsWindow ? reinterpret_cast<ToolWindow>(ti.uId) : ti.hwnd);
  watched->installEventFilter(this);
  return true;
}

bool QtToolTipCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QObject::eventFilter(watched, event);
  auto* widget = static_cast<QWidget*>(watched);
  auto* help = static_cast<QHelpEvent*>(event);
  const ToolInfo* ti = HitTest(widget, help->pos().x(), help->pos().y());
  if (ti == nullptr) return QObject::eventFilter(watched, event);

  const std::string text = ti->textCallback ? needText_(*ti) : ti->text;
  if (text.empty()) {
    QToolTip::hideText();
    return true;
  }
  const QRect area = (ti->uFlags & tool::kIdIsWindow)
                         ? widget->rect()
                         : QRect(QPoint(ti->rect.left, ti->rect.top),
                                 QPoint(ti->rect.right - 1, ti->rect.bottom - 1));
  QToolTip::setFont(font_);
  QToolTip::showText(help->globalPos(), LayOut(text), widget, area, autoPopMs_);
  if (QLabel* label = ShownTipLabel()) {
    label->setMargin(margin_);
    label->setFixedSize(label->sizeHint());
  }
  return true;
}

}  // namespace qvsetup
