#pragma once
// The program's own message keys (column headers, filter commands, filtering progress).
// They have English texts in every language.

#include <QtGlobal>

// Unit start-up, after wynLangInitialize: registers PListLangProvider.
void PListLangInitialize();

// Adds the program's keys with their English texts, whatever the LANGID.
void PListLangProvider(qint32 langId);
