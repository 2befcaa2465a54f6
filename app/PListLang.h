#pragma once
// The program's own message keys (column headers, filter commands, filtering progress,
// accessible names). Most have English texts in every language; the accessible names are
// translated into each built-in language.

#include <QtGlobal>

// Unit start-up, after wynLangInitialize: registers PListLangProvider.
void PListLangInitialize();

// Adds the program's keys for the LANGID.
void PListLangProvider(qint32 langId);
