// Template building. Qt widgets stand in for the template's controls: a label for static
// text and icons, a line edit for an edit, radio and push buttons for buttons. A push
// button with BS_MULTILINE wraps its text at word breaks within its width, which a plain
// QPushButton cannot, so it draws its label itself.
#include "quorvanecontrolfile_setup/qt/template_layout.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QStyleOptionButton>
#include <algorithm>

namespace qvsetup {

namespace {

constexpr char kControlIdProperty[] = "qvControlId";
// Icons in static icon controls show at the platform's standard icon size.
constexpr int kStaticIconSize = 32;
// Room between a button's edge and its wrapped text: the width of its border.
constexpr int kButtonTextMargin = 2;
// Where the Windows sans-serif faces are missing, the metric twins of Arial stand in:
// they share those faces' proportions, so texts fill their controls as they were drawn
// to. The machine's default sans-serif face comes after them.
constexpr const char* kStandInFaces[] = {"Liberation Sans", "Arimo"};

QString FromText(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

class MultiLineButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    const QRect area = rect().adjusted(kButtonTextMargin, kButtonTextMargin, -kButtonTextMargin,
                                       -kButtonTextMargin);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
  }
};

QWidget* MakeControl(const ControlTemplate& control, QDialog& dialog, const QIcon& icon) {
  const QString text = FromText(control.text);
  switch (control.kind) {
    case ControlKind::staticText: {
      auto* label = new QLabel(text, &dialog);
      label->setTextFormat(Qt::PlainText);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      return label;
    }
    case ControlKind::staticIcon: {
      auto* label = new QLabel(&dialog);
      label->setPixmap(icon.pixmap(kStaticIconSize, kStaticIconSize));
      return label;
    }
    case ControlKind::defaultButton:
    case ControlKind::pushButton: {
      auto* button = (control.style & style::kMultiLine) ? new MultiLineButton(text, &dialog)
                                                         : new QPushButton(text, &dialog);
      button->setAutoDefault(true);
      button->setDefault(control.kind == ControlKind::defaultButton);
      return button;
    }
    case ControlKind::edit: {
      auto* edit = new QLineEdit(&dialog);
      edit->setReadOnly(control.style & style::kReadOnly);
      return edit;
    }
    case ControlKind::autoRadio:
      return new QRadioButton(text, &dialog);
  }
  return nullptr;
}

}  // namespace

QFont NearestFont(std::string_view face, int pointSize) {
  QStringList faces{FromText(face)};
  for (const char* standIn : kStandInFaces) faces << QString::fromLatin1(standIn);
  QFont font;
  font.setFamilies(faces);
  font.setPointSize(pointSize);
  font.setWeight(QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QFont DialogFont(const DialogTemplate& dialogTemplate) {
  return NearestFont(dialogTemplate.fontFace, dialogTemplate.pointSize);
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  QFont measured(font);
  // Letters are measured one after another, as the platform measures them, without
  // kerning pairs.
  measured.setKerning(false);
  const QFontMetrics metrics(measured);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return BaseUnitsFromMetrics(width, metrics.height());
}

QRect ToPixels(const DluRect& rect, const DialogBaseUnits& base) {
  const PixelRect pixels = MapDialogRect(rect, base);
  return {pixels.x, pixels.y, pixels.width, pixels.height};
}

int ControlId(const QObject* widget) {
  return widget == nullptr ? 0 : widget->property(kControlIdProperty).toInt();
}

std::vector<QWidget*> BuildTemplate(QDialog& dialog, const DialogTemplate& dialogTemplate,
                                    const QFont& font, const QIcon& icon) {
  const DialogBaseUnits base = BaseUnitsOf(font);
  const QFontMetrics metrics(font);
  dialog.setWindowTitle(FromText(dialogTemplate.caption));
  dialog.setFont(font);
  dialog.setFixedSize(ToPixels(dialogTemplate.rect, base).size());

  std::vector<QWidget*> widgets;
  // Every control that can hold the focus joins the focus chain in template order, so
  // that Tab from a clicked radio button moves on to the next tab stop after it, as the
  // dialog manager does; controls without a tab stop are passed over by Tab itself.
  QWidget* previousInChain = nullptr;
  for (const auto& control : dialogTemplate.controls) {
    QWidget* widget = MakeControl(control, dialog, icon);
    widget->setProperty(kControlIdProperty, control.id);
    QRect rect = ToPixels(control.rect, base);
    if (control.kind == ControlKind::staticIcon) rect.setSize({kStaticIconSize, kStaticIconSize});
    if (control.kind == ControlKind::staticText && rect.height() < 2 * metrics.height()) {
      // A label of one line shows its whole text: where the font runs wider than the
      // template allowed for, it grows to the right instead of wrapping out of sight.
      static_cast<QLabel*>(widget)->setWordWrap(false);
      rect.setWidth(std::max(rect.width(), metrics.horizontalAdvance(FromText(control.text))));
    }
    widget->setGeometry(rect);
    if (control.style & style::kTabStop) {
      widget->setFocusPolicy(Qt::StrongFocus);
    } else if (widget->focusPolicy() != Qt::NoFocus) {
      // A control without a tab stop still takes the focus when clicked.
      widget->setFocusPolicy(Qt::ClickFocus);
    }
    if (widget->focusPolicy() != Qt::NoFocus) {
      if (previousInChain != nullptr) QWidget::setTabOrder(previousInChain, widget);
      previousInChain = widget;
    }
    widgets.push_back(widget);
  }
  return widgets;
}

}  // namespace qvsetup
