#pragma once
// A search field whose placeholder is two runs of text, a bold coloured one and a plain one in
// the placeholder colour. The field paints them itself whenever it is empty, focused or not.

#include <QColor>
#include <QLineEdit>
#include <QString>

namespace driftwell::ui {

class PlaceholderLineEdit : public QLineEdit {
    Q_OBJECT

public:
    struct PlaceholderRuns {
        QString boldText;
        QColor boldColor;
        QString plainText;
    };

    explicit PlaceholderLineEdit(QWidget* parent = nullptr);

    // The bold run is drawn in the bold variant of the field's font, the plain run in the
    // field's font and the palette's PlaceholderText colour. QLineEdit's own placeholderText
    // stays empty, so only these runs are painted.
    void setPlaceholderRuns(QString boldText, QColor boldColor, QString plainText);
    const PlaceholderRuns& placeholderRuns() const { return runs_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PlaceholderRuns runs_;
};

} // namespace driftwell::ui
