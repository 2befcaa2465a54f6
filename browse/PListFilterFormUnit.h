#pragma once
// The filter dialog: an editable mask list with a drop-down of the filter history kept in
// the settings (most recently used first, one entry per mask list ignoring letter case).
// Only OK adds to the history, and an empty text leaves it alone. The history belongs to the
// settings, which hand it over at start-up (PListFilterFormInitialize).

#include "browse/PListShellList.h"

class QComboBox;
class QLabel;
class QPushButton;

class TFilterForm : public TPListFilterActionForm {
    Q_OBJECT
public:
    explicit TFilterForm(QWidget* AOwner = nullptr);

    // Shows AFilter with the history; on OK writes the text back exactly as typed and
    // records it in the filter history.
    int ShowModal(QString& AFilter) override;

    QComboBox* GetFilterEdit() const { return FilterEdit; }
    QPushButton* GetOkButton() const { return OkButton; }
    QPushButton* GetCancelButton() const { return CancelButton; }

private:
    QLabel* FiltterLabel;
    QComboBox* FilterEdit;
    QPushButton* OkButton;
    QPushButton* CancelButton;
};

// Puts AFilter first in AHistory, dropping every entry equal to it ignoring letter case.
// An empty AFilter changes nothing.
void AddToFilterHistory(QStringList& AHistory, const QString& AFilter);

// Unit start-up: registers TFilterForm as the filter dialog, which shows and records its masks
// in AHistory (not owned; it outlives every dialog). Without a history the dialog keeps none.
void PListFilterFormInitialize(QStringList* AHistory);
// Unit shutdown: drops the history before the settings free it.
void PListFilterFormFinalize();
