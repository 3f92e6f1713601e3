/*
 * Measures text with font metrics and adjusts widgets so that their text and arrows stay readable.
 * The functions that fit a widget turn its font into a pixel size, measure the text as shown,
 * shrink one pixel at a time and set the result on the widget. FitLabel does this through FitFont;
 * FitWrappedLabel and FitButton have their own loops, since wrapping and indicators change what is
 * measured. A shrunk font is the starting size of the next call and does not grow back.
 */
#include "ui/readable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>

namespace vorl {

namespace {

constexpr int kSmallestPixelSize = 7;

// The text as shown: a single '&' marks the access key and takes no room; "&&" shows as '&'.
QString ShownText(QString text) {
  // Pairs are parked as U+0001 before single marks go, or both halves of "&&" would be removed.
  // "Save && &Quit" becomes "Save & Quit".
  text.replace("&&", QString(QChar(0x1)));
  text.remove('&');
  text.replace(QChar(0x1), '&');
  return text;
}

int WidestLine(const QFont& font, const QString& text) {
  const QFontMetrics metrics(font);
  int widest = 0;
  for (const QString& line : text.split('\n')) {
    widest = std::max(widest, metrics.horizontalAdvance(line));
  }
  return widest;
}

int PixelSize(const QFont& font) {
  // A font set in points reports a pixel size of -1; its line height, which is in pixels, is used
  // then.
  return font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height();
}

}  // namespace

QFont DesignFont(const QString& family, int pixelSize, bool bold) {
  QFont font;
  font.setFamilies({family, "DejaVu Sans Condensed", "Liberation Sans"});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

namespace {

// A label shows '&' as it stands unless it has a buddy whose access key it marks.
QString ShownLabelText(const QLabel& label, const QString& text) {
  return label.buddy() != nullptr ? ShownText(text) : text;
}

}  // namespace

QFont FitFont(QFont font, const QString& shown, int width) {
  int size = PixelSize(font);
  font.setPixelSize(size);
  // Stops at the floor even when the text is still too wide, so FitLabel caps the width again. If
  // a line takes 120 pixels at size 12, 110 at 11 and 100 at 10, a width of 100 gives size 10.
  while (size > kSmallestPixelSize && WidestLine(font, shown) > width) {
    font.setPixelSize(--size);
  }
  return font;
}

int TextWidthNeeded(const QAbstractButton& button, const QFont& font) {
  const int text = WidestLine(font, ShownText(button.text()));
  const QStyle* style = button.style();
  if (qobject_cast<const QCheckBox*>(&button) != nullptr) {
    return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &button) +
           style->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, &button) + text + 2;
  }
  if (qobject_cast<const QRadioButton*>(&button) != nullptr) {
    return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &button) +
           style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, &button) + text + 2;
  }
  return text + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button);
}

void FitLabel(QLabel* label, int maxWidth, const QString& sample) {
  const QString text = ShownLabelText(*label, sample.isEmpty() ? label->text() : sample);
  // The margin lies on both sides: with maxWidth 100 and margin 3 the text may take 94 pixels, and
  // a text 80 wide makes the label 86.
  const QFont font = FitFont(label->font(), text, maxWidth - 2 * label->margin());
  label->setFont(font);
  const QFontMetrics metrics(font);
  const int width = std::min(maxWidth, WidestLine(font, text) + 2 * label->margin());
  const int height = metrics.height();
  const QRect old = label->geometry();
  if (label->alignment() & Qt::AlignRight) {
    // QRect::right() is the last pixel inside, hence the + 1: a label at 10, 50 wide, cut to 30
    // moves to 30 and still ends at 59.
    label->setGeometry(old.right() + 1 - width, old.top(), width, height);
  } else {
    label->setGeometry(old.left(), old.top(), width, height);
  }
}

void FitWrappedLabel(QLabel* label, QRect box, int maxWidth) {
  const bool right = (label->alignment() & Qt::AlignRight) != 0;
  QFont font = label->font();
  font.setPixelSize(PixelSize(font));
  const QString text = ShownLabelText(*label, label->text());
  // Captures font by reference, so each smaller size set below is what the next call measures.
  auto heightAt = [&](int width) {
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap | Qt::AlignLeft, text)
        .height();
  };
  // Widening comes first because it keeps the font's size. A box already wider than maxWidth keeps
  // its width.
  int width = box.width();
  while (width < maxWidth && heightAt(width) > box.height()) ++width;
  while (PixelSize(font) > kSmallestPixelSize && heightAt(width) > box.height()) {
    font.setPixelSize(PixelSize(font) - 1);
  }
  label->setFont(font);
  const int left = right ? box.right() + 1 - width : box.left();
  label->setGeometry(left, box.top(), width, box.height());
}

void FitButton(QAbstractButton* button, int maxWidth) {
  const bool sizesToText = qobject_cast<QPushButton*>(button) == nullptr;
  // A push button's present width is a second limit: with maxWidth 120 and a width of 90 the room
  // is 90.
  const int room = sizesToText ? maxWidth : std::min(maxWidth, button->width());
  QFont font = button->font();
  font.setPixelSize(PixelSize(font));
  while (PixelSize(font) > kSmallestPixelSize && TextWidthNeeded(*button, font) > room) {
    font.setPixelSize(PixelSize(font) - 1);
  }
  button->setFont(font);
  if (sizesToText) {
    const int height = std::max(button->height(), QFontMetrics(font).height());
    button->resize(std::min(room, TextWidthNeeded(*button, font)), height);
  }
}

int TitleBarWidth(const QString& title) {
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics metrics(bold);
  // The icon and three buttons, each about as wide as the bar is high (24 pixels or more, about
  // twice the text's height), and as much again between them and the title.
  return metrics.horizontalAdvance(title) + std::max(8 * 24, 8 * metrics.height());
}

void KeepTitleWhole(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  // The box takes its layout's smallest width at least: a row of nothing as wide as the title
  // needs, across every column.
  const int margins = grid->contentsMargins().left() + grid->contentsMargins().right();
  // The layout adds its margins around the item, so they come off the width here. The grid takes
  // ownership of the spacer.
  grid->addItem(new QSpacerItem(TitleBarWidth(box.windowTitle()) - margins, 0, QSizePolicy::Fixed,
                                QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

void UseStandardColours(QWidget* control) {
  const QPalette standard = QApplication::palette();
  QPalette colours = control->palette();
  // Every role set explicitly, so that nothing is inherited from the form's own colours.
  for (const QPalette::ColorGroup group :
       {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      const auto r = static_cast<QPalette::ColorRole>(role);
      // NoRole has a number inside the range, not at its end, so the loop meets it; it names no
      // colour.
      if (r == QPalette::NoRole) continue;
      colours.setColor(group, r, standard.color(group, r));
    }
  }
  control->setPalette(colours);
}

void UseStandardScrollBarColours(QWidget* form) {
  // The search covers all depths but finds only bars that exist now, so the form must be built
  // first.
  for (QScrollBar* bar : form->findChildren<QScrollBar*>()) UseStandardColours(bar);
}

}  // namespace vorl
