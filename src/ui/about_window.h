#pragma once
// The views of the About window: the window itself, which Escape closes, an image view that
// draws an icon scaled to fit, its clickable form for the About window's icon, a link label, and
// the window that shows the icon at full size.

#include <QIcon>
#include <QLabel>
#include <QWidget>

#include <functional>

namespace driftwell::ui {

class AboutWindow : public QWidget {
    Q_OBJECT
public:
    AboutWindow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Draws the icon scaled proportionally, up or down, centred in its bounds.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QIcon icon, QWidget* parent = nullptr);
    const QIcon& icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon icon_;
};

// An image view that calls onClick on a mouse press, and shows the pointing hand over its bounds.
class ClickableImageView : public ImageView {
    Q_OBJECT
public:
    explicit ClickableImageView(QIcon icon, QWidget* parent = nullptr);
    void setOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> onClick_;
};

// A web address as underlined text in the link colour; a press calls onClick.
class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(const QString& address, QWidget* parent = nullptr);
    void setOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> onClick_;
};

// "Driftwell Icon": the icon on a square content of side points, 20 points in from each edge.
class IconWindow : public QWidget {
    Q_OBJECT
public:
    IconWindow(const QIcon& icon, int side);
    ImageView* imageView() const { return imageView_; }

private:
    ImageView* imageView_;
};

// Places a window's frame centred on its screen's available area.
void centreOnScreen(QWidget* window);

// Brings a secondary window to the front: centred and shown first when it was just built.
void presentWindow(QWidget* window, bool justBuilt);

} // namespace driftwell::ui
