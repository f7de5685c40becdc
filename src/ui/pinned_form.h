#pragma once
// A form whose controls sit at fixed distances, in points, from its top and left edges, as the
// settings windows give them; a control may also end a fixed distance from the right edge and
// then follows the form's width. The form is as tall as its lowest control plus a margin.

#include <QDialog>
#include <QWidget>

#include <functional>
#include <vector>

namespace driftwell::ui {

class PinnedForm : public QWidget {
    Q_OBJECT

public:
    explicit PinnedForm(QWidget* parent = nullptr);

    // Places widget at (x, y) at its size hint's height and the given width (the hint's
    // when 0 or less). With rightMargin 0 or more its right edge stays rightMargin from the
    // form's right edge instead. Returns the widget's rectangle.
    QRect place(QWidget* widget, int x, int y, int width = 0, int rightMargin = -1);
    // Places widget at x with its vertical centre on the centre of other.
    QRect placeCentredOn(QWidget* widget, const QWidget* other, int x, int width = 0);

    // The form's height: the bottom of its lowest control plus bottomMargin.
    void setContentHeight(int height);
    int contentHeight() const { return contentHeight_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Stretched {
        QWidget* widget;
        int rightMargin;
    };
    void stretch(const Stretched& item);

    std::vector<Stretched> stretched_;
    int contentHeight_ = 0;
    int contentWidth_ = 0;
};

// A settings window: not modal, with a title and a close box, above the main window. As a
// dialog, Escape closes it and Return reaches its default button from every control. Its
// controls are placed by a layout function, run at every change of size.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    void setLayoutFunction(std::function<void()> layout);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<void()> layout_;
};

} // namespace driftwell::ui
