#pragma once
// A one-line plain-text label whose size never follows its text: it takes the width its
// layout gives it and shows as much of the text as fits, ending in "…" when cut; the
// whole text is its tool tip then. text() and accessibility keep the whole text.

#include <QLabel>

class TElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit TElidedLabel(QWidget* AOwner = nullptr);

    // One line high, and no width of its own: the layout's stretch decides.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as painted in the current width.
    QString GetShownText() const;

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    bool event(QEvent* AEvent) override;
};
