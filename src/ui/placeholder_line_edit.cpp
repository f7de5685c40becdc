#include "ui/placeholder_line_edit.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <utility>

namespace driftwell::ui {

namespace {

// QLineEdit keeps this much room between its contents rectangle and the text.
constexpr int kHorizontalTextMargin = 2;

} // namespace

PlaceholderLineEdit::PlaceholderLineEdit(QWidget* parent) : QLineEdit(parent) {
    setClearButtonEnabled(true);
}

void PlaceholderLineEdit::setPlaceholderRuns(QString boldText, QColor boldColor,
                                             QString plainText) {
    runs_ = PlaceholderRuns{std::move(boldText), boldColor, std::move(plainText)};
    setAccessibleDescription(runs_.boldText + runs_.plainText);
    update();
}

void PlaceholderLineEdit::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!text().isEmpty() || (runs_.boldText.isEmpty() && runs_.plainText.isEmpty())) {
        return;
    }

    // The same text rectangle QLineEdit paints its own text in, so the runs sit where typed
    // text will appear.
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, this)
                               .marginsRemoved(textMargins());
    const QRect line = contents.adjusted(kHorizontalTextMargin, 0, -kHorizontalTextMargin, 0);
    if (line.width() <= 0 || line.height() <= 0) {
        return;
    }

    QFont boldFont = font();
    boldFont.setBold(true);
    const QFontMetrics boldMetrics(boldFont);
    const QFontMetrics plainMetrics(font());
    const int boldWidth = boldMetrics.horizontalAdvance(runs_.boldText);
    const int plainWidth = plainMetrics.horizontalAdvance(runs_.plainText);

    // Both runs share one baseline, centred as QLineEdit centres a line of text.
    const int ascent = std::max(boldMetrics.ascent(), plainMetrics.ascent());
    const int height = std::max(boldMetrics.height(), plainMetrics.height());
    const int baseline = line.y() + (line.height() - height + 1) / 2 + ascent;

    const Qt::Alignment horizontal =
        QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
    int x = line.x();
    if (horizontal & Qt::AlignRight) {
        x = std::max(line.x(), line.x() + line.width() - boldWidth - plainWidth);
    } else if (horizontal & Qt::AlignHCenter) {
        x = std::max(line.x(), line.x() + (line.width() - boldWidth - plainWidth) / 2);
    }

    QPainter painter(this);
    painter.setClipRect(contents);
    painter.setFont(boldFont);
    painter.setPen(runs_.boldColor);
    painter.drawText(QPoint(x, baseline), runs_.boldText);

    // A narrow field shortens the plain run, not the bold one.
    const int plainRoom = line.x() + line.width() - (x + boldWidth);
    if (plainRoom > 0) {
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QPoint(x + boldWidth, baseline),
                         plainMetrics.elidedText(runs_.plainText, Qt::ElideRight, plainRoom));
    }
}

} // namespace driftwell::ui
