#pragma once
// A status bar made of panels side by side, each of a settable width; the last panel
// runs to the bar's right edge. A panel may hold one control, which is laid out inside
// it. With no panels the bar shows its own simple text instead. A size grip sits at the
// right end while the window can be resized.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

class QSizeGrip;

class TPanelStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit TPanelStatusBar(QWidget* AParent = nullptr);
    ~TPanelStatusBar() override;

    int GetPanelCount() const { return int(FPanels.size()); }
    // New panels are 50 pixels wide and hold no control; dropped panels' controls are
    // hidden and stay children of the bar.
    void SetPanelCount(int ACount);
    // Raises EListError for an index outside 0..PanelCount-1.
    int GetPanelWidth(int AIndex) const;
    void SetPanelWidth(int AIndex, int AWidth);
    QWidget* GetPanelControl(int AIndex) const;
    // Makes the control a child of the bar laid out in the panel (nullptr: none). The
    // panel's former control is hidden and stays a child of the bar.
    void SetPanelControl(int AIndex, QWidget* AControl);

    QString GetSimpleText() const { return FSimpleText; }
    void SetSimpleText(const QString& AText);

    // The panel's rectangle in the bar's coordinates.
    QRect PanelRect(int AIndex) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void Resized();

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

private:
    struct TPanel {
        int Width = 50;
        QPointer<QWidget> Control;
    };
    void CheckIndex(int AIndex) const;
    void LayoutPanels();

    std::vector<TPanel> FPanels;
    QString FSimpleText;
    QSizeGrip* FSizeGrip = nullptr; // child
};
