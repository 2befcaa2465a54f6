#pragma once
// A message shown in line, above the view it is about, instead of a modal box: an icon,
// the text (plain text, selectable, wrapped) and a close button, on a frame tinted with
// the kind's colour, as KDE's message widget looks. Hidden while it has nothing to say.
//
// Assistive technology sees it as an alert whose name is the text; showing a message
// raises the Alert event. Showing never takes the keyboard focus.

#include <QFrame>
#include <QString>

class QLabel;
class QToolButton;

class TMessageBar : public QFrame {
    Q_OBJECT
public:
    enum class TKind { Information, Error };

    explicit TMessageBar(QWidget* AParent = nullptr);

    // Shows AText (taken as plain text; bound it first) as a message of AKind, replacing
    // the one shown.
    void ShowMessage(TKind AKind, const QString& AText);
    // Hides the bar, as its close button does.
    void Clear();

    TKind GetKind() const { return FKind; }
    // The message shown; empty while the bar is hidden.
    QString GetText() const;
    QToolButton* GetCloseButton() const { return FClose; }
    // The close button's accessible name and tool tip, and the names of the two kinds
    // (the bar's accessible description); English until set.
    void SetTexts(const QString& AClose, const QString& AError, const QString& AInformation);

protected:
    void paintEvent(QPaintEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;

private:
    void UpdateIcon();
    // The kind's colour: red for an error, blue for information.
    QColor KindColor() const;

    TKind FKind = TKind::Information;
    QLabel* FIcon = nullptr;
    QLabel* FText = nullptr;
    QToolButton* FClose = nullptr;
    QString FErrorName = QStringLiteral("Error");
    QString FInformationName = QStringLiteral("Information");
};

// Installs the factory that shows TMessageBar to assistive technology as an alert; the
// program calls it at start-up, and only the first call does anything.
void InstallMessageBarAccessible();
